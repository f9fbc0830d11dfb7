// AES-NI block path. This file alone is compiled with the AES instructions enabled; nothing in
// it runs unless the message cipher has checked the CPU first, and it has no static
// initialisers that could execute an AES instruction on a processor without them.
#include "core/codec/aes_ni.h"

#if defined(__AES__) && defined(__SSE4_1__)
#include <immintrin.h>
#include <wmmintrin.h>

namespace qs {
namespace {

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// One step of the AES-128 key expansion: `assist` is the key-assist result for the previous
// round key, whose top word holds RotWord(SubWord(w3)) ^ rcon.
inline __m128i NextRoundKey128(__m128i key, __m128i assist) {
  assist = _mm_shuffle_epi32(assist, 0xFF);
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
  return _mm_xor_si128(key, assist);
}

// Eight blocks are kept in flight so that the AES unit's latency is hidden; the rest go one by
// one. The eight states are separate variables (not an array) so that they stay in registers,
// and the round count is a template argument so that the round loop unrolls.
template <int kRounds>
void EncryptRun(const uint8_t* keys, const uint8_t* in, uint8_t* out, size_t blocks) {
  const auto* k = reinterpret_cast<const __m128i*>(keys);  // 16-byte aligned
  size_t i = 0;
  for (; i + 8 <= blocks; i += 8, in += 128, out += 128) {
    const __m128i k0 = _mm_load_si128(k);
    __m128i b0 = _mm_xor_si128(Load(in), k0), b1 = _mm_xor_si128(Load(in + 16), k0);
    __m128i b2 = _mm_xor_si128(Load(in + 32), k0), b3 = _mm_xor_si128(Load(in + 48), k0);
    __m128i b4 = _mm_xor_si128(Load(in + 64), k0), b5 = _mm_xor_si128(Load(in + 80), k0);
    __m128i b6 = _mm_xor_si128(Load(in + 96), k0), b7 = _mm_xor_si128(Load(in + 112), k0);
    for (int r = 1; r < kRounds; ++r) {
      const __m128i kr = _mm_load_si128(k + r);
      b0 = _mm_aesenc_si128(b0, kr), b1 = _mm_aesenc_si128(b1, kr);
      b2 = _mm_aesenc_si128(b2, kr), b3 = _mm_aesenc_si128(b3, kr);
      b4 = _mm_aesenc_si128(b4, kr), b5 = _mm_aesenc_si128(b5, kr);
      b6 = _mm_aesenc_si128(b6, kr), b7 = _mm_aesenc_si128(b7, kr);
    }
    const __m128i kl = _mm_load_si128(k + kRounds);
    Store(out, _mm_aesenclast_si128(b0, kl)), Store(out + 16, _mm_aesenclast_si128(b1, kl));
    Store(out + 32, _mm_aesenclast_si128(b2, kl)), Store(out + 48, _mm_aesenclast_si128(b3, kl));
    Store(out + 64, _mm_aesenclast_si128(b4, kl)), Store(out + 80, _mm_aesenclast_si128(b5, kl));
    Store(out + 96, _mm_aesenclast_si128(b6, kl)), Store(out + 112, _mm_aesenclast_si128(b7, kl));
  }
  for (; i < blocks; ++i, in += 16, out += 16) {
    __m128i b = _mm_xor_si128(Load(in), _mm_load_si128(k));
    for (int r = 1; r < kRounds; ++r) b = _mm_aesenc_si128(b, _mm_load_si128(k + r));
    Store(out, _mm_aesenclast_si128(b, _mm_load_si128(k + kRounds)));
  }
}

template <int kRounds>
void DecryptRun(const uint8_t* keys, const uint8_t* in, uint8_t* out, size_t blocks) {
  const auto* k = reinterpret_cast<const __m128i*>(keys);  // 16-byte aligned
  size_t i = 0;
  for (; i + 8 <= blocks; i += 8, in += 128, out += 128) {
    const __m128i k0 = _mm_load_si128(k);
    __m128i b0 = _mm_xor_si128(Load(in), k0), b1 = _mm_xor_si128(Load(in + 16), k0);
    __m128i b2 = _mm_xor_si128(Load(in + 32), k0), b3 = _mm_xor_si128(Load(in + 48), k0);
    __m128i b4 = _mm_xor_si128(Load(in + 64), k0), b5 = _mm_xor_si128(Load(in + 80), k0);
    __m128i b6 = _mm_xor_si128(Load(in + 96), k0), b7 = _mm_xor_si128(Load(in + 112), k0);
    for (int r = 1; r < kRounds; ++r) {
      const __m128i kr = _mm_load_si128(k + r);
      b0 = _mm_aesdec_si128(b0, kr), b1 = _mm_aesdec_si128(b1, kr);
      b2 = _mm_aesdec_si128(b2, kr), b3 = _mm_aesdec_si128(b3, kr);
      b4 = _mm_aesdec_si128(b4, kr), b5 = _mm_aesdec_si128(b5, kr);
      b6 = _mm_aesdec_si128(b6, kr), b7 = _mm_aesdec_si128(b7, kr);
    }
    const __m128i kl = _mm_load_si128(k + kRounds);
    Store(out, _mm_aesdeclast_si128(b0, kl)), Store(out + 16, _mm_aesdeclast_si128(b1, kl));
    Store(out + 32, _mm_aesdeclast_si128(b2, kl)), Store(out + 48, _mm_aesdeclast_si128(b3, kl));
    Store(out + 64, _mm_aesdeclast_si128(b4, kl)), Store(out + 80, _mm_aesdeclast_si128(b5, kl));
    Store(out + 96, _mm_aesdeclast_si128(b6, kl)), Store(out + 112, _mm_aesdeclast_si128(b7, kl));
  }
  for (; i < blocks; ++i, in += 16, out += 16) {
    __m128i b = _mm_xor_si128(Load(in), _mm_load_si128(k));
    for (int r = 1; r < kRounds; ++r) b = _mm_aesdec_si128(b, _mm_load_si128(k + r));
    Store(out, _mm_aesdeclast_si128(b, _mm_load_si128(k + kRounds)));
  }
}

}  // namespace

bool AesNiCompiledIn() {
  return true;
}

void AesNiExpandKey128(const uint8_t* key, bool with_decryption, AesNiSchedule& schedule) {
  __m128i k[11];
  k[0] = Load(key);
  // The round constant is an immediate operand, hence one line per round.
  k[1] = NextRoundKey128(k[0], _mm_aeskeygenassist_si128(k[0], 0x01));
  k[2] = NextRoundKey128(k[1], _mm_aeskeygenassist_si128(k[1], 0x02));
  k[3] = NextRoundKey128(k[2], _mm_aeskeygenassist_si128(k[2], 0x04));
  k[4] = NextRoundKey128(k[3], _mm_aeskeygenassist_si128(k[3], 0x08));
  k[5] = NextRoundKey128(k[4], _mm_aeskeygenassist_si128(k[4], 0x10));
  k[6] = NextRoundKey128(k[5], _mm_aeskeygenassist_si128(k[5], 0x20));
  k[7] = NextRoundKey128(k[6], _mm_aeskeygenassist_si128(k[6], 0x40));
  k[8] = NextRoundKey128(k[7], _mm_aeskeygenassist_si128(k[7], 0x80));
  k[9] = NextRoundKey128(k[8], _mm_aeskeygenassist_si128(k[8], 0x1B));
  k[10] = NextRoundKey128(k[9], _mm_aeskeygenassist_si128(k[9], 0x36));
  schedule.Rounds = 10;
  for (int r = 0; r <= 10; ++r) Store(schedule.Enc + 16 * r, k[r]);
  if (!with_decryption) return;
  // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on the inner ones.
  Store(schedule.Dec, k[10]);
  for (int r = 1; r < 10; ++r) Store(schedule.Dec + 16 * r, _mm_aesimc_si128(k[10 - r]));
  Store(schedule.Dec + 16 * 10, k[0]);
}

void AesNiEncryptBlocks(const AesNiSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks) {
  switch (schedule.Rounds) {
    case 10:
      EncryptRun<10>(schedule.Enc, in, out, blocks);
      break;
    case 12:
      EncryptRun<12>(schedule.Enc, in, out, blocks);
      break;
    case 14:
      EncryptRun<14>(schedule.Enc, in, out, blocks);
      break;
    default:
      break;
  }
}

void AesNiDecryptBlocks(const AesNiSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks) {
  switch (schedule.Rounds) {
    case 10:
      DecryptRun<10>(schedule.Dec, in, out, blocks);
      break;
    case 12:
      DecryptRun<12>(schedule.Dec, in, out, blocks);
      break;
    case 14:
      DecryptRun<14>(schedule.Dec, in, out, blocks);
      break;
    default:
      break;
  }
}

}  // namespace qs

#else  // a target without the AES instructions: the table path is the only one

namespace qs {
bool AesNiCompiledIn() {
  return false;
}
void AesNiExpandKey128(const uint8_t*, bool, AesNiSchedule& schedule) {
  schedule.Rounds = 0;
}
void AesNiEncryptBlocks(const AesNiSchedule&, const uint8_t*, uint8_t*, size_t) {}
void AesNiDecryptBlocks(const AesNiSchedule&, const uint8_t*, uint8_t*, size_t) {}
}  // namespace qs

#endif
