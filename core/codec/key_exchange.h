// The small public-key scheme (numbers below 10^8 in doubles) that wraps the session key from
// the relay and the peer secret between the two clients. Computations are exact as specified so
// that clients and relay agree bit for bit.
#pragma once

#include <array>
#include <cstdint>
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
  Bytes Serialize() const;                       // 16 bytes
  static PublicKeyBlob Parse(std::string_view b);  // reads 16 bytes; zeros when shorter
};

bool IsPrime(double x);
double ModularPower(double base, double exponent, double modulus);
double ModularInverse(double e, double phi);
Bytes PublicKeyEncrypt(std::string_view plain, double exponent, double modulus);
Bytes PublicKeyDecrypt(std::string_view cipher, double exponent, double modulus);

// Pseudo-random source: uniform doubles in [0, 1), reseeded from the time of day.
class KeyRandom {
 public:
  virtual ~KeyRandom() = default;
  virtual void Reseed() = 0;
  virtual double Next() = 0;
};

// Key pair and peer secret of one client. Not locked: used by the connecting thread and the
// thread that handles peer messages, as the conversation orders them.
class KeyExchange {
 public:
  explicit KeyExchange(SessionCipher& cipher);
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
  struct Rng;
  Rng* rng_;
};

}  // namespace qs
