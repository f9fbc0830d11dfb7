// RecordCache: the payloads of recent tile records, kept in step at both ends so that a payload
// sent before travels as a 12-byte reference. The encoder chooses slots (Place); the decoder
// stores each payload under the slot the record names (StoreAt) and never evicts on its own.
// Not thread-safe: each side's cache is used by one thread (capture, or receive/playback), and
// is emptied at the end of every role run.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/byte_order.h"

namespace qs {

constexpr int RECORD_CACHE_SLOTS = 1001;     // slots 0 to 1000
constexpr int RECORD_CACHE_FULL = 1000;      // a miss that finds this many in use evicts
constexpr int RECORD_CACHE_EVICTIONS = 201;  // slots freed at once

class RecordCache {
 public:
  struct Slot {
    bool in_use = false;
    uint64_t use_stamp = 0;
    uint32_t hits = 0;
    uint32_t checksum = 0;
    Bytes payload;  // its size is the slot's Length
  };
  struct Placement {
    int slot;
    bool hit;  // the payload was already held: send a reference
  };

  RecordCache() : slots_(RECORD_CACHE_SLOTS) {}

  static bool ValidSlot(int slot) { return slot >= 0 && slot < RECORD_CACHE_SLOTS; }
  // 32-bit wrapping sum of the payload as little-endian words, a last short word zero-padded.
  static uint32_t Checksum(std::string_view payload);

  // Encoder side: a slot holding an equal payload (a hit), or a new slot for it. When 1000
  // slots are in use, the 201 least recently used (by the low 32 bits of their stamps, equal
  // stamps by slot number) are freed and the last of them is taken.
  Placement Place(std::string_view payload);

  // Decoder side: keeps the payload under `slot` (which must be valid).
  void StoreAt(int slot, std::string_view payload);
  // The slot's payload, or nothing when the slot is invalid or empty.
  const Bytes* Fetch(int slot) const;

  void Clear();
  const Slot& slot(int index) const { return slots_[index]; }
  int high_water() const { return high_water_; }
  int used() const { return used_; }
  uint64_t clock() const { return clock_; }

 private:
  int Evict();
  void Occupy(int index, uint32_t checksum, std::string_view payload);

  std::vector<Slot> slots_;
  int high_water_ = 0;  // one more than the highest slot ever used
  int used_ = 0;
  uint64_t clock_ = 0;  // counts stored entries
};

}  // namespace qs
