// The decoder against what a broken or hostile peer can send: it must never read or write
// outside its buffers, must report, and must keep the picture it has where a record is unusable.
#include "core/viewer/tile_decoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/codec/compression.h"
#include "screen_link.h"

namespace qs {
namespace {

using screen_test::PaintDesktop;
using screen_test::ScreenLink;

// Builds one tile record: a TILE_RECORD_HEADER_SIZE header written by WriteTileRecordHeader, then
// `data`. A negative data_length declares data.size(); an explicit one lets a case declare a
// length that disagrees with the bytes appended, e.g. 0xFFFFFFF0 over a short payload. Codes and
// slots are cast to int16_t, so -32768 and 32767 are the extremes a record can carry.
Bytes Record(int tile_code, int cache_slot, std::string_view data, int64_t data_length = -1) {
  Bytes record(TILE_RECORD_HEADER_SIZE, '\0');
  TileRecordHeader header;
  header.tile_code = static_cast<int16_t>(tile_code);
  header.data_length = static_cast<uint32_t>(data_length < 0 ? data.size() : data_length);
  header.cache_slot = static_cast<int16_t>(cache_slot);
  WriteTileRecordHeader(header, record.data());
  return record + Bytes(data);
}

Bytes Compressed(const Bytes& raw) {
  Bytes out;
  // A failed compression fails the running test here but still returns whatever `out` holds.
  EXPECT_TRUE(CompressBuffer(raw, out));
  return out;
}

// Appended after the records of most cases; the case without it shows a record still decodes when
// it is missing.
const Bytes kEnd(SCREEN_UPDATE_END_SIZE, '\0');

// Decodes a MSG_SCREEN_UPDATE whose body (from offset 8) is exactly `body`.
void DecodeBody(TileDecoder& decoder, const Bytes& body) {
  // Only the type field is built; the body is appended directly after it.
  Bytes from_type(4, '\0');
  StoreI32(from_type.data(), MSG_SCREEN_UPDATE);  // Type
  from_type += body;
  decoder.DecodeScreenUpdate(PeerMessageView(from_type));
}

TEST(TileDecoder, MalformedRecordsAreReportedAndNeverWriteOutside) {
  const Bytes tile(184 * 184, '\x07');
  // One whole tile of a single byte value, so a correct decode changes the pictured tile.
  const Bytes good_data = Compressed(tile);
  Bytes too_long = good_data;
  // The first four bytes of the compressed stream are overwritten to declare another length: one
  // byte more than a tile, 0xFFFFFFFF, or (for not_zlib) the original length over 40 bytes that
  // are not a zlib stream.
  StoreU32(too_long.data(), 184 * 184 + 1);
  Bytes negative_length = good_data;
  StoreU32(negative_length.data(), 0xFFFFFFFF);
  Bytes not_zlib = good_data.substr(0, 4) + Bytes(40, 'x');

  struct Case {
    const char* name;
    Bytes body;
    // Whether the viewer's pixels differ afterwards; problems() must rise in every case either
    // way.
    bool picture_changes;
  };
  const std::vector<Case> cases = {
      {"empty body", "", false},
      {"one byte", "\x01", false},
      {"header cut short", Record(-1, -1, good_data).substr(0, 8), false},
      {"data beyond the message", Record(-1, -1, good_data).substr(0, 40), false},
      {"data length near 4 GiB", Record(-1, -1, good_data, 0xFFFFFFF0u) + kEnd, false},
      {"tile beyond the screen", Record(-7, -1, good_data) + kEnd, false},
      {"tile between 400 and 2500", Record(2000, -1, good_data) + kEnd, false},
      {"16-bit tile beyond the screen", Record(-2507, -1, good_data) + kEnd, false},
      {"lowest tile code", Record(-32768, -1, good_data) + kEnd, false},
      {"highest tile code", Record(32767, -1, good_data) + kEnd, false},
      {"reference to slot 1001", Record(-1, 1001, "") + kEnd, false},
      {"reference to slot -2", Record(-1, -2, "") + kEnd, false},
      {"reference to an empty slot", Record(-1, 500, "") + kEnd, false},
      {"no data, no slot", Record(-1, -1, "") + kEnd, false},
      {"not zlib data", Record(-1, 3, not_zlib) + kEnd, false},
      {"declared length above a tile", Record(-1, 3, too_long) + kEnd, false},
      {"negative declared length", Record(-1, 3, negative_length) + kEnd, false},
      {"16-bit declared length above a tile", Record(-2501, 3, Compressed(Bytes(2 * 184 * 184 + 2, '\x01'))) + kEnd, false},
      // Data that comes with a bad slot number still decodes; only the cache is skipped.
      {"data with slot 1001", Record(-1, 1001, good_data) + kEnd, true},
      {"short whole tile", Record(-1, 3, Compressed(Bytes(100, '\x05'))) + kEnd, true},
      {"odd 16-bit length", Record(-2501, 4, Compressed(Bytes(3, '\x11'))) + kEnd, true},
      {"valid record without the end marker", Record(-1, 3, good_data), true},
  };
  for (const Case& c : cases) {
    // A fresh link per case, painted, fully marked and passed once, so the viewer holds a whole
    // picture that the malformed body can only keep or change.
    ScreenLink link(401, 203);
    PaintDesktop(link.screen.pixels, 1);
    link.MarkAll();
    link.Pass();
    const PixelImage before = link.viewer.Snapshot();
    DecodeBody(*link.decoder, c.body);
    // Includes the four cases that still draw: the bad slot only skips the cache, short data is
    // padded, and a missing end marker is reported after the record decodes.
    EXPECT_GT(link.decoder->problems(), 0u) << c.name;
    EXPECT_EQ(link.viewer.Snapshot().pixels() != before.pixels(), c.picture_changes) << c.name;
  }
}

// No tile compresses to more than the bound of its bytes; a longer payload is refused before it
// reaches the cache, so a peer cannot hold up to a whole message in each of 1001 slots.
TEST(TileDecoder, PayloadsLongerThanATileCompressesToAreNeitherCachedNorShown) {
  const Bytes low_data = Compressed(Bytes(184 * 184, '\x07'));
  const Bytes high_data = Compressed(Bytes(2 * 184 * 184, '\x07'));
  // The refusal limit for each record kind: the bound for one tile's bytes, or for twice that for
  // the -2501 records, whose tile is 2 * 184 * 184 bytes.
  const size_t low_bound = CompressedSizeBound(184 * 184);
  const size_t high_bound = CompressedSizeBound(2 * 184 * 184);
  // Appends 'x' after the compressed stream up to `length`; `length` must not be below
  // data.size().
  auto padded = [](const Bytes& data, size_t length) { return data + Bytes(length - data.size(), 'x'); };
  struct Case {
    int tile_code;
    Bytes data;
    bool kept;
  };
  // Exactly the bound is kept and one byte over is refused; the delta to tile 2 is held to the low
  // bound, so high_bound is already too long for it.
  for (const Case& c : {Case{-1, padded(low_data, low_bound), true},
                        Case{-1, padded(low_data, low_bound + 1), false},
                        Case{2, padded(low_data, high_bound), false},
                        Case{-2501, padded(high_data, high_bound), true},
                        Case{-2501, padded(high_data, high_bound + 1), false}}) {
    SCOPED_TRACE(testing::Message() << c.tile_code << " " << c.data.size());
    ScreenLink link(401, 203);
    PaintDesktop(link.screen.pixels, 1);
    link.MarkAll();
    link.Pass();
    const PixelImage before = link.viewer.Snapshot();
    const uint32_t problems = link.decoder->problems();
    DecodeBody(*link.decoder, Record(c.tile_code, 7, c.data) + kEnd);
    // Kept means slot 7 holds a non-empty entry, the picture changed and no problem was counted;
    // refused means the opposite on all three.
    EXPECT_EQ(link.decoder->cache().Fetch(7) != nullptr && !link.decoder->cache().Fetch(7)->empty(),
              c.kept);
    EXPECT_EQ(link.viewer.Snapshot().pixels() != before.pixels(), c.kept);
    EXPECT_EQ(link.decoder->problems() > problems, !c.kept);
  }
}

TEST(TileDecoder, ShortTilesCountTheirMissingBytesAsZero) {
  ScreenLink link(401, 203);
  PaintDesktop(link.screen.pixels, 1);
  link.MarkAll();
  link.Pass();
  const TileColourTable& table = link.decoder->colour_table();
  // Whole tile 1 of 100 bytes: the start of its bottom row, then zero.
  DecodeBody(*link.decoder, Record(-1, 3, Compressed(Bytes(100, '\x05'))) + kEnd);
  PixelImage shown = link.viewer.Snapshot();
  EXPECT_EQ(shown.At(99, 183), table[5]);
  EXPECT_EQ(shown.At(100, 183), table[0]);
  EXPECT_EQ(shown.At(0, 0), table[0]);
  // A short delta to tile 2 changes only the bytes it has.
  const PixelImage before = shown;
  // The single zero byte leaves its pixel as it was and the missing bytes count as zero, so
  // nothing changes.
  DecodeBody(*link.decoder, Record(2, 4, Compressed(Bytes(1, '\x00'))) + kEnd);
  EXPECT_EQ(link.viewer.Snapshot().pixels(), before.pixels());
  // One problem for each of the two short records; the setup pass added none.
  EXPECT_EQ(link.decoder->problems(), 2u);
}

TEST(TileDecoder, RefusesScreenFormatsOutsideTheBounds) {
  ScreenLink link(401, 203);
  struct Case {
    int width, height, tile_width, tile_height;
  };
  // Refused: sides of zero or below, a width above the side limit, a 10000 x 10000 area, and tile
  // sides 0, 186, 1024, -184, 356 and 353, although 184 and 352 are accepted.
  for (const Case& c : {Case{0, 100, 184, 184}, Case{100, -1, 184, 184}, Case{16385, 10, 184, 184},
                        Case{10000, 10000, 184, 184}, Case{100, 100, 0, 184},
                        Case{100, 100, 186, 184}, Case{100, 100, 184, 0},
                        Case{100, 100, 1024, 184}, Case{100, 100, 184, -184},
                        Case{100, 100, 356, 184}, Case{100, 100, 184, 353}}) {
    EXPECT_FALSE(link.decoder->SetScreenFormat(c.width, c.height, c.tile_width, c.tile_height, {}))
        << c.width << "x" << c.height << " " << c.tile_width << "x" << c.tile_height;
  }
  // Every refusal leaves the previous 401-wide layout and viewer in place, and the next pass still
  // reproduces the reduced picture.
  EXPECT_EQ(link.decoder->layout().screen_width(), 401);
  EXPECT_EQ(link.viewer.Snapshot().width(), 401);
  PaintDesktop(link.screen.pixels, 1);
  link.MarkAll();
  link.Pass();
  EXPECT_EQ(link.viewer.Snapshot().pixels(), link.Reduced().pixels());
  // The largest tiles a customer chooses (for the largest screens) stay accepted.
  EXPECT_TRUE(link.decoder->SetScreenFormat(16384, 2441, 352, 352, {}));
}

TEST(TileDecoder, DecodesIntoTheDefaultGeometryBeforeAScreenFormat) {
  RunState run;
  ViewerImage viewer;
  TileDecoder decoder(viewer, run);
  // No SetScreenFormat has been called, so the record decodes into the 1280-wide default layout
  // without a problem.
  DecodeBody(decoder, Record(-42, 0, Compressed(Bytes(184 * 184, '\x05'))) + kEnd);
  const PixelImage shown = viewer.Snapshot();
  EXPECT_EQ(shown.width(), 1280);
  EXPECT_EQ(shown.At(1279, 1023), decoder.colour_table()[5]);  // tile 42: the bottom-right one
  EXPECT_EQ(decoder.problems(), 0u);
  // TakeDirty reports the change once and clears it.
  EXPECT_TRUE(viewer.TakeDirty());
  EXPECT_FALSE(viewer.TakeDirty());
}

TEST(TileDecoder, DropsRecordsWhileTheRoleIsLeftAndWhenThePictureIsClosed) {
  ScreenLink link(401, 203);
  PaintDesktop(link.screen.pixels, 1);
  link.MarkAll();
  // A pass while a switch is requested shows no tile and leaves the viewer blank.
  link.support_run.gSwitchRequested = true;
  link.Pass();
  EXPECT_EQ(link.window.tiles_shown, 0);
  EXPECT_EQ(link.viewer.Snapshot().pixels(), PixelImage(401, 203).pixels());

  link.support_run.gSwitchRequested = false;
  // Once the viewer is closed a valid record is dropped and counted as a single problem.
  link.viewer.Close();
  DecodeBody(*link.decoder, Record(-1, 0, Compressed(Bytes(184 * 184, '\x05'))) + kEnd);
  EXPECT_EQ(link.window.tiles_shown, 0);
  EXPECT_EQ(link.decoder->problems(), 1u);
}

}  // namespace
}  // namespace qs
