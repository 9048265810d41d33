// The window's Japanese texts, byte for byte against iconv's CP932 form of
// their UTF-8 text.
#include "app/texts_cp932.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

std::string to_cp932(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv_open(CP932, UTF-8): errno " << errno;
    return {};
  }
  std::string in = utf8;
  std::string out(in.size() * 2 + 8, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  size_t in_left = in.size();
  size_t out_left = out.size();
  if (iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) {
    ADD_FAILURE() << "no CP932 form for \"" << utf8 << "\": errno " << errno;
  }
  iconv_close(converter);
  out.resize(out.size() - out_left);
  return out;
}

std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
    text += ' ';
  }
  return text;
}

struct TextCase {
  const char* shown;  // the UTF-8 text
  const char* bytes;  // what the program passes
};

const std::vector<TextCase> kTexts = {
    {"コントローラー1", texts::kController1Caption},
    {"コントローラー2", texts::kController2Caption},
    {"←", texts::kGlyphLeft},
    {"↓", texts::kGlyphDown},
    {"→", texts::kGlyphRight},
    {"↑", texts::kGlyphUp},
    {"○", texts::kGlyphCircle},
    {"×", texts::kGlyphCross},
    {"△", texts::kGlyphTriangle},
    {"□", texts::kGlyphSquare},
    {"送信", texts::kSendLabel},
    {"リセット", texts::kResetLabel},
    {"デバイス1が認識できません", texts::kDevice1Missing},
    {"デバイス2が認識できません", texts::kDevice2Missing},
    {"Device1 Open", texts::kDevice1MissingCaption},
    {"Device2 Open", texts::kDevice2MissingCaption},
};

TEST(TextsCp932, EachTextIsIconvsCp932Form) {
  for (const TextCase& row : kTexts) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(hex(row.bytes), hex(to_cp932(row.shown)));
  }
}

TEST(TextsCp932, ColumnGlyphsRunInButtonBitOrder) {
  const std::vector<std::string> in_order = {"←", "↓", "→", "↑", "○", "×", "△", "□"};
  for (size_t bit = 0; bit < in_order.size(); ++bit) {
    SCOPED_TRACE(in_order[bit]);
    EXPECT_EQ(hex(texts::kColumnGlyphs[bit]), hex(to_cp932(in_order[bit])));
  }
}

}  // namespace
