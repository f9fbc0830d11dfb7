// Encoder and decoder together: what the support side shows must equal the customer's screen
// reduced to the palette (or to 16 bits in high colour), pixel for pixel.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "core/codec/compression.h"
#include "screen_link.h"

namespace qs {
namespace {

using screen_test::PaintDesktop;
using screen_test::RecordSummary;
using screen_test::ScreenLink;

void PaintNoise(PixelImage& image, const TileRect& rect, uint32_t seed) {
  std::mt19937 random(seed);
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) image.At(x, y) = random() & 0xFFFFFF;
  }
}

void PaintRect(PixelImage& image, const TileRect& rect, uint32_t colour) {
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) image.At(x, y) = colour;
  }
}

// The compressed data of the record for `tile_code` in a whole MSG_SCREEN_UPDATE message.
Bytes RecordData(std::string_view message, int tile_code) {
  const std::string_view records = message.substr(PEER_MESSAGE_HEADER_SIZE);
  TileRecordHeader header;
  size_t position = 0;
  while (ReadTileRecordHeader(records.substr(position), header) && header.tile_code != 0) {
    if (header.tile_code == tile_code) {
      return Bytes(records.substr(position + TILE_RECORD_HEADER_SIZE, header.data_length));
    }
    position += TILE_RECORD_HEADER_SIZE + header.data_length;
  }
  return {};
}

TEST(ScreenRoundTrip, FirstPictureArrivesWholeOnAnyScreenSize) {
  struct Case {
    int width, height, tile_width, tile_height;
  };
  for (const Case& c : {Case{401, 203, 184, 184}, Case{184, 184, 184, 184}, Case{1, 1, 184, 184},
                        Case{190, 370, 184, 184}, Case{37, 29, 8, 4}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    ScreenLink link(c.width, c.height, c.tile_width, c.tile_height);
    PaintDesktop(link.screen.pixels, 1);
    link.MarkAll();
    bool sent = false;
    const auto records = link.Pass(&sent);
    EXPECT_TRUE(sent);
    ASSERT_EQ(static_cast<int>(records.size()), link.layout.TileCount());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].tile_code, static_cast<int>(i) + 1);  // delta to a zero tile
    }
    EXPECT_EQ(link.viewer.Snapshot().pixels(), link.Reduced().pixels());
    EXPECT_EQ(link.grid.DirtyTiles(), 0);
    EXPECT_EQ(link.grid.PendingRefinement(), link.layout.TileCount());
    EXPECT_EQ(link.window.pointer_x, 17);
    EXPECT_EQ(link.window.pointer_y, 23);
    EXPECT_EQ(link.decoder->problems(), 0u);
  }
}

TEST(ScreenRoundTrip, TileBytesAreBottomRowFirstWithZeroOffScreen) {
  ScreenLink link(190, 190);  // the right and bottom tiles have 6 pixels on screen
  PaintRect(link.screen.pixels, {0, 0, 190, 190}, PixelRgb(255, 255, 255));
  link.screen.pixels.At(184, 184) = PixelRgb(0, 0, 0);  // top-left pixel of tile 4
  link.MarkAll();
  link.Pass();
  Bytes tile;
  ASSERT_TRUE(DecompressBuffer(RecordData(link.sent.messages.at(0), 4), tile, 184 * 184));
  ASSERT_EQ(tile.size(), 184u * 184u);
  const uint8_t white = 215;
  for (int row = 0; row < 184; ++row) {  // tile row 0 is the bottom row
    for (int column = 0; column < 184; ++column) {
      const bool on_screen = row >= 178 && column < 6;
      const uint8_t expected = (row == 183 && column == 0) ? 0 : on_screen ? white : 0;
      ASSERT_EQ(static_cast<uint8_t>(tile[row * 184 + column]), expected) << row << "," << column;
    }
  }
}

TEST(ScreenRoundTrip, ChangesTravelAsDeltaOrWholeTileWhicheverIsSmaller) {
  ScreenLink link(368, 184);
  PaintNoise(link.screen.pixels, {0, 0, 368, 184}, 3);
  link.MarkAll();
  link.Pass();

  link.screen.pixels.At(10, 10) = PixelRgb(255, 0, 0);  // small edit: a delta
  link.grid.MarkRect(10, 10, 11, 11);
  auto records = link.Pass();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tile_code, 1);
  EXPECT_EQ(link.viewer.Snapshot().pixels(), link.Reduced().pixels());

  PaintRect(link.screen.pixels, {184, 0, 184, 184}, PixelRgb(0, 0, 255));  // noise gone: whole
  link.grid.MarkRect(184, 0, 368, 184);
  records = link.Pass();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tile_code, -2);
  EXPECT_EQ(link.viewer.Snapshot().pixels(), link.Reduced().pixels());
}

// The encoder compresses only the form a count predicts smaller; the exact choice compresses
// both. Either way every picture arrives exactly, and the exact choice is never larger.
TEST(ScreenRoundTrip, PredictedAndExactChoicesBothArriveExactly) {
  ScreenEncoderOptions exact_options;
  exact_options.exact_choice = true;
  ScreenLink predicted(552, 368);
  ScreenLink exact(552, 368, TILE_WIDTH, TILE_HEIGHT, {}, exact_options);
  const std::vector<std::pair<const char*, std::function<void(PixelImage&)>>> steps = {
      {"first picture", [](PixelImage& p) { PaintDesktop(p, 1); }},
      {"one pixel", [](PixelImage& p) { p.At(200, 100) = PixelRgb(255, 0, 0); }},
      {"other windows", [](PixelImage& p) { PaintDesktop(p, 2); }},
      {"scrolled", [](PixelImage& p) {
         for (int y = 0; y + 7 < p.height(); ++y) {
           for (int x = 0; x < p.width(); ++x) p.At(x, y) = p.At(x, y + 7);
         }
       }},
      {"noise", [](PixelImage& p) { PaintNoise(p, {100, 50, 300, 250}, 9); }},
      {"noise recoloured", [](PixelImage& p) {
         for (int y = 50; y < 300; ++y) {
           for (int x = 100; x < 400; ++x) p.At(x, y) ^= 0x800000;
         }
       }},
      {"one colour", [](PixelImage& p) { PaintRect(p, {0, 0, 552, 368}, PixelRgb(0, 0, 255)); }},
      {"after one colour", [](PixelImage& p) { PaintDesktop(p, 3); }},
  };
  for (const auto& [name, paint] : steps) {
    SCOPED_TRACE(name);
    size_t bytes[2] = {0, 0};
    int index = 0;
    for (ScreenLink* link : {&predicted, &exact}) {
      paint(link->screen.pixels);
      link->MarkAll();
      for (const RecordSummary& record : link->Pass()) bytes[index] += record.data_length;
      EXPECT_EQ(link->viewer.Snapshot().pixels(), link->Reduced().pixels());
      EXPECT_EQ(link->decoder->problems(), 0u);
      ++index;
    }
    EXPECT_LE(bytes[1], bytes[0]);
  }
}

TEST(ScreenRoundTrip, DirtyTileWhosePaletteContentDidNotChangeIsNotSent) {
  ScreenLink link(400, 300);
  PaintDesktop(link.screen.pixels, 2);
  link.MarkAll();
  link.Pass();
  link.screen.pixels.At(5, 5) ^= 0x010101;  // lost in the palette reduction
  link.MarkAll();
  bool sent = true;
  EXPECT_TRUE(link.Pass(&sent).empty());
  EXPECT_FALSE(sent);
  EXPECT_EQ(link.grid.State(0, 0), TILE_SENT_LOW);
  EXPECT_EQ(link.grid.DirtyTiles(), 0);
  EXPECT_EQ(link.grid.PendingRefinement(), 6);
}

TEST(ScreenRoundTrip, HighColourRefinesEveryPaletteTileThenSendsDeltas) {
  ScreenLink link(401, 203);
  PaintDesktop(link.screen.pixels, 4);
  link.MarkAll();
  link.Pass();

  link.customer_run.gHiColor = true;
  auto records = link.Pass();
  ASSERT_EQ(static_cast<int>(records.size()), link.layout.TileCount());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].tile_code, -(static_cast<int>(i) + 1 + 2500));
  }
  EXPECT_EQ(link.viewer.Snapshot().pixels(), link.HighColour().pixels());
  EXPECT_EQ(link.grid.PendingRefinement(), 0);
  EXPECT_EQ(link.grid.State(2, 1), TILE_CLEAN);
  EXPECT_TRUE(link.Pass().empty());

  PaintNoise(link.screen.pixels, {360, 190, 20, 13}, 5);  // across tiles 5 and 6
  link.grid.MarkRect(360, 190, 380, 203);
  records = link.Pass();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].tile_code, -2505);
  EXPECT_EQ(link.viewer.Snapshot().pixels(), link.HighColour().pixels());

  link.customer_run.gHiColor = false;  // back to the palette: deltas to the last 8-bit tiles
  PaintDesktop(link.screen.pixels, 5);
  link.MarkAll();
  link.Pass();
  EXPECT_EQ(link.viewer.Snapshot().pixels(), link.Reduced().pixels());
  EXPECT_EQ(link.decoder->problems(), 0u);
}

// The screen goes back to what was last sent in 16 bits while palette tiles went out between:
// the 16-bit delta is zero, but the support side shows the palette version until it is resent.
TEST(ScreenRoundTrip, HighColourReturnsAfterPaletteTilesOfTheSamePicture) {
  ScreenLink link(184, 184);
  PaintDesktop(link.screen.pixels, 1);
  const PixelImage first = link.screen.pixels;
  link.customer_run.gHiColor = true;
  link.MarkAll();
  link.Pass();
  link.customer_run.gHiColor = false;
  PaintDesktop(link.screen.pixels, 2);
  link.MarkAll();
  link.Pass();
  link.screen.pixels = first;
  link.MarkAll();
  link.Pass();
  EXPECT_EQ(link.viewer.Snapshot().pixels(), link.Reduced().pixels());
  link.customer_run.gHiColor = true;
  const auto records = link.Pass();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tile_code, -2501);
  EXPECT_EQ(link.viewer.Snapshot().pixels(), link.HighColour().pixels());
  EXPECT_TRUE(link.Pass().empty());
}

// The mirror case: high colour goes off while the support side shows a 16-bit tile of another
// picture, and the screen returns to the one last sent with the palette.
TEST(ScreenRoundTrip, PaletteReturnsAfterHighColourTilesOfAnotherPicture) {
  ScreenLink link(184, 184);
  PaintDesktop(link.screen.pixels, 1);
  const PixelImage first = link.screen.pixels;
  link.MarkAll();
  link.Pass();
  link.customer_run.gHiColor = true;
  PaintDesktop(link.screen.pixels, 2);
  link.MarkAll();
  link.Pass();
  EXPECT_EQ(link.viewer.Snapshot().pixels(), link.HighColour().pixels());
  link.customer_run.gHiColor = false;
  link.screen.pixels = first;
  link.MarkAll();
  const auto records = link.Pass();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tile_code, 1);  // a zero delta to the 8-bit tile held
  EXPECT_EQ(link.viewer.Snapshot().pixels(), link.Reduced().pixels());
  link.MarkAll();
  EXPECT_TRUE(link.Pass().empty());
}

TEST(ScreenRoundTrip, RepeatedPayloadsTravelAsCacheReferences) {
  ScreenLink link(368, 184);
  PaintRect(link.screen.pixels, {0, 0, 368, 184}, PixelRgb(255, 255, 255));
  link.MarkAll();
  auto records = link.Pass();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].data_length > 0, true);
  EXPECT_EQ(records[1].data_length, 0u);  // the same payload as tile 1: a 12-byte reference
  EXPECT_EQ(records[1].cache_slot, records[0].cache_slot);
  // Length, Type, the two records and the end marker.
  EXPECT_EQ(link.sent.messages.back().size(), 8 + 12 + records[0].data_length + 12 + 4);

  // A blinking caret: on, off, on, off. From the second blink on, its deltas are references.
  std::vector<RecordSummary> blinks;
  for (int blink = 0; blink < 4; ++blink) {
    PaintRect(link.screen.pixels, {50, 50, 2, 16}, blink % 2 ? PixelRgb(255, 255, 255) : 0);
    link.grid.MarkRect(50, 50, 52, 66);
    records = link.Pass();
    ASSERT_EQ(records.size(), 1u);
    blinks.push_back(records[0]);
    EXPECT_EQ(link.viewer.Snapshot().pixels(), link.Reduced().pixels());
  }
  EXPECT_GT(blinks[0].data_length, 0u);
  for (int blink : {2, 3}) {
    EXPECT_EQ(blinks[blink].data_length, 0u);
    EXPECT_EQ(blinks[blink].cache_slot, blinks[blink - 2].cache_slot);
  }
}

TEST(ScreenRoundTrip, CachesStayInStepAcrossEviction) {
  ScreenLink link(8, 8, 8, 8);
  auto frame = [&](uint32_t seed) {
    PaintNoise(link.screen.pixels, {0, 0, 8, 8}, seed);
    link.MarkAll();
    return link.Pass();
  };
  for (uint32_t seed = 0; seed < RECORD_CACHE_FULL; ++seed) ASSERT_EQ(frame(seed).size(), 1u);
  EXPECT_EQ(link.encoder->cache().used(), 1000);
  const auto evicting = frame(5000);  // the miss that finds 1000 slots in use
  EXPECT_EQ(evicting.at(0).cache_slot, 200);
  EXPECT_EQ(link.encoder->cache().used(), 800);
  // Toggle between two pictures: references to slots written after the eviction.
  int references = 0;
  for (uint32_t i = 0; i < 6; ++i) {
    const auto records = frame(6000 + i % 2);
    references += records.at(0).data_length == 0;
    ASSERT_EQ(link.viewer.Snapshot().pixels(), link.Reduced().pixels());
  }
  EXPECT_GE(references, 3);  // the same delta again, whichever way it was chosen
  EXPECT_EQ(link.decoder->problems(), 0u);
}

TEST(ScreenRoundTrip, BannerCoversTheCustomerBarInTopRowCaptures) {
  ScreenLink link(400, 300);
  const ScreenRect bar{100, 0, 300, 30};
  link.screen.SetBar(bar);
  PaintRect(link.screen.pixels, {0, 0, 400, 300}, PixelRgb(0, 0, 0));
  PaintRect(link.screen.pixels, {100, 0, 200, 30}, PixelRgb(0, 255, 0));  // the bar itself
  link.MarkAll();
  link.Pass();
  EXPECT_EQ(link.screen.banners_painted.load(), 3);  // once per top-row tile
  const PixelImage shown = link.viewer.Snapshot();
  const uint32_t banner = link.encoder->reducer().table()[link.encoder->reducer().Reduce(
      PixelRgb(200, 20, 20))];
  EXPECT_EQ(shown.At(100, 0), banner);
  EXPECT_EQ(shown.At(299, 23), banner);
  EXPECT_EQ(shown.At(150, 24), PixelRgb(0, 255, 0));  // the fill sits 6 pixels above the bar
  EXPECT_EQ(PlanBanner(bar).text_box, bar);

  link.grid.MarkRect(0, 200, 10, 210);
  link.Pass();
  EXPECT_EQ(link.screen.banners_painted.load(), 3);
}

TEST(ScreenRoundTrip, RecordsAreBatchedPastEightThousandBytes) {
  ScreenLink link(920, 552);
  PaintDesktop(link.screen.pixels, 9);
  link.MarkAll();
  link.encoder->EncodePass();
  for (const Bytes& message : link.sent.messages) EXPECT_GT(message.size(), 8000u);
  link.encoder->FlushScreenUpdates();
  EXPECT_EQ(link.encoder->buffered(), 0u);
  size_t records = 0;
  for (const Bytes& message : link.sent.messages) records += screen_test::Records(message).size();
  EXPECT_EQ(records, 15u);
  EXPECT_LT(link.sent.messages.size(), records);
}

TEST(ScreenRoundTrip, ARecordThatWouldOverflowTheBufferSendsTheBufferedOnesFirst) {
  ScreenLink link(184, 184);
  auto record = [](uint32_t data_length, char fill) {
    Bytes bytes(TILE_RECORD_HEADER_SIZE + data_length, fill);
    TileRecordHeader header;
    header.tile_code = 1;
    header.data_length = data_length;
    WriteTileRecordHeader(header, bytes.data());
    return bytes;
  };
  Bytes small = record(5000, 'a');
  Bytes large = record(1'996'000, 'b');
  EXPECT_TRUE(link.encoder->AppendTileRecord(small, false));
  EXPECT_TRUE(link.sent.messages.empty());
  EXPECT_TRUE(link.encoder->AppendTileRecord(large, false));
  ASSERT_EQ(link.sent.messages.size(), 2u);
  EXPECT_EQ(link.sent.messages[0].size(), 8 + 5012u + 4);
  EXPECT_EQ(link.sent.messages[1].size(), 8 + 1'996'012u + 4);
}

TEST(ScreenRoundTrip, TilesBeyondFourHundredAreNotSent) {
  ScreenLink link(100, 100, 4, 1);  // 25 x 100 tiles
  PaintDesktop(link.screen.pixels, 6);
  link.MarkAll();
  const auto records = link.Pass();
  ASSERT_EQ(records.size(), 400u);
  EXPECT_EQ(records.back().tile_code, 400);
  EXPECT_EQ(link.decoder->problems(), 0u);
}

}  // namespace
}  // namespace qs
