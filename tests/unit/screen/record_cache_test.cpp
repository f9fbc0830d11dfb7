/*
 * Tests the record cache from both ends: the encoder side places payloads and gets hit or slot,
 * evicting by use stamp when full, and the decoder side stores and fetches by slot.
 */
#include "core/screen/record_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace qs {
namespace {

std::string Payload(int i) { return "payload " + std::to_string(i); }

void Fill(RecordCache& cache, int count) {
  // Into an empty cache the i-th distinct payload must land in slot i.
  for (int i = 0; i < count; ++i) ASSERT_EQ(cache.Place(Payload(i)).slot, i);
}

TEST(RecordCache, HitsFindTheSlotAndMissesTakeTheLowestFree) {
  RecordCache cache;
  EXPECT_FALSE(cache.Place("a").hit);
  EXPECT_FALSE(cache.Place("b").hit);
  const auto again = cache.Place("a");
  EXPECT_TRUE(again.hit);
  EXPECT_EQ(again.slot, 0);
  EXPECT_EQ(cache.slot(0).hits, 2u);
  EXPECT_EQ(cache.slot(0).use_stamp, 2u);  // stored at clock 1, one hit
  EXPECT_EQ(cache.used(), 2);
  EXPECT_EQ(cache.high_water(), 2);
}

TEST(RecordCache, TheMissThatFindsAThousandInUseEvictsTwoHundredAndOne) {
  RecordCache cache;
  Fill(cache, RECORD_CACHE_FULL);
  EXPECT_EQ(cache.used(), 1000);
  const auto placed = cache.Place("new");
  EXPECT_FALSE(placed.hit);
  EXPECT_EQ(placed.slot, 200);  // the most recent of slots 0 to 200
  // 1000 in use, minus 201 evicted, plus the new one, gives 800.
  EXPECT_EQ(cache.used(), 800);
  EXPECT_FALSE(cache.slot(0).in_use);
  EXPECT_FALSE(cache.slot(199).in_use);
  EXPECT_TRUE(cache.slot(201).in_use);
  EXPECT_EQ(cache.Place(Payload(0)).slot, 0);  // evicted: a miss into the lowest free slot
  // Slot 500 kept a high stamp, so it survived the eviction.
  EXPECT_TRUE(cache.Place(Payload(500)).hit);
}

TEST(RecordCache, EqualStampsAreEvictedInSlotOrder) {
  RecordCache cache;
  Fill(cache, RECORD_CACHE_FULL);  // slot i has stamp i + 1
  cache.Place(Payload(199));
  cache.Place(Payload(199));  // slot 199: stamp 202, as slot 201
  // Lowest stamps: slots 0-198 and 200 (200 slots), then 199 before 201.
  EXPECT_EQ(cache.Place("new").slot, 199);
  EXPECT_TRUE(cache.slot(201).in_use);
  EXPECT_FALSE(cache.slot(200).in_use);
}

TEST(RecordCache, DecoderSideStoresAndFetchesBySlot) {
  RecordCache cache;
  cache.StoreAt(1000, "last");
  cache.StoreAt(5, "five");
  // StoreAt writes any slot directly; high_water is one past the highest slot stored.
  EXPECT_EQ(*cache.Fetch(1000), "last");
  EXPECT_EQ(cache.high_water(), 1001);
  cache.StoreAt(5, "other");
  EXPECT_EQ(*cache.Fetch(5), "other");
  // Overwriting slot 5 does not add to the count.
  EXPECT_EQ(cache.used(), 2);
  // Negative, never stored and beyond-high-water slots all fetch nullptr.
  for (int slot : {-1, 4, 1001, 32767}) EXPECT_EQ(cache.Fetch(slot), nullptr) << slot;
}

}  // namespace
}  // namespace qs
