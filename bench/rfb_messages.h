// The framing of RFB (VNC) server-to-client messages, as far as the benchmark's own client needs
// it: how long the next message is, never its pixels. The client asks for 32-bit true colour
// (3-byte compressed pixels) and for the ZRLE or Tight encoding, so only those, Raw and CopyRect
// are accepted. Pure functions, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qs::rfb {

constexpr uint8_t MSG_FRAMEBUFFER_UPDATE = 0;
constexpr uint8_t MSG_SET_COLOUR_MAP_ENTRIES = 1;
constexpr uint8_t MSG_BELL = 2;
constexpr uint8_t MSG_SERVER_CUT_TEXT = 3;

constexpr int32_t ENCODING_RAW = 0;
constexpr int32_t ENCODING_COPY_RECT = 1;
constexpr int32_t ENCODING_TIGHT = 7;
constexpr int32_t ENCODING_ZRLE = 16;

constexpr size_t BYTES_PER_PIXEL = 4;    // the pixel format the client sets
constexpr size_t TIGHT_PIXEL_BYTES = 3;  // Tight's pixels at depth 24
constexpr size_t TIGHT_RAW_BELOW = 12;   // Tight data shorter than this is sent uncompressed
// Bounds on lengths the server declares; a larger one is refused as damage.
constexpr size_t MAX_RECT_DATA = 64u << 20;
constexpr size_t MAX_CUT_TEXT = 1u << 20;

enum class Parse { kComplete, kNeedMore, kInvalid };

struct ServerMessage {
  Parse status = Parse::kNeedMore;
  uint8_t type = 0;
  size_t size = 0;  // bytes of the whole message when complete
  int rectangles = 0;
};

namespace detail {

inline uint32_t Load(std::string_view bytes, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
  }
  return value;
}

// Reads fields from a buffer that may end early: every read checks the length first.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  bool Has(size_t count) const { return bytes_.size() - offset_ >= count; }
  // Big-endian field of `width` bytes; false when the buffer ends first.
  bool Read(size_t width, uint32_t& value) {
    if (!Has(width)) return false;
    value = Load(bytes_, offset_, width);
    offset_ += width;
    return true;
  }
  bool Skip(size_t count) {
    if (!Has(count)) return false;
    offset_ += count;
    return true;
  }
  size_t offset() const { return offset_; }

 private:
  std::string_view bytes_;
  size_t offset_ = 0;
};

// Tight's compact length: 1 to 3 bytes, 7 bits each, low bits first.
inline Parse ReadCompactLength(Cursor& in, size_t& length) {
  length = 0;
  for (int i = 0; i < 3; ++i) {
    uint32_t byte = 0;
    if (!in.Read(1, byte)) return Parse::kNeedMore;
    length |= static_cast<size_t>(i == 2 ? byte : byte & 0x7F) << (7 * i);
    if (i < 2 && (byte & 0x80) == 0) break;
  }
  return length > MAX_RECT_DATA ? Parse::kInvalid : Parse::kComplete;
}

inline Parse SkipTightRect(Cursor& in, size_t width, size_t height) {
  uint32_t control = 0;
  if (!in.Read(1, control)) return Parse::kNeedMore;
  const uint32_t kind = control >> 4;
  if (kind == 0x08) return in.Skip(TIGHT_PIXEL_BYTES) ? Parse::kComplete : Parse::kNeedMore;  // fill
  size_t length = 0;
  if (kind == 0x09) {  // JPEG (the client does not ask for it, but it frames alike)
    const Parse parse = ReadCompactLength(in, length);
    if (parse != Parse::kComplete) return parse;
    return in.Skip(length) ? Parse::kComplete : Parse::kNeedMore;
  }
  if (kind > 0x07) return Parse::kInvalid;
  size_t raw = width * height * TIGHT_PIXEL_BYTES;
  if ((kind & 0x04) != 0) {  // an explicit filter
    uint32_t filter = 0;
    if (!in.Read(1, filter)) return Parse::kNeedMore;
    if (filter == 1) {  // palette
      uint32_t colours = 0;
      if (!in.Read(1, colours)) return Parse::kNeedMore;
      ++colours;
      if (!in.Skip(colours * TIGHT_PIXEL_BYTES)) return Parse::kNeedMore;
      raw = colours <= 2 ? (width + 7) / 8 * height : width * height;
    } else if (filter > 2) {
      return Parse::kInvalid;
    }
  }
  if (raw < TIGHT_RAW_BELOW) return in.Skip(raw) ? Parse::kComplete : Parse::kNeedMore;
  const Parse parse = ReadCompactLength(in, length);
  if (parse != Parse::kComplete) return parse;
  return in.Skip(length) ? Parse::kComplete : Parse::kNeedMore;
}

}  // namespace detail

// The first message in `bytes`, for a framebuffer of `screen_width` by `screen_height`.
inline ServerMessage ParseServerMessage(std::string_view bytes, int screen_width,
                                        int screen_height) {
  ServerMessage message;
  detail::Cursor in(bytes);
  uint32_t type = 0;
  if (!in.Read(1, type)) return message;
  message.type = static_cast<uint8_t>(type);
  const auto done = [&](bool complete) {
    message.status = complete ? Parse::kComplete : Parse::kNeedMore;
    message.size = complete ? in.offset() : 0;
    return message;
  };
  const auto invalid = [&] {
    message.status = Parse::kInvalid;
    return message;
  };
  switch (type) {
    case MSG_BELL:
      return done(true);
    case MSG_SET_COLOUR_MAP_ENTRIES: {
      uint32_t count = 0;
      if (!in.Skip(3) || !in.Read(2, count)) return done(false);  // padding, first colour
      return done(in.Skip(6 * static_cast<size_t>(count)));
    }
    case MSG_SERVER_CUT_TEXT: {
      uint32_t length = 0;
      if (!in.Skip(3) || !in.Read(4, length)) return done(false);
      if (length > MAX_CUT_TEXT) return invalid();
      return done(in.Skip(length));
    }
    case MSG_FRAMEBUFFER_UPDATE:
      break;
    default:
      return invalid();
  }
  uint32_t rects = 0;
  if (!in.Skip(1) || !in.Read(2, rects)) return done(false);
  message.rectangles = static_cast<int>(rects);
  for (uint32_t r = 0; r < rects; ++r) {
    uint32_t x = 0, y = 0, width = 0, height = 0, encoding = 0;
    if (!in.Read(2, x) || !in.Read(2, y) || !in.Read(2, width) || !in.Read(2, height) ||
        !in.Read(4, encoding)) {
      return done(false);
    }
    if (x + width > static_cast<uint32_t>(screen_width) ||
        y + height > static_cast<uint32_t>(screen_height)) {
      return invalid();
    }
    Parse parse_status = Parse::kComplete;
    switch (static_cast<int32_t>(encoding)) {
      case ENCODING_RAW:
        parse_status = in.Skip(size_t{width} * height * BYTES_PER_PIXEL) ? Parse::kComplete
                                                                        : Parse::kNeedMore;
        break;
      case ENCODING_COPY_RECT:
        parse_status = in.Skip(4) ? Parse::kComplete : Parse::kNeedMore;
        break;
      case ENCODING_ZRLE: {
        uint32_t length = 0;
        if (!in.Read(4, length)) return done(false);
        if (length > MAX_RECT_DATA) return invalid();
        parse_status = in.Skip(length) ? Parse::kComplete : Parse::kNeedMore;
        break;
      }
      case ENCODING_TIGHT:
        parse_status = detail::SkipTightRect(in, width, height);
        break;
      default:
        return invalid();
    }
    if (parse_status == Parse::kInvalid) return invalid();
    if (parse_status == Parse::kNeedMore) return done(false);
  }
  return done(true);
}

}  // namespace qs::rfb
