/*
 * Keeps cursor images as fixed 6412-byte arrays whose fields are read and written at fixed offsets
 * through the byte-order helpers, and keeps them in a table indexed from zero. The table reserves
 * an initial 51 entries and grows capacity in steps of 1000. Append either adds an entry or, once
 * MAX_CURSOR_IMAGES are held, overwrites the entries in turn through next_replaced_. Store writes
 * at a given index and pads any gap with all-zero images.
 */
#include "core/screen/cursor_image.h"

#include <algorithm>
#include <cstring>

#include "core/base/byte_order.h"

namespace qs {
namespace {

constexpr size_t INITIAL_CURSOR_ENTRIES = 51;
constexpr size_t CURSOR_ENTRIES_STEP = 1000;

}  // namespace

CursorImage CursorImage::FromBytes(std::string_view bytes) {
  CursorImage image;
  // At most 6412 bytes are copied; any bytes past a short input stay zero from the default
  // constructor.
  std::memcpy(image.bytes_.data(), bytes.data(), std::min(bytes.size(), image.bytes_.size()));
  return image;
}

int CursorImage::HotspotX() const { return LoadU16(bytes_.data() + CURSOR_HOTSPOT_X_OFFSET); }
int CursorImage::HotspotY() const { return LoadU16(bytes_.data() + CURSOR_HOTSPOT_Y_OFFSET); }

void CursorImage::SetHotspot(int x, int y) {
  StoreU16(bytes_.data() + CURSOR_HOTSPOT_X_OFFSET, static_cast<uint16_t>(x));
  StoreU16(bytes_.data() + CURSOR_HOTSPOT_Y_OFFSET, static_cast<uint16_t>(y));
}

bool CursorImage::HasColour() const {
  return LoadI32(bytes_.data() + CURSOR_HAS_COLOUR_OFFSET) != 0;
}

void CursorImage::SetHasColour(bool has_colour) {
  // HasColour reads any nonzero value as true, so -1 and 0 are the only values written here.
  StoreI32(bytes_.data() + CURSOR_HAS_COLOUR_OFFSET, has_colour ? -1 : 0);
}

CursorImageTable::CursorImageTable() { entries_.reserve(INITIAL_CURSOR_ENTRIES); }

const CursorImage* CursorImageTable::At(int32_t index) const {
  if (index < 0 || index >= count()) return nullptr;
  return &entries_[static_cast<size_t>(index)];
}

std::optional<int32_t> CursorImageTable::Find(const CursorImage& image) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i] == image) return static_cast<int32_t>(i);
  }
  return std::nullopt;
}

void CursorImageTable::Reserve(size_t needed) {
  size_t capacity = entries_.capacity();
  while (capacity < needed) capacity += CURSOR_ENTRIES_STEP;
  entries_.reserve(capacity);
}

int32_t CursorImageTable::Append(const CursorImage& image) {
  if (count() >= MAX_CURSOR_IMAGES) {
    const int32_t index = next_replaced_;
    entries_[static_cast<size_t>(index)] = image;
    // With 4096 entries the first full Append replaces index 0, then 1, and so on, wrapping back
    // to 0 after 4095.
    next_replaced_ = (next_replaced_ + 1) % MAX_CURSOR_IMAGES;
    return index;
  }
  Reserve(entries_.size() + 1);
  entries_.push_back(image);
  return count() - 1;
}

bool CursorImageTable::Store(int32_t index, const CursorImage& image) {
  if (index < 0 || index >= MAX_CURSOR_IMAGES) return false;
  const size_t needed = static_cast<size_t>(index) + 1;
  if (entries_.size() < needed) {
    Reserve(needed);
    // The gap is filled with default, all-zero images; for example, Store(5) on an empty table
    // leaves entries 0 to 4 zero.
    entries_.resize(needed);
  }
  entries_[static_cast<size_t>(index)] = image;
  return true;
}

void CursorImageTable::Clear() {
  entries_.clear();
  next_replaced_ = 0;
  // The capacity is shrunk before the initial 51 are reserved again, so a large table's memory is
  // not kept into the next run.
  entries_.shrink_to_fit();
  entries_.reserve(INITIAL_CURSOR_ENTRIES);
}

}  // namespace qs
