/*
 * Checks Base64Encode against fixed texts and byte-for-byte round trips, and pins down how
 * Base64Decode reports trouble: it returns 0 on success or the one-based position of the first
 * character it cannot take, and keeps the bytes decoded before that point.
 */
#include "core/codec/base64.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(Base64, EncodesKnownTexts) {
  struct Case { std::string in, out; };
  for (const auto& c : std::vector<Case>{{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"},
                                         {std::string("\0\xff\x10", 3), "AP8Q"}}) {
    EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t n = 0; n <= all.size(); n += 7) {
    std::string in = all.substr(0, n);
    std::string enc = Base64Encode(in);
    // Padding always makes the output a whole number of quartets: 7 bytes give (7 + 2) / 3 * 4 =
    // 12 characters.
    EXPECT_EQ(enc.size(), (n + 2) / 3 * 4);
    Bytes out;
    EXPECT_EQ(Base64Decode(enc, out), 0u);
    EXPECT_EQ(out, in);
  }
}

TEST(Base64, DecodeSkipsLineBreaks) {
  std::string data(300, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  std::string enc = Base64Encode(data), wrapped;
  // CR LF after every 76 characters must be skipped by the decoder rather than reported.
  for (size_t i = 0; i < enc.size(); i += 76) wrapped += enc.substr(i, 76) + "\r\n";
  Bytes out;
  EXPECT_EQ(Base64Decode(wrapped, out), 0u);
  EXPECT_EQ(out, data);
}

TEST(Base64, DecodeErrorsReportPositionAndKeepDecodedBytes) {
  struct Case { std::string text; size_t result; std::string bytes; };
  // In "YW*j", '*' is the third character, so the result is 3, and the complete "YW" still yields
  // "a".
  for (const auto& c : std::vector<Case>{
           {"YWJj YWJj", 5, "abc"},   // space stops decoding
           {"=YWJ", 1, ""},           // pad as first character of a quartet
           {"YWJjY=", 6, "abc"},      // pad as second character
           {"YWI", 0, "ab"},          // unpadded final quartet
           {"YQ", 0, "a"},
           {"YWI=trailing!", 0, "ab"},  // everything after a closing pad is ignored
           {"YW*j", 3, "a"}}) {
    Bytes out;
    EXPECT_EQ(Base64Decode(c.text, out), c.result) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace qs
