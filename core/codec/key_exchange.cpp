// The public-key scheme that wraps session keys and peer secrets.
//
// All numbers are doubles, and the arithmetic is pinned down so that every client and the relay
// compute the same bits: each product in ModularPower is rounded to double first (above 2^53
// it loses its last bits) and then reduced as a - m*floor(a/m) in long double, which is the
// 80-bit x87 format with gcc and mingw-w64 on x86, where that reduction is exact.
#include "core/codec/key_exchange.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "core/codec/session_cipher.h"

namespace qs {
namespace {

constexpr double kMinPrivateExponent = 10000000.0;
constexpr double kExponentLow = 10000000.0;
constexpr double kExponentHigh = 99999999.0;
constexpr double kPrimeLow = 3170.0;
constexpr double kPrimeHigh = 9999.0;

class TimeSeededRandom final : public KeyRandom {
 public:
  TimeSeededRandom() { Reseed(); }
  void Reseed() override {
    static std::atomic<uint64_t> counter{0};
    const auto now =
        static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
    std::seed_seq seq{static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32),
                      static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)};
    engine_.seed(seq);
  }
  double Next() override { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 engine_;
};

double MulMod(double a, double b, double m) {
  const double product = a * b;  // rounded to double on purpose
  const long double p = product;
  const long double lm = m;
  return static_cast<double>(p - lm * std::floor(p / lm));
}

// c as the integer its group carries. Values of a well-formed modulus are integers in
// [0, 10^8); anything else (a degenerate modulus from a peer's blob) keeps its low eight
// decimal digits, and a value that is not a number becomes 0.
uint32_t GroupValue(double c) {
  if (!std::isfinite(c) || c < 0) return 0;
  return static_cast<uint32_t>(std::fmod(std::round(c), 100000000.0));
}

uint8_t LowByte(double m) {
  if (!std::isfinite(m)) return 0;
  double r = std::fmod(std::round(m), 256.0);
  if (r < 0) r += 256.0;
  return static_cast<uint8_t>(r);
}

const Bytes& AllByteValues() {
  static const Bytes values = [] {
    Bytes s(256, '\0');
    for (int i = 0; i < 256; ++i) s[static_cast<size_t>(i)] = static_cast<char>(i);
    return s;
  }();
  return values;
}

}  // namespace

std::unique_ptr<KeyRandom> MakeKeyRandom() {
  return std::make_unique<TimeSeededRandom>();
}

double DrawInteger(KeyRandom& random, double a, double b) {
  return std::floor(random.Next() * (b - a + 1) + a);
}

bool IsPrime(double x) {
  if (!(x >= 2)) return false;
  if (std::fmod(x, 2.0) == 0) return false;
  const double limit = std::floor(std::sqrt(x));
  for (double i = 3; i <= limit; i += 2) {
    if (std::fmod(x, i) == 0) return false;
  }
  return true;
}

double ModularPower(double base, double exponent, double modulus) {
  // An infinite exponent would halve forever; so would a subnormal one that halves to zero,
  // hence the x > 0 in the inner loop (an integer exponent never reaches it).
  if (!std::isfinite(exponent)) return std::numeric_limits<double>::quiet_NaN();
  double r = 1, b = base, x = exponent;
  while (x > 0) {
    while (x > 0 && x / 2 == std::floor(x / 2)) {
      b = MulMod(b, b, modulus);
      x = x / 2;
    }
    r = MulMod(r, b, modulus);
    x = x - 1;
  }
  return r;
}

double ModularInverse(double e, double phi) {
  if (!std::isfinite(e) || !std::isfinite(phi)) return 0;
  double v = phi, u = e, w = 0, z = 1;
  // Integers below 2^53 need fewer than 80 steps; the cap only stops a non-integer argument.
  for (int step = 0; u != 0 && step < 1000; ++step) {
    const double c = std::floor(v / u);
    const double next_u = v - c * u;
    v = u;
    u = next_u;
    const double next_z = w - c * z;
    w = z;
    z = next_z;
  }
  return w < 0 ? w + phi : w;
}

double ChoosePublicExponent(double phi, KeyRandom& random) {
  random.Reseed();
  double e = DrawInteger(random, kExponentLow, kExponentHigh);
  while (std::fmod(phi, e) == 0 || !IsPrime(e)) e += 1;
  return e;
}

Bytes PublicKeyEncrypt(std::string_view plain, double exponent, double modulus) {
  Bytes out(plain.size() * 4, '\0');
  for (size_t i = 0; i < plain.size(); ++i) {
    const double v = static_cast<unsigned char>(plain[i]);
    uint32_t c = GroupValue(ModularPower(v, exponent, modulus));
    // Eight decimal digits, two to a byte, most significant pair first.
    for (int k = 3; k >= 0; --k) {
      const uint32_t pair = c % 100;
      c /= 100;
      out[4 * i + static_cast<size_t>(k)] = static_cast<char>(((pair / 10) << 4) | (pair % 10));
    }
  }
  return out;
}

Bytes PublicKeyDecrypt(std::string_view cipher, double exponent, double modulus) {
  Bytes out;
  out.reserve(cipher.size() / 4);
  for (size_t i = 0; i + 4 <= cipher.size(); i += 4) {
    // Each nibble is one decimal digit (a nibble above 9 simply counts with its value).
    double c = 0;
    for (size_t k = 0; k < 4; ++k) {
      const auto byte = static_cast<unsigned char>(cipher[i + k]);
      c = c * 100 + (byte >> 4) * 10 + (byte & 0x0F);
    }
    out.push_back(static_cast<char>(LowByte(ModularPower(c, exponent, modulus))));
  }
  return out;
}

Bytes PublicKeyBlob::Serialize() const {
  Bytes out(PUBLIC_KEY_BLOB_LENGTH, '\0');
  StoreF64(out.data(), PublicExponent);
  StoreF64(out.data() + 8, Modulus);
  return out;
}

PublicKeyBlob PublicKeyBlob::Parse(std::string_view b) {
  PublicKeyBlob blob;
  if (b.size() < PUBLIC_KEY_BLOB_LENGTH) return blob;
  blob.PublicExponent = LoadF64(b.data());
  blob.Modulus = LoadF64(b.data() + 8);
  return blob;
}

KeyExchange::KeyExchange(SessionCipher& cipher) : KeyExchange(cipher, MakeKeyRandom()) {}

KeyExchange::KeyExchange(SessionCipher& cipher, std::unique_ptr<KeyRandom> random)
    : cipher_(cipher), rng_(std::move(random)) {}

KeyExchange::~KeyExchange() = default;

void KeyExchange::GenerateKeyPair() {
  KeyRandom& random = *rng_;
  random.Reseed();
  double p = 0, q = 0, d = 0, e = 0, n = 0;
  while (d <= kMinPrivateExponent) {
    // Both primes are drawn again until both are prime; after that only e changes.
    while (!IsPrime(p) || !IsPrime(q)) {
      p = DrawInteger(random, kPrimeLow, kPrimeHigh);
      q = DrawInteger(random, kPrimeLow, kPrimeHigh);
    }
    n = p * q;
    const double phi = (p - 1) * (q - 1);
    e = ChoosePublicExponent(phi, random);
    d = ModularInverse(e, phi);
  }
  pair_ = KeyPair{e, d, n};
}

bool KeyExchange::KeyPairSelfTest() const {
  const Bytes& values = AllByteValues();
  const Bytes encrypted = PublicKeyEncrypt(values, pair_.PublicExponent, pair_.Modulus);
  return PublicKeyDecrypt(encrypted, pair_.PrivateExponent, pair_.Modulus) == values;
}

PublicKeyBlob KeyExchange::MakeRelayKeyOffer() {
  pair_ = KeyPair{};
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(offer_pause_ms_));
    GenerateKeyPair();
  } while (!KeyPairSelfTest());
  return PublicKeyBlob{pair_.PublicExponent, pair_.Modulus};
}

void KeyExchange::AcceptSessionKey(std::string_view encrypted_key) {
  const Bytes key = PublicKeyDecrypt(encrypted_key, pair_.PrivateExponent, pair_.Modulus);
  if (key.size() == SESSION_KEY_LENGTH) cipher_.SetSessionKey(key);
}

PublicKeyBlob KeyExchange::MakePeerKeyOffer() {
  pair_ = KeyPair{};
  GenerateKeyPair();
  return PublicKeyBlob{pair_.PublicExponent, pair_.Modulus};
}

Bytes KeyExchange::AnswerPeerKeyOffer(const PublicKeyBlob& blob) {
  pair_ = KeyPair{};
  KeyRandom& random = *rng_;
  random.Reseed();
  Bytes secret(PEER_SECRET_LENGTH, '\0');
  for (size_t i = 0; i < PEER_SECRET_LENGTH / 2; ++i) {
    StoreU16(secret.data() + 2 * i, static_cast<uint16_t>(std::lround(random.Next() * 65535.0)));
    if (random.Next() > 0.5) {
      const long pause = std::lround(random.Next() * 10.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      random.Reseed();
    }
  }
  peer_secret_ = std::move(secret);
  return PublicKeyEncrypt(peer_secret_, blob.PublicExponent, blob.Modulus);
}

void KeyExchange::AcceptPeerSecret(std::string_view encrypted_secret) {
  peer_secret_ = PublicKeyDecrypt(encrypted_secret, pair_.PrivateExponent, pair_.Modulus);
}

}  // namespace qs
