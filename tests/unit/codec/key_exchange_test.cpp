#include "core/codec/key_exchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/codec/session_cipher.h"
#include "tests/support/random_bytes.h"
#include "tests/unit/codec/hex_util.h"

namespace qs {
namespace {

using testing_hex::FromHex;
using testing_hex::ToHex;
using test::RandomBytes;

struct Triple {
  double e, d, n;
};
// n = 4001 * 4003: every product stays below 2^53.
constexpr Triple kSmall{17777789, 13345109, 16016003};
// n = 9973 * 9967 and 9901 * 9587: squares of residues exceed 2^53 and lose their last bit.
constexpr Triple kLarge{55555559, 49588487, 99400891};
constexpr Triple kBorder{23456789, 45368909, 94920887};

// A source that hands out the given values and counts reseeds.
struct Script {
  std::vector<double> values;
  size_t next = 0;
  int reseeds = 0;
};
class ScriptedRandom : public KeyRandom {
 public:
  explicit ScriptedRandom(Script& script) : script_(script) {}
  void Reseed() override { ++script_.reseeds; }
  double Next() override {
    if (script_.next >= script_.values.size()) throw std::runtime_error("script exhausted");
    return script_.values[script_.next++];
  }

 private:
  Script& script_;
};
// The value r for which floor(r * (b - a + 1) + a) is k.
double DrawFor(double k, double a, double b) {
  return (k - a + 0.5) / (b - a + 1);
}

TEST(KeyExchangeMath, EncryptionHasFourBcdBytesPerByte) {
  EXPECT_EQ(PublicKeyEncrypt("", kSmall.e, kSmall.n), "");
  EXPECT_EQ(PublicKeyEncrypt("x", kSmall.e, kSmall.n).size(), 4u);
  EXPECT_EQ(PublicKeyEncrypt(std::string(16, 'k'), kSmall.e, kSmall.n).size(), 64u);
  // Exponent 1 leaves the values alone and shows the digit packing.
  EXPECT_EQ(ToHex(PublicKeyEncrypt(std::string("\x00\x01\x09\x0a\x63\xff", 6), 1, 1e8)),
            "00000000"
            "00000001"
            "00000009"
            "00000010"
            "00000099"
            "00000255");
  EXPECT_EQ(ToHex(PublicKeyDecrypt(FromHex("00000255 00000100 99999999"), 1, 1e8)), "ff64ff");
  // 0 and 1 are fixed points of every key.
  for (const Triple& t : {kSmall, kLarge, kBorder}) {
    EXPECT_EQ(ToHex(PublicKeyEncrypt(std::string("\x00\x01", 2), t.e, t.n)), "0000000000000001");
  }
}

// Computed once with this implementation and checked against exact integer arithmetic on the
// double-rounded products; the Windows build must give the same bytes.
TEST(KeyExchangeMath, FixedKeysGiveFixedCiphertexts) {
  const std::string plain = FromHex("0001020308090a36417f80c3feff");
  struct Case {
    Triple key;
    const char* cipher;
    const char* decrypted;  // differs from the plaintext where rounding loses a bit
  };
  const Case cases[] = {
      {kSmall,
       "00000000000000010741402807335564136014351239871103791629098489381352911413570526060790"
       "08065087000116477905042632",
       "0001020308090a36417f80c3feff"},
      {kLarge,
       "00000000000000013054676575654638076117811170550182162269448942034615156062352036384080"
       "86327413931442118366586671",
       "0001026d7f579f1a41670ac3feff"},
      {kBorder,
       "00000000000000016168840637787310606858403710726386149591815794122789345204752677749925"
       "42925282347705935226125690",
       "0001020308090aff417f80c3feff"},
  };
  for (const auto& c : cases) {
    const Bytes cipher = PublicKeyEncrypt(plain, c.key.e, c.key.n);
    EXPECT_EQ(ToHex(cipher), c.cipher) << c.key.n;
    EXPECT_EQ(ToHex(PublicKeyDecrypt(cipher, c.key.d, c.key.n)), c.decrypted) << c.key.n;
  }
}

TEST(KeyExchangeMath, DecryptIgnoresATrailingPartialGroup) {
  const Bytes cipher = PublicKeyEncrypt("key", kSmall.e, kSmall.n);
  EXPECT_EQ(PublicKeyDecrypt(cipher + "\x12\x34\x56", kSmall.d, kSmall.n), "key");
  EXPECT_EQ(PublicKeyDecrypt("\x12\x34\x56", kSmall.d, kSmall.n), "");
}

TEST(KeyExchangeMath, DegenerateKeysDoNotCrashOrHang) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Triple& t :
       {Triple{0, 0, 0}, Triple{65537, 65537, 0}, Triple{inf, inf, 1e8}, Triple{nan, nan, nan},
        Triple{1e300, 1e300, -5}, Triple{4.9e-324, 1, 1e8}, Triple{65537, 65537, 1e30}}) {
    const Bytes cipher = PublicKeyEncrypt("abc", t.e, t.n);
    EXPECT_EQ(cipher.size(), 12u);
    EXPECT_EQ(PublicKeyDecrypt(cipher, t.d, t.n).size(), 3u);
  }
  EXPECT_TRUE(std::isnan(ModularPower(5, 3, 0)));
}

TEST(KeyExchangeMath, PrimesAndInverses) {
  // Even numbers, 2 among them, are never prime here.
  for (double x : {0.0, 1.0, 2.0, 4.0, 9.0, 9999.0, 99999999.0, -7.0})
    EXPECT_FALSE(IsPrime(x)) << x;
  for (double x : {3.0, 3181.0, 9973.0, 99999989.0}) EXPECT_TRUE(IsPrime(x)) << x;
  EXPECT_EQ(ModularInverse(kSmall.e, 4000.0 * 4002.0), kSmall.d);
  EXPECT_EQ(ModularInverse(kLarge.e, 9972.0 * 9966.0), kLarge.d);
  EXPECT_EQ(ModularInverse(3, 7), 5);  // negative intermediate, lifted by phi
}

TEST(KeyExchangeMath, PublicKeyBlobIsExponentThenModulusAsLittleEndianDoubles) {
  const PublicKeyBlob blob{kSmall.e, kSmall.n};
  EXPECT_EQ(ToHex(blob.Serialize()),
            "000000d047f47041"
            "00000060508c6e41");
  const PublicKeyBlob back = PublicKeyBlob::Parse(blob.Serialize());
  EXPECT_EQ(back.PublicExponent, kSmall.e);
  EXPECT_EQ(back.Modulus, kSmall.n);
  const PublicKeyBlob shorter = PublicKeyBlob::Parse(blob.Serialize().substr(0, 15));
  EXPECT_EQ(shorter.PublicExponent, 0);
  EXPECT_EQ(shorter.Modulus, 0);
}

// Draws that generate kSmall with three reseeds.
const std::vector<double> kSmallPairDraws = {
    // p = 4001 (prime), q = 3172 (not): both are drawn again.
    DrawFor(4001, 3170, 9999), DrawFor(3172, 3170, 9999), DrawFor(4001, 3170, 9999),
    DrawFor(4003, 3170, 9999),
    // e from 10,000,000 steps to 10,000,019, whose inverse 5,951,579 is too small: same p and
    // q, a new e from 17,777,777 steps to 17,777,789.
    0.0, DrawFor(17777777, 1e7, 99999999)};

TEST(KeyExchange, GenerationFollowsTheDrawOrder) {
  SessionCipher cipher(AesPath::kTable);
  Script script;
  script.values = kSmallPairDraws;
  KeyExchange kx(cipher, std::make_unique<ScriptedRandom>(script));
  kx.GenerateKeyPair();
  EXPECT_EQ(script.next, script.values.size());
  EXPECT_EQ(script.reseeds, 3);  // the generation and each exponent choice
  EXPECT_EQ(kx.CurrentKeyPair().PublicExponent, kSmall.e);
  EXPECT_EQ(kx.CurrentKeyPair().PrivateExponent, kSmall.d);
  EXPECT_EQ(kx.CurrentKeyPair().Modulus, kSmall.n);
}

TEST(KeyExchange, PeerSecretFollowsTheDrawOrder) {
  SessionCipher cipher(AesPath::kTable);
  Script script;
  script.values = kSmallPairDraws;  // a pair for the answer to discard
  std::string expected;
  int pauses = 0;
  for (int i = 0; i < 16; ++i) {
    const double r = i / 15.0;
    script.values.push_back(r);
    const auto v = static_cast<uint16_t>(std::lround(r * 65535));
    expected += static_cast<char>(v & 0xFF);
    expected += static_cast<char>(v >> 8);
    if (i % 3 == 0) {
      script.values.push_back(0.75);  // above one half: a pause (0 ms here) and a reseed
      script.values.push_back(0.0);
      ++pauses;
    } else {
      script.values.push_back(0.5);
    }
  }
  KeyExchange kx(cipher, std::make_unique<ScriptedRandom>(script));
  kx.GenerateKeyPair();
  ASSERT_EQ(kx.CurrentKeyPair().Modulus, kSmall.n);
  const Bytes answer = kx.AnswerPeerKeyOffer(PublicKeyBlob{kSmall.e, kSmall.n});
  EXPECT_EQ(script.next, script.values.size());
  EXPECT_EQ(script.reseeds, 3 + 1 + pauses);
  EXPECT_EQ(ToHex(kx.PeerSecret()), ToHex(expected));
  EXPECT_EQ(answer, PublicKeyEncrypt(expected, kSmall.e, kSmall.n));
  EXPECT_EQ(kx.CurrentKeyPair().Modulus, 0);
  EXPECT_EQ(kx.CurrentKeyPair().PublicExponent, 0);
}

// Trial division of n into two primes of the generation's range.
bool FactorsInRange(double n, double& p, double& q) {
  for (p = 3170; p <= 9999; ++p) {
    if (std::fmod(n, p) == 0) {
      q = n / p;
      return IsPrime(p) && IsPrime(q) && q >= 3170 && q <= 9999;
    }
  }
  return false;
}

TEST(KeyExchange, GeneratedPairsStayInRange) {
  SessionCipher cipher;
  KeyExchange kx(cipher);
  for (int i = 0; i < 8; ++i) {
    kx.GenerateKeyPair();
    const KeyPair pair = kx.CurrentKeyPair();
    EXPECT_GT(pair.PrivateExponent, 1e7);
    EXPECT_GE(pair.PublicExponent, 1e7);
    EXPECT_TRUE(IsPrime(pair.PublicExponent)) << pair.PublicExponent;
    EXPECT_GE(pair.Modulus, 3170.0 * 3170.0);
    EXPECT_LE(pair.Modulus, 9999.0 * 9999.0);
    double p = 0, q = 0;
    ASSERT_TRUE(FactorsInRange(pair.Modulus, p, q)) << pair.Modulus;
    // e * d = 1 modulo phi, in exact integers.
    const auto phi = static_cast<uint64_t>((p - 1) * (q - 1));
    const auto e = static_cast<uint64_t>(pair.PublicExponent);  // both below 2^27
    const auto d = static_cast<uint64_t>(pair.PrivateExponent);
    EXPECT_EQ(e * d % phi, 1u);
  }
}

TEST(KeyExchange, RelayKeyRoundTripInstallsOnlyA16ByteKey) {
  SessionCipher cipher;
  KeyExchange kx(cipher);
  kx.SetOfferPauseMs(0);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const PublicKeyBlob blob = PublicKeyBlob::Parse(kx.MakeRelayKeyOffer().Serialize());
    EXPECT_TRUE(kx.KeyPairSelfTest());
    const std::string key = RandomBytes(16, static_cast<uint32_t>(attempt));
    const Bytes wrapped = PublicKeyEncrypt(key, blob.PublicExponent, blob.Modulus);  // the relay
    ASSERT_EQ(wrapped.size(), 64u);
    kx.AcceptSessionKey(wrapped);
    const auto installed = cipher.SessionKey();
    EXPECT_EQ(std::string(installed.begin(), installed.end()), key);

    for (size_t length : {15, 17}) {
      kx.AcceptSessionKey(
          PublicKeyEncrypt(RandomBytes(length, 9), blob.PublicExponent, blob.Modulus));
      EXPECT_EQ(cipher.SessionKey(), installed) << length;
    }
    kx.AcceptSessionKey(wrapped.substr(0, 63));  // 15 whole groups
    EXPECT_EQ(cipher.SessionKey(), installed);
  }
}

TEST(KeyExchange, PeerExchangeDeliversTheSecret) {
  SessionCipher cipher_a, cipher_b;
  KeyExchange a(cipher_a), b(cipher_b);
  // The peer offer is not self-tested; take one whose pair survives the round trip.
  PublicKeyBlob offer;
  do {
    offer = a.MakePeerKeyOffer();
  } while (!a.KeyPairSelfTest());
  const Bytes answer = b.AnswerPeerKeyOffer(PublicKeyBlob::Parse(offer.Serialize()));
  EXPECT_EQ(answer.size(), 128u);
  EXPECT_EQ(b.PeerSecret().size(), PEER_SECRET_LENGTH);
  a.AcceptPeerSecret(answer);
  EXPECT_EQ(a.PeerSecret(), b.PeerSecret());
  // Neither exchange touches the session key.
  EXPECT_EQ(cipher_a.SessionKey(), (std::array<uint8_t, 16>{}));
}

}  // namespace
}  // namespace qs
