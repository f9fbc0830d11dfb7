// CursorImage: a cursor shape that is not one of the system's predefined cursors, as it travels
// in MSG_CURSOR_IMAGE (6412 bytes, little-endian), and the CursorImageTable each side keeps of
// the images sent or received during one role run.
//   0     4  CursorHandleSlot  0 when sent (the receiver keeps its handles beside the table)
//   4     2  HotspotX
//   6     2  HotspotY
//   8   256  MaskBits          32 x 64, 1 bit per pixel, rows bottom-up, 4 bytes per row
//   264 6144 ColourBits        32 x 64, 24 bits per pixel, rows bottom-up; zero without colour
//   6408  4  HasColour         -1 with a colour image, 0 without
// Plain values; a table belongs to one thread (capture thread, or the support side's receive
// thread) and is emptied at the end of each role run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qs {

// A platform cursor handle; 0 is none.
using CursorHandle = uintptr_t;

constexpr int32_t CURSOR_ID_NONE = 0;
constexpr int32_t FIRST_PREDEFINED_CURSOR = 32512;
constexpr int32_t LAST_PREDEFINED_CURSOR = 32651;
constexpr int32_t PREDEFINED_CURSOR_COUNT = LAST_PREDEFINED_CURSOR - FIRST_PREDEFINED_CURSOR + 1;
// Identifier of CursorImageTable entry i: CURSOR_IMAGE_ID_BASE + i.
constexpr int32_t CURSOR_IMAGE_ID_BASE = 40000;

constexpr size_t CURSOR_IMAGE_BYTES = 6412;
constexpr size_t CURSOR_HANDLE_SLOT_OFFSET = 0;
constexpr size_t CURSOR_HOTSPOT_X_OFFSET = 4;
constexpr size_t CURSOR_HOTSPOT_Y_OFFSET = 6;
constexpr size_t CURSOR_MASK_BITS_OFFSET = 8;
constexpr size_t CURSOR_MASK_BITS_SIZE = 256;
constexpr size_t CURSOR_COLOUR_BITS_OFFSET = 264;
constexpr size_t CURSOR_COLOUR_BITS_SIZE = 6144;
constexpr size_t CURSOR_HAS_COLOUR_OFFSET = 6408;
constexpr int CURSOR_BITMAP_WIDTH = 32;
constexpr int CURSOR_BITMAP_HEIGHT = 64;

class CursorImage {
 public:
  CursorImage() : bytes_{} {}
  // The image from received bytes: shorter input is zero-filled, longer is cut.
  static CursorImage FromBytes(std::string_view bytes);

  std::string_view Bytes() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  int HotspotX() const;
  int HotspotY() const;
  void SetHotspot(int x, int y);
  bool HasColour() const;
  void SetHasColour(bool has_colour);
  uint8_t* MaskBits() { return bytes_.data() + CURSOR_MASK_BITS_OFFSET; }
  const uint8_t* MaskBits() const { return bytes_.data() + CURSOR_MASK_BITS_OFFSET; }
  uint8_t* ColourBits() { return bytes_.data() + CURSOR_COLOUR_BITS_OFFSET; }
  const uint8_t* ColourBits() const { return bytes_.data() + CURSOR_COLOUR_BITS_OFFSET; }

  friend bool operator==(const CursorImage& a, const CursorImage& b) { return a.bytes_ == b.bytes_; }

 private:
  std::array<uint8_t, CURSOR_IMAGE_BYTES> bytes_;
};

// Entries that a peer may fill through MSG_CURSOR_IMAGE indexes; a larger index is refused so
// that a received index cannot drive the table's size.
constexpr int32_t MAX_CURSOR_IMAGES = 4096;

class CursorImageTable {
 public:
  CursorImageTable();

  int32_t count() const { return static_cast<int32_t>(entries_.size()); }
  const CursorImage* At(int32_t index) const;
  // The index of an entry equal in all 6412 bytes, or nothing.
  std::optional<int32_t> Find(const CursorImage& image) const;
  // Appends and returns the new entry's index. Once the table holds MAX_CURSOR_IMAGES entries
  // (what the support side accepts) it replaces them in turn, oldest placed first.
  int32_t Append(const CursorImage& image);
  // Keeps `image` at `index`, growing the table as needed (count = max(count, index + 1));
  // false for an index outside 0 to MAX_CURSOR_IMAGES - 1.
  bool Store(int32_t index, const CursorImage& image);
  void Clear();

 private:
  void Reserve(size_t needed);
  std::vector<CursorImage> entries_;
  int32_t next_replaced_ = 0;  // the entry a full table replaces next
};

}  // namespace qs
