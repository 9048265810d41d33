// Reads the simulated driver's trace: one call per line,
// "<time_us> <pid> <device> <function> [key=value ...] status=<n>".
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct TraceCall {
  std::int64_t time_us = 0;
  std::uint32_t pid = 0;
  std::string device;    // FT000001, FT000002 or "-"
  std::string function;  // FT_OpenEx, FT_Write, ...
  std::map<std::string, std::string> args;
  int status = -1;
  std::string line;

  int byte() const { return std::stoi(args.at("byte"), nullptr, 16); }
};

inline std::vector<TraceCall> read_trace(const std::string& path) {
  std::vector<TraceCall> calls;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::istringstream fields(line);
    TraceCall call;
    call.line = line;
    fields >> call.time_us >> call.pid >> call.device >> call.function;
    std::string field;
    while (fields >> field) {
      const auto equals = field.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = field.substr(0, equals);
      const std::string value = field.substr(equals + 1);
      if (key == "status") {
        call.status = std::stoi(value);
      } else {
        call.args[key] = value;
      }
    }
    calls.push_back(call);
  }
  return calls;
}
