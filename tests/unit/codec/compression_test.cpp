#include "core/codec/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>
#include <vector>

#include "tests/support/random_bytes.h"

namespace qs {
namespace {

using test::RandomBytes;

constexpr size_t kNoLimit = 1 << 24;

Bytes Compressed(std::string_view input) {
  Bytes out;
  EXPECT_TRUE(CompressBuffer(input, out));
  return out;
}

// The declared length of a compressed buffer replaced by `declared`.
Bytes WithDeclaredLength(Bytes buffer, int32_t declared) {
  StoreI32(buffer.data(), declared);
  return buffer;
}

TEST(Compression, EmptyInputFailsAndLeavesOutput) {
  Bytes out = "keep";
  EXPECT_FALSE(CompressBuffer("", out));
  EXPECT_EQ(out, "keep");
}

TEST(Compression, PrefixesLengthToADefaultLevelZlibStream) {
  const Bytes out = Compressed("abc");
  ASSERT_GE(out.size(), 6u);
  EXPECT_EQ(out.substr(0, 6), std::string("\x03\x00\x00\x00\x78\x9c", 6));
}

TEST(Compression, RoundTrips) {
  const std::vector<std::string> inputs = {
      "a", "abc", std::string(1 << 20, '\0'),
      RandomBytes(100000, 1),  // noise needs the 1.2 n + 12 room
      std::string(5000, 'x') + RandomBytes(3000, 2) + std::string(7, '\0')};
  for (const auto& input : inputs) {
    const Bytes c = Compressed(input);
    Bytes back = "stale";
    EXPECT_TRUE(DecompressBuffer(c, back, input.size()));
    EXPECT_TRUE(back == input) << input.size();
  }
}

// The per-thread stream is reset or rebuilt between calls: whatever level came before, each call
// gives exactly zlib's one-shot output at its level.
TEST(Compression, EachLevelMatchesOneShotZlibWhateverCameBefore) {
  const std::string input = std::string(3000, 'q') + RandomBytes(5000, 3) + std::string(9000, 'z');
  for (const int level : {6, 1, 1, 9, DEFAULT_COMPRESSION_LEVEL, 4, 6}) {
    SCOPED_TRACE(level);
    std::vector<Bytef> expected(compressBound(static_cast<uLong>(input.size())));
    uLongf length = static_cast<uLongf>(expected.size());
    ASSERT_EQ(compress2(expected.data(), &length, reinterpret_cast<const Bytef*>(input.data()),
                        static_cast<uLong>(input.size()), level),
              Z_OK);
    Bytes out;
    ASSERT_TRUE(CompressBuffer(input, out, level));
    EXPECT_EQ(out.substr(4), Bytes(reinterpret_cast<const char*>(expected.data()), length));
    Bytes back;
    EXPECT_TRUE(DecompressBuffer(out, back, input.size()));
    EXPECT_TRUE(back == input);
  }
}

TEST(Compression, ShortOrNegativeBuffersAreRefused) {
  const Bytes valid = Compressed("hello");
  for (const Bytes& input : {Bytes(), Bytes("\x05"), valid.substr(0, 4),
                             WithDeclaredLength(valid, -1), WithDeclaredLength(valid, INT32_MIN)}) {
    Bytes out = "keep";
    EXPECT_FALSE(DecompressBuffer(input, out, kNoLimit)) << input.size();
    EXPECT_EQ(out, "keep");
  }
}

TEST(Compression, DeclaredLengthDecidesTheOutputLength) {
  const Bytes c = Compressed("abc");
  Bytes out;
  // Longer than the data: success, filled up with spaces.
  EXPECT_TRUE(DecompressBuffer(WithDeclaredLength(c, 8), out, kNoLimit));
  EXPECT_EQ(out, "abc     ");
  // Shorter than the data: failure, still of the declared length.
  EXPECT_FALSE(DecompressBuffer(WithDeclaredLength(c, 2), out, kNoLimit));
  EXPECT_EQ(out.size(), 2u);
  // A damaged stream fails.
  Bytes damaged = c;
  damaged[damaged.size() - 1] ^= 0x55;
  EXPECT_FALSE(DecompressBuffer(damaged, out, kNoLimit));
}

TEST(Compression, DeclaredLengthAboveTheCallersLimitIsRefused) {
  const Bytes c = Compressed(std::string(1000, 'q'));
  Bytes out = "keep";
  EXPECT_FALSE(DecompressBuffer(c, out, 999));
  EXPECT_EQ(out, "keep");
  EXPECT_FALSE(DecompressBuffer(WithDeclaredLength(c, INT32_MAX), out, kNoLimit));
  EXPECT_EQ(out, "keep");
  EXPECT_TRUE(DecompressBuffer(c, out, 1000));
  EXPECT_EQ(out, std::string(1000, 'q'));
}

TEST(Compression, SeveralThreadsCompressAtOnce) {
  // Different sizes per thread, so that a shared work buffer would be resized under another.
  std::vector<std::string> inputs;
  std::vector<Bytes> expected;
  for (uint32_t t = 0; t < 4; ++t) {
    inputs.push_back(RandomBytes(2000 + 12000 * t, t) + std::string(5000 * (t + 1), 'z'));
    expected.push_back(Compressed(inputs.back()));
  }
  std::vector<int> failures(inputs.size(), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < inputs.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        Bytes c, back;
        if (!CompressBuffer(inputs[t], c) || c != expected[t] ||
            !DecompressBuffer(c, back, inputs[t].size()) || back != inputs[t]) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < inputs.size(); ++t) EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
}  // namespace qs
