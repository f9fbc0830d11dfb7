/*
 * Keeps tile payloads in 1001 slots, each with a checksum that rules out most mismatches before
 * any bytes are compared. Place looks for an equal payload below the high-water mark and otherwise
 * takes the lowest free slot, or frees a batch of slots first. StoreAt and Fetch serve the
 * decoder, and Clear resets every slot and counter.
 */
#include "core/screen/record_cache.h"

#include <algorithm>
#include <cstring>

namespace qs {

uint32_t RecordCache::Checksum(std::string_view payload) {
  uint32_t sum = 0;
  size_t i = 0;
  // A 5-byte payload adds one whole word, then its last byte padded with three zero bytes.
  for (; i + 4 <= payload.size(); i += 4) sum += LoadU32(payload.data() + i);
  if (i < payload.size()) {
    unsigned char last[4] = {0, 0, 0, 0};
    std::memcpy(last, payload.data() + i, payload.size() - i);
    sum += LoadU32(last);
  }
  return sum;
}

RecordCache::Placement RecordCache::Place(std::string_view payload) {
  const uint32_t sum = Checksum(payload);
  for (int i = 0; i < high_water_; ++i) {
    Slot& slot = slots_[i];
    // The checksum is compared first, so payload bytes are only compared when the sums match.
    if (slot.in_use && slot.checksum == sum && slot.payload == payload) {
      ++slot.hits;
      // A hit adds only one to the slot's stamp; it does not raise it to the clock.
      ++slot.use_stamp;
      return {i, true};
    }
  }
  int index = 0;
  if (used_ >= RECORD_CACHE_FULL) {
    index = Evict();
  } else {
    while (slots_[index].in_use) ++index;
  }
  Occupy(index, sum, payload);
  return {index, false};
}

int RecordCache::Evict() {
  std::vector<int> order;
  order.reserve(used_);
  for (int i = 0; i < high_water_; ++i) {
    if (slots_[i].in_use) order.push_back(i);
  }
  // Only the low 32 bits are compared; the stable sort keeps slot order when stamps are equal.
  std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
    return static_cast<uint32_t>(slots_[a].use_stamp) < static_cast<uint32_t>(slots_[b].use_stamp);
  });
  const size_t count = std::min<size_t>(RECORD_CACHE_EVICTIONS, order.size());
  for (size_t i = 0; i < count; ++i) {
    Slot& slot = slots_[order[i]];
    slot.in_use = false;
    slot.payload = Bytes();
    --used_;
  }
  // The slot freed last is the most recently used of those freed.
  return order[count - 1];
}

void RecordCache::Occupy(int index, uint32_t checksum, std::string_view payload) {
  Slot& slot = slots_[index];
  high_water_ = std::max(high_water_, index + 1);
  // Storing over an occupied slot leaves the count of slots in use unchanged.
  if (!slot.in_use) ++used_;
  slot.in_use = true;
  ++clock_;
  slot.use_stamp = clock_;
  slot.hits = 1;
  slot.checksum = checksum;
  slot.payload.assign(payload);
}

void RecordCache::StoreAt(int slot, std::string_view payload) {
  Occupy(slot, Checksum(payload), payload);
}

const Bytes* RecordCache::Fetch(int slot) const {
  if (!ValidSlot(slot) || !slots_[slot].in_use) return nullptr;
  return &slots_[slot].payload;
}

void RecordCache::Clear() {
  for (Slot& slot : slots_) slot = Slot();
  high_water_ = 0;
  used_ = 0;
  clock_ = 0;
}

}  // namespace qs
