/*
 * Checks the AES block primitives of the table path (CipherContext with ExpandKey, EncryptBlock
 * and DecryptBlock) and of the AES-NI path against the known answers below, then tests
 * SessionCipher on each path. DecryptBlocks and EncryptBlocks run the table path one 16-byte block
 * at a time, so a frame made by SessionCipher can be opened by hand and a frame with a chosen
 * length prefix can be handed back to it. SessionCipherTest is parameterized over AesPath and
 * skips the AES-NI instance on a CPU without it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "core/codec/aes_ni.h"
#include "core/codec/session_cipher.h"
#include "tests/support/random_bytes.h"
#include "tests/unit/codec/hex_util.h"

namespace qs {
namespace {

using testing_hex::FromHex;
using testing_hex::ToHex;
using test::RandomBytes;

// Views the string's bytes as the unsigned pointers the cipher API takes; the string must outlive
// every use.
const uint8_t* U8(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

struct BlockVector {
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendices B and C, and AESAVS GFSbox, KeySbox and VarTxt known answers.
const BlockVector kBlockVectors[] = {
    {"fips197_c1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"fips197_c2", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"fips197_c3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"fips197_b", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"gfsbox_1", "00000000000000000000000000000000", "f34481ec3cc627bacd5dc3fb08f273e6",
     "0336763e966d92595a567cc9ce537f5e"},
    {"gfsbox_2", "00000000000000000000000000000000", "9798c4640bad75c7c3227db910174e72",
     "a9a1631bf4996954ebc093957b234589"},
    {"gfsbox_3", "00000000000000000000000000000000", "96ab5c2ff612d9dfaae8c31f30c42168",
     "ff4f8391a6a40ca5b25d23bedd44a597"},
    {"keysbox_1", "10a58869d74be5a374cf867cfb473859", "00000000000000000000000000000000",
     "6d251e6944b051e04eaa6fb4dbf78465"},
    {"keysbox_2", "caea65cdbb75e9169ecd22ebe6e54675", "00000000000000000000000000000000",
     "6e29201190152df4ee058139def610bb"},
    {"vartxt_1", "00000000000000000000000000000000", "80000000000000000000000000000000",
     "3ad78e726c1ec02b7ebfe92b23d9ec34"},
};

TEST(CipherBlock, TablePathMatchesKnownAnswers) {
  for (const auto& v : kBlockVectors) {
    const std::string key = FromHex(v.key), plain = FromHex(v.plain);
    CipherContext ctx;
    ctx.Mode = 2;  // both schedules
    ctx.KeyLength = static_cast<uint32_t>(key.size());
    ctx.Key = U8(key);
    ASSERT_TRUE(ExpandKey(ctx)) << v.name;
    // The round count follows the key size: 16 bytes give 10, 24 give 12 and 32 give 14.
    EXPECT_EQ(ctx.Rounds, static_cast<int32_t>(key.size() / 4 + 6)) << v.name;
    std::string out(16, '\0'), back(16, '\0');
    ctx.Input = U8(plain);
    ctx.Output = reinterpret_cast<uint8_t*>(out.data());
    EncryptBlock(ctx);
    EXPECT_EQ(ToHex(out), v.cipher) << v.name;
    ctx.Input = U8(out);
    ctx.Output = reinterpret_cast<uint8_t*>(back.data());
    DecryptBlock(ctx);
    EXPECT_EQ(ToHex(back), v.plain) << v.name;
  }
}

TEST(CipherBlock, AesNiPathMatchesKnownAnswers) {
  if (!AesNiAvailable()) GTEST_SKIP() << "CPU without AES-NI";
  for (const auto& v : kBlockVectors) {
    const std::string key = FromHex(v.key), plain = FromHex(v.plain);
    AesNiSchedule s;
    // The true argument is passed for every vector, since each one is also decrypted below.
    ASSERT_TRUE(AesNiExpandKey(U8(key), key.size(), true, s)) << v.name;
    std::string out(16, '\0'), back(16, '\0');
    AesNiEncryptBlocks(s, U8(plain), reinterpret_cast<uint8_t*>(out.data()), 1);
    EXPECT_EQ(ToHex(out), v.cipher) << v.name;
    AesNiDecryptBlocks(s, U8(out), reinterpret_cast<uint8_t*>(back.data()), 1);
    EXPECT_EQ(ToHex(back), v.plain) << v.name;
  }
}

TEST(CipherBlock, ExpandKeyRejectsOtherKeyLengths) {
  const std::string key(40, '\x5a');
  // Only 16, 24 and 32 bytes are valid key lengths; every other length, including 0, must fail on
  // both paths.
  for (uint32_t length : {0u, 8u, 15u, 17u, 20u, 31u, 33u, 40u}) {
    CipherContext ctx;
    ctx.KeyLength = length;
    ctx.Key = U8(key);
    EXPECT_FALSE(ExpandKey(ctx)) << length;
    // A refused key must leave Rounds at 0.
    EXPECT_EQ(ctx.Rounds, 0) << length;
    AesNiSchedule s;
    EXPECT_FALSE(AesNiExpandKey(U8(key), length, true, s)) << length;
  }
}

// Decrypts a ciphertext block by block under `key` with the table path: the frame as sent.
std::string DecryptBlocks(const std::string& cipher, const std::string& key) {
  CipherContext ctx;
  ctx.Mode = 2;
  ctx.KeyLength = 16;
  ctx.Key = U8(key);
  EXPECT_TRUE(ExpandKey(ctx));
  std::string out(cipher.size(), '\0');
  // Any trailing partial block is skipped and left as zeros in the output.
  for (size_t i = 0; i + 16 <= cipher.size(); i += 16) {
    ctx.Input = U8(cipher) + i;
    ctx.Output = reinterpret_cast<uint8_t*>(out.data()) + i;
    DecryptBlock(ctx);
  }
  return out;
}

// Used to build frames with a chosen length prefix that SessionCipher is then asked to decrypt.
std::string EncryptBlocks(const std::string& frame, const std::string& key) {
  CipherContext ctx;
  ctx.Mode = 1;
  ctx.KeyLength = 16;
  ctx.Key = U8(key);
  EXPECT_TRUE(ExpandKey(ctx));
  std::string out(frame.size(), '\0');
  for (size_t i = 0; i + 16 <= frame.size(); i += 16) {
    ctx.Input = U8(frame) + i;
    ctx.Output = reinterpret_cast<uint8_t*>(out.data()) + i;
    EncryptBlock(ctx);
  }
  return out;
}

const std::string kZeroKey(16, '\0');

class SessionCipherTest : public ::testing::TestWithParam<AesPath> {
 protected:
  void SetUp() override {
    if (GetParam() == AesPath::kAesNi && !AesNiAvailable()) GTEST_SKIP() << "CPU without AES-NI";
  }
};

TEST_P(SessionCipherTest, ResolvesToTheRequestedPath) {
  SessionCipher cipher(GetParam());
  EXPECT_EQ(cipher.path(), GetParam());
}

TEST_P(SessionCipherTest, FrameIsLengthMessageAndZeroFillUnderTheAllZeroKey) {
  SessionCipher cipher(GetParam());
  // A new cipher starts with a 16-byte key of zeros, the same key DecryptBlocks is given below.
  EXPECT_EQ(cipher.SessionKey(), (std::array<uint8_t, 16>{}));
  struct Case {
    size_t length, frame;
  };
  // A frame is a 4-byte length prefix, the message and zero fill up to a multiple of 16: 12 bytes
  // give 4 + 12 = 16, 13 give 17, rounded up to 32, and 1000 give 1004, rounded up to 1008.
  for (const Case c : std::vector<Case>{{0, 16},
                                        {1, 16},
                                        {12, 16},
                                        {13, 32},
                                        {15, 32},
                                        {16, 32},
                                        {28, 32},
                                        {29, 48},
                                        {1000, 1008}}) {
    const std::string message = RandomBytes(c.length, static_cast<uint32_t>(c.length));
    const Bytes cipher_text = cipher.EncryptMessage(message);
    ASSERT_EQ(cipher_text.size(), c.frame) << c.length;
    std::string expected(c.frame, '\0');
    // The expected frame is built from StoreI32 itself, so the prefix's byte order is whatever
    // StoreI32 writes.
    StoreI32(expected.data(), static_cast<int32_t>(c.length));
    expected.replace(4, c.length, message);
    EXPECT_EQ(ToHex(DecryptBlocks(cipher_text, kZeroKey)), ToHex(expected)) << c.length;
  }
}

TEST_P(SessionCipherTest, RoundTripsEveryLength) {
  SessionCipher cipher(GetParam());
  cipher.SetSessionKey(FromHex("2b7e151628aed2a6abf7158809cf4f3c"));
  // Lengths cluster around the 12- and 28-byte edges where the frame grows by one block, plus one
  // message over 1 MiB.
  for (size_t length : {0, 1, 12, 13, 15, 16, 17, 27, 28, 29, 32000, (1 << 20) + 3}) {
    std::string message = RandomBytes(length, 7);
    // Trailing zero bytes belong to the message; the prefix, not the padding, decides.
    if (length > 3) message.replace(length - 3, 3, 3, '\0');
    const Bytes cipher_text = cipher.EncryptMessage(message);
    EXPECT_EQ(cipher_text.size() % 16, 0u);
    const Bytes back = cipher.DecryptMessage(cipher_text);
    EXPECT_EQ(back.size(), length);
    EXPECT_TRUE(back == message) << length;
  }
}

TEST_P(SessionCipherTest, RejectsDataThatCannotBeAFrame) {
  SessionCipher cipher(GetParam());
  // Sizes that are zero or not a multiple of 16 cannot be a frame and decrypt to nothing.
  for (size_t size : {0, 15, 17, 31}) {
    EXPECT_TRUE(cipher.DecryptMessage(std::string(size, 'x')).empty()) << size;
  }
  // A 32-byte frame holds at most 28 message bytes.
  struct Case {
    int32_t prefix;
    bool accepted;
  };
  // Negative, huge and one-too-long prefixes must all be refused instead of read as a length.
  for (const Case c : {Case{INT32_MAX, false}, Case{-1, false}, Case{INT32_MIN, false},
                       Case{29, false}, Case{28, true}, Case{0, true}}) {
    std::string frame(32, '\x41');
    StoreI32(frame.data(), c.prefix);
    const Bytes back = cipher.DecryptMessage(EncryptBlocks(frame, kZeroKey));
    EXPECT_EQ(back.size(), c.accepted ? static_cast<size_t>(c.prefix) : 0u) << c.prefix;
  }
}

TEST_P(SessionCipherTest, EqualBlocksEncryptAlike) {
  SessionCipher cipher(GetParam());
  // Frame blocks 1 and 2 are both sixteen 'A's.
  const Bytes c = cipher.EncryptMessage(std::string(12, 'x') + std::string(32, 'A'));
  ASSERT_EQ(c.size(), 48u);
  EXPECT_EQ(c.substr(16, 16), c.substr(32, 16));
  EXPECT_NE(c.substr(0, 16), c.substr(16, 16));
}

TEST_P(SessionCipherTest, NewKeyGovernsTheNextCall) {
  SessionCipher cipher(GetParam());
  const std::string message = "screen update 1";
  const Bytes under_zero = cipher.EncryptMessage(message);
  const std::string key = FromHex("000102030405060708090a0b0c0d0e0f");
  cipher.SetSessionKey(key);
  const auto stored = cipher.SessionKey();
  EXPECT_EQ(std::string(stored.begin(), stored.end()), key);
  const Bytes under_key = cipher.EncryptMessage(message);
  EXPECT_NE(under_zero, under_key);
  // The plaintext behind the prefix starts at byte 4.
  EXPECT_EQ(DecryptBlocks(under_key, key).substr(4, message.size()), message);
  EXPECT_EQ(cipher.DecryptMessage(under_key), message);
  // The frame made under the old key no longer decrypts to the message once the key has changed.
  EXPECT_NE(cipher.DecryptMessage(under_zero), message);
  // A key of the wrong length is not installed.
  cipher.SetSessionKey(std::string(15, '\x01'));
  EXPECT_EQ(cipher.DecryptMessage(under_key), message);
}

INSTANTIATE_TEST_SUITE_P(Paths, SessionCipherTest,
                         ::testing::Values(AesPath::kTable, AesPath::kAesNi),
                         [](const ::testing::TestParamInfo<AesPath>& param_info) {
                           // Names the instances "Table" and "AesNi" in the generated test names.
                           return param_info.param == AesPath::kTable ? "Table" : "AesNi";
                         });

TEST(SessionCipher, BothPathsGiveTheSameCiphertext) {
  if (!AesNiAvailable()) GTEST_SKIP() << "CPU without AES-NI";
  SessionCipher table(AesPath::kTable), ni(AesPath::kAesNi), automatic;
  // A default-constructed cipher picks the AES-NI path when the CPU has it.
  EXPECT_EQ(automatic.path(), AesPath::kAesNi);
  const std::string key = RandomBytes(16, 99);
  table.SetSessionKey(key);
  ni.SetSessionKey(key);
  for (size_t length : {0, 13, 16, 200, 65537}) {
    const std::string message = RandomBytes(length, 3);
    const Bytes c = ni.EncryptMessage(message);
    // Both paths must give the same bytes for the same key and message, so either side of a
    // session may use either path.
    EXPECT_EQ(c, table.EncryptMessage(message)) << length;
    EXPECT_TRUE(table.DecryptMessage(c) == message) << length;
  }
}

}  // namespace
}  // namespace qs
