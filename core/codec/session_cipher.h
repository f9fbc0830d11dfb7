// AES-128 (FIPS-197) message cipher with the length-prefixed, zero-filled message frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/byte_order.h"

namespace qs {

constexpr size_t SESSION_KEY_LENGTH = 16;
constexpr size_t CIPHER_BLOCK_SIZE = 16;

// Which block implementation runs. kAuto picks AES-NI when the CPU has it; kAesNi on a CPU
// without it falls back to the table path (path() reports the one that runs). Both give the
// same bytes.
enum class AesPath { kAuto, kTable, kAesNi };
bool AesNiAvailable();

// Block-level context: the expanded schedules of one key. Used under the owner's lock.
struct CipherContext {
  uint32_t Mode = 1;   // 1 = encrypt, 2 = decrypt
  int32_t Rounds = 0;  // 10, 12 or 14
  uint32_t KeyLength = 16;
  const uint8_t* Key = nullptr;
  const uint8_t* Input = nullptr;
  uint8_t* Output = nullptr;
  int32_t RoundKeyWords = 0;
  uint32_t EncryptionRoundKeys[64] = {};
  uint32_t DecryptionRoundKeys[64] = {};
};

bool ExpandKey(CipherContext& ctx);
void EncryptBlock(CipherContext& ctx);
void DecryptBlock(CipherContext& ctx);

// Holds the session key (all zero until the first SetSessionKey) and encrypts whole messages.
// Thread-safe: one lock (the cipher lock) guards the key and each whole message operation.
// One instance per client; it lives as long as the client's session state.
class SessionCipher {
 public:
  explicit SessionCipher(AesPath path = AesPath::kAuto);

  void SetSessionKey(std::string_view key);  // exactly SESSION_KEY_LENGTH bytes
  Bytes EncryptMessage(std::string_view message);
  // Empty on data that cannot be a ciphertext of this frame.
  Bytes DecryptMessage(std::string_view ciphertext);

  std::array<uint8_t, SESSION_KEY_LENGTH> SessionKey() const;
  AesPath path() const { return path_; }

 private:
  mutable std::mutex lock_;
  AesPath path_;
  std::array<uint8_t, SESSION_KEY_LENGTH> key_{};
};

}  // namespace qs
