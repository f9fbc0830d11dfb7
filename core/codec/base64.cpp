/*
 * Encodes bytes to padded base64 and decodes it through a table that maps each character to its
 * 6-bit value or to a skip, pad or invalid mark; decoded bytes are appended as soon as their bits
 * are complete.
 */
#include "core/codec/base64.h"

#include <array>
#include <cstdint>

namespace qs {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The marks lie above 63, so no 6-bit value can be mistaken for one.
constexpr uint8_t kSkip = 0x80;
constexpr uint8_t kPad = 0x81;
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
  t['\r'] = kSkip;
  t['\n'] = kSkip;
  t['='] = kPad;
  return t;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (n - i == 1) {
    // One leftover byte yields two characters, 6 bits and then 2 bits padded with zeros, and "=="
    // completes the quartet.
    uint32_t v = p[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

size_t Base64Decode(std::string_view text, Bytes& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3 + 3);
  int position_in_quartet = 0;  // characters of the current quartet seen so far
  uint32_t bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t v = kDecode[static_cast<uint8_t>(text[i])];
    if (v == kSkip) continue;
    if (v == kInvalid) return i + 1;
    // Once at least two characters of a quartet are in, "=" ends decoding as success and any text
    // after it is ignored.
    if (v == kPad) {
      if (position_in_quartet < 2) return i + 1;  // "=" as first or second character
      return 0;                                   // third or fourth: the end of the data
    }
    switch (position_in_quartet) {
      case 0: bits = v; break;
      // Twelve bits hold the first byte in their top eight: "T"=19 and "W"=22 give 19*64+22 =
      // 1238, and 1238>>4 = 77.
      case 1: bits = (bits << 6) | v; out += static_cast<char>(bits >> 4); break;
      case 2: bits = (bits << 6) | v; out += static_cast<char>((bits >> 2) & 0xFF); break;
      case 3: bits = (bits << 6) | v; out += static_cast<char>(bits & 0xFF); break;
    }
    position_in_quartet = (position_in_quartet + 1) & 3;
  }
  return 0;
}

}  // namespace qs
