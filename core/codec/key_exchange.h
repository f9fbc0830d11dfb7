// The small public-key scheme (numbers below 10^8 in doubles) that wraps the session key from
// the relay and the peer secret between the two clients. Every step is computed in doubles in
// a fixed order (products reduced in long double), so that clients and relay agree bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/byte_order.h"

namespace qs {

class SessionCipher;

struct KeyPair {
  double PublicExponent = 0;
  double PrivateExponent = 0;
  double Modulus = 0;
};

constexpr size_t PUBLIC_KEY_BLOB_LENGTH = 16;
constexpr size_t PEER_SECRET_LENGTH = 32;

struct PublicKeyBlob {
  double PublicExponent = 0;
  double Modulus = 0;
  Bytes Serialize() const;                         // 16 bytes
  static PublicKeyBlob Parse(std::string_view b);  // reads 16 bytes; zeros when shorter
};

// Pseudo-random source: uniform doubles in [0, 1), reseeded from the time of day.
class KeyRandom {
 public:
  virtual ~KeyRandom() = default;
  virtual void Reseed() = 0;
  virtual double Next() = 0;
};
// The generator every client uses: seeded from the time of day and a process-wide counter, so
// that two reseeds within one clock tick still give different sequences.
std::unique_ptr<KeyRandom> MakeKeyRandom();

// An integer in [a, b]: floor(r * (b - a + 1) + a) for the next value r.
double DrawInteger(KeyRandom& random, double a, double b);

bool IsPrime(double x);
// Square and multiply; each product is rounded to double, then reduced in extended precision.
double ModularPower(double base, double exponent, double modulus);
double ModularInverse(double e, double phi);
// Reseeds, draws e in [10^7, 10^8 - 1] and steps up to the first prime that does not divide phi.
double ChoosePublicExponent(double phi, KeyRandom& random);
// Four BCD bytes per plaintext byte.
Bytes PublicKeyEncrypt(std::string_view plain, double exponent, double modulus);
// One byte per whole four-byte group; a shorter trailing group is ignored.
Bytes PublicKeyDecrypt(std::string_view cipher, double exponent, double modulus);

// Key pair and peer secret of one client. Not locked: used by the connecting thread and the
// thread that handles peer messages, as the conversation orders them.
class KeyExchange {
 public:
  explicit KeyExchange(SessionCipher& cipher);
  // Tests pass a scripted source to check the draws.
  KeyExchange(SessionCipher& cipher, std::unique_ptr<KeyRandom> random);
  ~KeyExchange();

  void GenerateKeyPair();
  bool KeyPairSelfTest() const;
  PublicKeyBlob MakeRelayKeyOffer();
  void AcceptSessionKey(std::string_view encrypted_key);
  PublicKeyBlob MakePeerKeyOffer();
  Bytes AnswerPeerKeyOffer(const PublicKeyBlob& blob);
  void AcceptPeerSecret(std::string_view encrypted_secret);

  const KeyPair& CurrentKeyPair() const { return pair_; }
  const Bytes& PeerSecret() const { return peer_secret_; }
  // Tests replace the 50 ms pause between relay-offer attempts.
  void SetOfferPauseMs(int ms) { offer_pause_ms_ = ms; }

 private:
  SessionCipher& cipher_;
  KeyPair pair_;
  Bytes peer_secret_;
  int offer_pause_ms_ = 50;
  std::unique_ptr<KeyRandom> rng_;
};

}  // namespace qs
