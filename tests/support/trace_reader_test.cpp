// Tests of trace_reader.h, the C++ reader of the simulated driver's trace, on
// the fixture fixtures/trace.txt that the Python reader's test reads too.
#include "tests/support/trace_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kFixture = TRACE_FIXTURE;

TEST(TraceReader, ReadsEveryLineOfTheFixtureInOrder) {
  const std::vector<TraceCall> calls = read_trace(kFixture);
  ASSERT_EQ(calls.size(), 16u);
  EXPECT_EQ(calls[0].time_us, 915570055);
  EXPECT_EQ(calls[1].time_us, 915570260);
  EXPECT_EQ(calls[15].time_us, 915571020);
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].pid, i < 13 ? 404u : 512u) << i;
  EXPECT_EQ(calls[0].line, "915570055 404 FT000001 FT_OpenEx serial=FT000001 flags=1 status=0");
  EXPECT_EQ(calls[2].body, "- FT_OpenEx serial=FT%200001%01%25 flags=1 status=2");
}

struct Expected {
  std::size_t index;
  const char* device;
  const char* function;
  std::map<std::string, std::string> args;
  int status;
};

TEST(TraceReader, FieldsOfEachKindOfCall) {
  const std::vector<TraceCall> calls = read_trace(kFixture);
  ASSERT_EQ(calls.size(), 16u);
  const std::vector<Expected> table = {
      {0, "FT000001", "FT_OpenEx", {{"serial", "FT000001"}, {"flags", "1"}}, 0},
      {1, "-", "FT_OpenEx", {{"serial", "FT000002"}, {"flags", "1"}}, 2},
      {2, "-", "FT_OpenEx", {{"serial", "FT 0001\x01%"}, {"flags", "1"}}, 2},  // unescaped
      {3, "-", "FT_OpenEx", {{"serial", ""}, {"flags", "1"}}, 2},
      {4, "FT000001", "FT_ResetDevice", {}, 0},
      {5, "FT000001", "FT_SetBitMode", {{"mask", "0xFF"}, {"mode", "1"}}, 0},
      {6, "FT000001", "FT_SetBaudRate", {{"baud", "96000"}}, 0},
      {7, "FT000001", "FT_Write", {{"byte", "0xFE"}, {"length", "1"}}, 0},
      {8, "-", "FT_Write", {{"byte", "0xFF"}, {"length", "1"}}, 1},
      {10, "FT000001", "FT_Write", {{"byte", "-"}, {"length", "0"}}, 0},
      {11, "FT000001", "FT_Write", {{"byte", "0x7F"}, {"length", "1"}}, 4},
      {12, "FT000001", "FT_Close", {}, 0},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE("line " + std::to_string(e.index + 1));
    const TraceCall& call = calls[e.index];
    EXPECT_EQ(call.device, e.device);
    EXPECT_EQ(call.function, e.function);
    EXPECT_EQ(call.args, e.args);
    EXPECT_EQ(call.status, e.status);
  }
  EXPECT_EQ(calls[7].byte(), 0xFE);
  EXPECT_EQ(calls[9].byte(), 0x12);  // a three-byte write shows its first byte
  EXPECT_EQ(calls[14].byte(), 0xA5);
}

TEST(TraceReader, LinesThatAreNotTraceLines) {
  const struct {
    const char* line;
    const char* why;
  } bad[] = {
      {"", "empty"},
      {"1 2 - FT_Close", "no status"},
      {"1 2 - FT_Close status=x", "status not a number"},
      {"1 2 - FT_Close status=-1", "status negative"},
      {"x 2 - FT_Close status=0", "time not a number"},
      {"1 -2 - FT_Close status=0", "pid not a number"},
      {"1 2 - FT_Write byte status=0", "argument without '='"},
      {"1 2 - FT_Write =1 status=0", "argument without a key"},
      {"1 2 - FT_Write status=0 byte=0x00", "status not last"},
      {"1 2  - FT_Close status=0", "double space"},
      {"1 2 - FT_Close status=0 ", "space at the end"},
      {"1 2 - FT_Close status=0\r", "a carriage return before the line end"},
  };
  for (const auto& b : bad) {
    EXPECT_THROW(parse_trace_line(b.line), TraceError) << b.why;
  }
}

TEST(TraceReader, ErrorsNameTheLineAndACutLineIsAnError) {
  const std::string path = testing::TempDir() + "trace_reader_test.trace";
  const struct {
    const char* text;
    const char* where;
  } files[] = {
      {"1 2 - FT_Close status=0\n1 2 - FT_Close\n", ":2: "},
      {"1 2 - FT_Close status=0\n1 2 - FT_Close status=1", ":2: "},
      {"1 2 - FT_Close status=0\r\n", ":1: "},
  };
  for (const auto& f : files) {
    std::ofstream(path, std::ios::binary) << f.text;
    try {
      read_trace(path);
      ADD_FAILURE() << "no error for " << f.text;
    } catch (const TraceError& error) {
      EXPECT_NE(std::string(error.what()).find(path + f.where), std::string::npos) << error.what();
    }
  }
  std::remove(path.c_str());
  EXPECT_THROW(read_trace(path), TraceError) << "a missing file";
}

}  // namespace
