// AES (FIPS-197) in the table formulation, and the message frame on top of it.
//
// Only the S-box is stored; the round tables, the inverse S-box and the round constants are
// computed from it at first use. Messages are framed as a signed 32-bit little-endian length,
// the message bytes and zero fill to a multiple of 16, and every 16-byte block is encrypted on
// its own (no chaining, no IV). The frame is never built in memory: the blocks that lie wholly
// inside the message are encrypted straight from it and only the first and the last block go
// through a 16-byte scratch block, so a message costs one output allocation.
#include "core/codec/session_cipher.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/codec/aes_ni.h"

namespace qs {
namespace {

// FIPS-197 figure 7.
constexpr uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// Everything the rounds look up, in one block: four encryption and four decryption round
// tables, the S-box, the inverse S-box and the round constants.
struct CipherTables {
  uint32_t Te[4][256];
  uint32_t Td[4][256];
  uint8_t Sbox[256];
  uint8_t InvSbox[256];
  uint32_t Rcon[10];
};
static_assert(sizeof(CipherTables) == 8744);

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (0x11B).
uint8_t GfMul(uint8_t a, uint8_t b) {
  unsigned r = 0, x = a;
  for (; b != 0; b >>= 1) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x11B;
  }
  return static_cast<uint8_t>(r);
}

uint32_t Word(uint8_t b3, uint8_t b2, uint8_t b1, uint8_t b0) {
  return (uint32_t{b3} << 24) | (uint32_t{b2} << 16) | (uint32_t{b1} << 8) | b0;
}
uint32_t RotateRight8(uint32_t w) {
  return (w >> 8) | (w << 24);
}

CipherTables BuildTables() {
  CipherTables t{};
  std::memcpy(t.Sbox, kSbox, sizeof kSbox);
  for (int x = 0; x < 256; ++x) t.InvSbox[t.Sbox[x]] = static_cast<uint8_t>(x);
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = t.Sbox[x];
    t.Te[0][x] = Word(GfMul(s, 2), s, s, GfMul(s, 3));
    const auto v = static_cast<uint8_t>(x);
    t.Td[0][s] = Word(GfMul(v, 14), GfMul(v, 9), GfMul(v, 13), GfMul(v, 11));
  }
  for (int i = 1; i < 4; ++i) {
    for (int x = 0; x < 256; ++x) {
      t.Te[i][x] = RotateRight8(t.Te[i - 1][x]);
      t.Td[i][x] = RotateRight8(t.Td[i - 1][x]);
    }
  }
  uint8_t rc = 1;
  for (auto& r : t.Rcon) {
    r = uint32_t{rc} << 24;
    rc = GfMul(rc, 2);
  }
  return t;
}

// Built on first use (the static's initialisation is thread-safe) and kept for the process.
const CipherTables& Tables() {
  static const CipherTables tables = BuildTables();
  return tables;
}

inline uint32_t LoadBE(const uint8_t* p) {
  return Word(p[0], p[1], p[2], p[3]);
}
inline void StoreBE(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}
inline uint8_t B3(uint32_t w) {
  return static_cast<uint8_t>(w >> 24);
}
inline uint8_t B2(uint32_t w) {
  return static_cast<uint8_t>(w >> 16);
}
inline uint8_t B1(uint32_t w) {
  return static_cast<uint8_t>(w >> 8);
}
inline uint8_t B0(uint32_t w) {
  return static_cast<uint8_t>(w);
}

uint32_t SubWord(const CipherTables& t, uint32_t w) {
  return Word(t.Sbox[B3(w)], t.Sbox[B2(w)], t.Sbox[B1(w)], t.Sbox[B0(w)]);
}

inline void EncryptOne(const CipherTables& t, const uint32_t* rk, int rounds, const uint8_t* in,
                       uint8_t* out) {
  uint32_t s0 = LoadBE(in) ^ rk[0], s1 = LoadBE(in + 4) ^ rk[1];
  uint32_t s2 = LoadBE(in + 8) ^ rk[2], s3 = LoadBE(in + 12) ^ rk[3];
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    const uint32_t t0 =
        t.Te[0][B3(s0)] ^ t.Te[1][B2(s1)] ^ t.Te[2][B1(s2)] ^ t.Te[3][B0(s3)] ^ rk[0];
    const uint32_t t1 =
        t.Te[0][B3(s1)] ^ t.Te[1][B2(s2)] ^ t.Te[2][B1(s3)] ^ t.Te[3][B0(s0)] ^ rk[1];
    const uint32_t t2 =
        t.Te[0][B3(s2)] ^ t.Te[1][B2(s3)] ^ t.Te[2][B1(s0)] ^ t.Te[3][B0(s1)] ^ rk[2];
    const uint32_t t3 =
        t.Te[0][B3(s3)] ^ t.Te[1][B2(s0)] ^ t.Te[2][B1(s1)] ^ t.Te[3][B0(s2)] ^ rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 4;
  const uint8_t* S = t.Sbox;
  StoreBE(out, Word(S[B3(s0)], S[B2(s1)], S[B1(s2)], S[B0(s3)]) ^ rk[0]);
  StoreBE(out + 4, Word(S[B3(s1)], S[B2(s2)], S[B1(s3)], S[B0(s0)]) ^ rk[1]);
  StoreBE(out + 8, Word(S[B3(s2)], S[B2(s3)], S[B1(s0)], S[B0(s1)]) ^ rk[2]);
  StoreBE(out + 12, Word(S[B3(s3)], S[B2(s0)], S[B1(s1)], S[B0(s2)]) ^ rk[3]);
}

inline void DecryptOne(const CipherTables& t, const uint32_t* rk, int rounds, const uint8_t* in,
                       uint8_t* out) {
  uint32_t s0 = LoadBE(in) ^ rk[0], s1 = LoadBE(in + 4) ^ rk[1];
  uint32_t s2 = LoadBE(in + 8) ^ rk[2], s3 = LoadBE(in + 12) ^ rk[3];
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    const uint32_t t0 =
        t.Td[0][B3(s0)] ^ t.Td[1][B2(s3)] ^ t.Td[2][B1(s2)] ^ t.Td[3][B0(s1)] ^ rk[0];
    const uint32_t t1 =
        t.Td[0][B3(s1)] ^ t.Td[1][B2(s0)] ^ t.Td[2][B1(s3)] ^ t.Td[3][B0(s2)] ^ rk[1];
    const uint32_t t2 =
        t.Td[0][B3(s2)] ^ t.Td[1][B2(s1)] ^ t.Td[2][B1(s0)] ^ t.Td[3][B0(s3)] ^ rk[2];
    const uint32_t t3 =
        t.Td[0][B3(s3)] ^ t.Td[1][B2(s2)] ^ t.Td[2][B1(s1)] ^ t.Td[3][B0(s0)] ^ rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 4;
  const uint8_t* S = t.InvSbox;
  StoreBE(out, Word(S[B3(s0)], S[B2(s3)], S[B1(s2)], S[B0(s1)]) ^ rk[0]);
  StoreBE(out + 4, Word(S[B3(s1)], S[B2(s0)], S[B1(s3)], S[B0(s2)]) ^ rk[1]);
  StoreBE(out + 8, Word(S[B3(s2)], S[B2(s1)], S[B1(s0)], S[B0(s3)]) ^ rk[2]);
  StoreBE(out + 12, Word(S[B3(s3)], S[B2(s2)], S[B1(s1)], S[B0(s0)]) ^ rk[3]);
}

// Block runs of the two implementations, in the shape the frame code below uses.
struct TableEncryptor {
  const CipherContext& ctx;
  const CipherTables& t;
  void operator()(const uint8_t* in, uint8_t* out, size_t blocks) const {
    for (size_t i = 0; i < blocks; ++i)
      EncryptOne(t, ctx.EncryptionRoundKeys, ctx.Rounds, in + 16 * i, out + 16 * i);
  }
};
struct TableDecryptor {
  const CipherContext& ctx;
  const CipherTables& t;
  void operator()(const uint8_t* in, uint8_t* out, size_t blocks) const {
    for (size_t i = 0; i < blocks; ++i)
      DecryptOne(t, ctx.DecryptionRoundKeys, ctx.Rounds, in + 16 * i, out + 16 * i);
  }
};
struct AesNiEncryptor {
  const AesNiSchedule& s;
  void operator()(const uint8_t* in, uint8_t* out, size_t blocks) const {
    AesNiEncryptBlocks(s, in, out, blocks);
  }
};
struct AesNiDecryptor {
  const AesNiSchedule& s;
  void operator()(const uint8_t* in, uint8_t* out, size_t blocks) const {
    AesNiDecryptBlocks(s, in, out, blocks);
  }
};

// Frame block i (i >= 1) holds message bytes 16i-4 .. 16i+11. Blocks 0 .. whole-1 are filled by
// the message (block 0 after the length prefix); block `whole`, when the frame has it, is the
// zero-filled tail.
template <class Encrypt>
void EncryptFrame(const Encrypt& encrypt, std::string_view message, uint8_t* out) {
  const auto* m = reinterpret_cast<const uint8_t*>(message.data());
  const size_t length = message.size();
  uint8_t block[CIPHER_BLOCK_SIZE] = {};
  StoreI32(block, static_cast<int32_t>(length));
  if (length > 0) std::memcpy(block + 4, m, std::min<size_t>(length, 12));
  encrypt(block, out, 1);
  const size_t whole = (length + 4) / CIPHER_BLOCK_SIZE;
  if (whole >= 2) encrypt(m + 12, out + 16, whole - 1);
  const size_t rest = (length + 4) % CIPHER_BLOCK_SIZE;
  if (whole >= 1 && rest != 0) {
    uint8_t tail[CIPHER_BLOCK_SIZE] = {};
    std::memcpy(tail, m + 16 * whole - 4, rest);
    encrypt(tail, out + 16 * whole, 1);
  }
}

// `size` is a positive multiple of 16. Only the blocks that hold message bytes are decrypted;
// the padding is never looked at.
template <class Decrypt>
Bytes DecryptFrame(const Decrypt& decrypt, const uint8_t* in, size_t size) {
  uint8_t block[CIPHER_BLOCK_SIZE];
  decrypt(in, block, 1);
  const int32_t declared = LoadI32(block);
  if (declared < 0 || static_cast<size_t>(declared) > size - 4) return {};
  const auto length = static_cast<size_t>(declared);
  Bytes message(length, '\0');
  auto* m = reinterpret_cast<uint8_t*>(message.data());
  if (length > 0) std::memcpy(m, block + 4, std::min<size_t>(length, 12));
  const size_t whole = (length + 4) / CIPHER_BLOCK_SIZE;
  if (whole >= 2) decrypt(in + 16, m + 12, whole - 1);
  const size_t rest = (length + 4) % CIPHER_BLOCK_SIZE;
  if (whole >= 1 && rest != 0) {
    decrypt(in + 16 * whole, block, 1);
    std::memcpy(m + 16 * whole - 4, block, rest);
  }
  return message;
}

bool CpuHasAesNi() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}

}  // namespace

bool AesNiAvailable() {
  static const bool available = AesNiCompiledIn() && CpuHasAesNi();
  return available;
}

bool ExpandKey(CipherContext& ctx) {
  if (ctx.Key == nullptr || (ctx.KeyLength != 16 && ctx.KeyLength != 24 && ctx.KeyLength != 32))
    return false;
  const CipherTables& t = Tables();
  const int nk = static_cast<int>(ctx.KeyLength / 4);
  ctx.Rounds = nk + 6;
  ctx.RoundKeyWords = (ctx.Rounds + 1) * 4;
  uint32_t* w = ctx.EncryptionRoundKeys;
  for (int i = 0; i < nk; ++i) w[i] = LoadBE(ctx.Key + 4 * i);
  for (int i = nk; i < ctx.RoundKeyWords; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      temp = SubWord(t, (temp << 8) | (temp >> 24)) ^ t.Rcon[i / nk - 1];
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(t, temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  if (ctx.Mode == 2) {
    // Equivalent inverse cipher: round keys in reverse order; InvMixColumns on the inner ones,
    // as decryption-table lookups of S-box values (Td0[S(x)] holds 14x, 9x, 13x, 11x).
    uint32_t* d = ctx.DecryptionRoundKeys;
    for (int r = 0; r <= ctx.Rounds; ++r) {
      const uint32_t* src = w + 4 * (ctx.Rounds - r);
      for (int j = 0; j < 4; ++j) {
        const uint32_t k = src[j];
        d[4 * r + j] = (r == 0 || r == ctx.Rounds)
                           ? k
                           : t.Td[0][t.Sbox[B3(k)]] ^ t.Td[1][t.Sbox[B2(k)]] ^
                                 t.Td[2][t.Sbox[B1(k)]] ^ t.Td[3][t.Sbox[B0(k)]];
      }
    }
  }
  return true;
}

void EncryptBlock(CipherContext& ctx) {
  EncryptOne(Tables(), ctx.EncryptionRoundKeys, ctx.Rounds, ctx.Input, ctx.Output);
}

void DecryptBlock(CipherContext& ctx) {
  DecryptOne(Tables(), ctx.DecryptionRoundKeys, ctx.Rounds, ctx.Input, ctx.Output);
}

bool AesNiExpandKey(const uint8_t* key, size_t key_length, bool with_decryption,
                    AesNiSchedule& schedule) {
  if (key_length == 16) {
    AesNiExpandKey128(key, with_decryption, schedule);
    return true;
  }
  // 24- and 32-byte keys (never used by the messages) take the table schedule, whose words
  // hold the block bytes most significant first.
  CipherContext ctx;
  ctx.Mode = with_decryption ? 2 : 1;
  ctx.KeyLength = static_cast<uint32_t>(key_length);
  ctx.Key = key;
  if (!ExpandKey(ctx)) return false;
  schedule.Rounds = ctx.Rounds;
  for (int i = 0; i < ctx.RoundKeyWords; ++i) {
    StoreBE(schedule.Enc + 4 * i, ctx.EncryptionRoundKeys[i]);
    if (with_decryption) StoreBE(schedule.Dec + 4 * i, ctx.DecryptionRoundKeys[i]);
  }
  return true;
}

SessionCipher::SessionCipher(AesPath path) : path_(path) {
  // Resolve the choice once: AES-NI when asked for (or left to us) and the CPU has it.
  if (path_ == AesPath::kAuto) path_ = AesNiAvailable() ? AesPath::kAesNi : AesPath::kTable;
  if (path_ == AesPath::kAesNi && !AesNiAvailable()) path_ = AesPath::kTable;
}

void SessionCipher::SetSessionKey(std::string_view key) {
  if (key.size() != SESSION_KEY_LENGTH) return;  // callers check; a wrong length changes nothing
  std::lock_guard<std::mutex> hold(lock_);
  std::memcpy(key_.data(), key.data(), SESSION_KEY_LENGTH);
}

std::array<uint8_t, SESSION_KEY_LENGTH> SessionCipher::SessionKey() const {
  std::lock_guard<std::mutex> hold(lock_);
  return key_;
}

Bytes SessionCipher::EncryptMessage(std::string_view message) {
  // The length prefix is signed 32-bit; a longer message has no frame (and never occurs).
  if (message.size() > static_cast<size_t>(INT32_MAX)) return {};
  const size_t frame =
      (message.size() + 4 + CIPHER_BLOCK_SIZE - 1) / CIPHER_BLOCK_SIZE * CIPHER_BLOCK_SIZE;
  Bytes out(frame, '\0');
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  // The key is expanded afresh under the lock, so a new key governs the very next call.
  std::lock_guard<std::mutex> hold(lock_);
  if (path_ == AesPath::kAesNi) {
    AesNiSchedule schedule;
    AesNiExpandKey128(key_.data(), false, schedule);
    EncryptFrame(AesNiEncryptor{schedule}, message, o);
  } else {
    CipherContext ctx;
    ctx.Mode = 1;
    ctx.KeyLength = SESSION_KEY_LENGTH;
    ctx.Key = key_.data();
    ExpandKey(ctx);
    EncryptFrame(TableEncryptor{ctx, Tables()}, message, o);
  }
  return out;
}

Bytes SessionCipher::DecryptMessage(std::string_view ciphertext) {
  const size_t size = ciphertext.size();
  if (size == 0 || size % CIPHER_BLOCK_SIZE != 0) return {};
  const auto* in = reinterpret_cast<const uint8_t*>(ciphertext.data());
  std::lock_guard<std::mutex> hold(lock_);
  if (path_ == AesPath::kAesNi) {
    AesNiSchedule schedule;
    AesNiExpandKey128(key_.data(), true, schedule);
    return DecryptFrame(AesNiDecryptor{schedule}, in, size);
  }
  CipherContext ctx;
  ctx.Mode = 2;
  ctx.KeyLength = SESSION_KEY_LENGTH;
  ctx.Key = key_.data();
  ExpandKey(ctx);
  return DecryptFrame(TableDecryptor{ctx, Tables()}, in, size);
}

}  // namespace qs
