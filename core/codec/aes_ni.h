// AES rounds on the processor's AES instructions (AES-NI). Internal to the message cipher: the
// functions here may only run when AesNiAvailable() is true. The header itself carries no
// intrinsics, so any translation unit can include it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qs {

// Round keys as the AES instructions take them: 16 bytes per round, in block byte order.
// Dec holds the schedule of the equivalent inverse cipher (what AESDEC expects).
struct AesNiSchedule {
  alignas(16) uint8_t Enc[15 * 16];
  alignas(16) uint8_t Dec[15 * 16];
  int32_t Rounds = 0;
};

// True when aes_ni.cpp was compiled with the AES instructions (x86 targets).
bool AesNiCompiledIn();

// Any key length: from the table key expansion; 16-byte keys: from the AES key-assist
// instruction. False for a key length other than 16, 24 or 32.
bool AesNiExpandKey(const uint8_t* key, size_t key_length, bool with_decryption,
                    AesNiSchedule& schedule);
void AesNiExpandKey128(const uint8_t* key, bool with_decryption, AesNiSchedule& schedule);

// Each 16-byte block on its own (no chaining). `in` and `out` need no alignment and may be
// the same buffer.
void AesNiEncryptBlocks(const AesNiSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks);
void AesNiDecryptBlocks(const AesNiSchedule& schedule, const uint8_t* in, uint8_t* out,
                        size_t blocks);

}  // namespace qs
