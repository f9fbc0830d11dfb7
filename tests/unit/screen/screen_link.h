// A customer's encoder joined to a support side's decoder through the peer message layer but
// without a network: each MSG_SCREEN_UPDATE the one sends is decoded by the other, so a test can
// compare the two pictures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/run_state.h"
#include "core/screen/screen_encoder.h"
#include "core/screen/tile_record.h"
#include "core/session/peer_message.h"
#include "core/session/peer_message_sender.h"
#include "core/viewer/tile_decoder.h"
#include "tests/support/fakes/fake_screen.h"

namespace qs::screen_test {

// The packet layer's place: keeps every whole message sent on channel 0.
class CollectingLink : public PeerSender {
 public:
  bool SendPeerMessage(int channel, std::string_view bytes) override {
    if (channel != PEER_MESSAGE_CHANNEL) return false;
    messages.emplace_back(bytes);
    return true;
  }
  std::vector<Bytes> messages;
};

// What the capture loop does with the encoder's records: one MSG_SCREEN_UPDATE through SendToPeer.
class PeerUpdates : public ScreenUpdateSender {
 public:
  explicit PeerUpdates(PeerMessageSender& peer) : peer_(peer) {}
  bool SendScreenUpdate(std::string_view records) override {
    Bytes message;
    BuildScreenUpdate(message, records);
    return peer_.SendToPeer(message);
  }

 private:
  PeerMessageSender& peer_;
};

// What the decoder showed: tiles and the pointer position of the last one.
struct ShownTiles {
  int tiles_shown = 0;
  int pointer_x = -1;
  int pointer_y = -1;
};

struct RecordSummary {
  int16_t tile_code;
  uint32_t data_length;
  int16_t cache_slot;
};

// The headers of every record in a whole MSG_SCREEN_UPDATE message.
inline std::vector<RecordSummary> Records(std::string_view message) {
  std::vector<RecordSummary> out;
  const std::string_view records = message.substr(PEER_MESSAGE_HEADER_SIZE);
  TileRecordHeader header;
  size_t position = 0;
  while (ReadTileRecordHeader(records.substr(position), header) && header.tile_code != 0) {
    out.push_back({header.tile_code, header.data_length, header.cache_slot});
    position += TILE_RECORD_HEADER_SIZE + header.data_length;
  }
  return out;
}

// Both ends of one screen stream.
class ScreenLink {
 public:
  ScreenLink(int width, int height, int tile_width = TILE_WIDTH, int tile_height = TILE_HEIGHT,
             const SystemColourSet& colours = {}, const ScreenEncoderOptions& options = {})
      : layout(*TileLayout::Make(width, height, tile_width, tile_height)), screen(width, height) {
    screen.SetPointer({17, 23});
    grid.Reset(width, height, tile_width, tile_height);
    image.Reset(width, height);
    Palette palette = BasePalette();
    AdaptPalette(palette, colours);
    encoder = std::make_unique<ScreenEncoder>(layout, palette, grid, image, screen,
                                              screen_updates, customer_run, &screen, options);
    decoder = std::make_unique<TileDecoder>(viewer, support_run);
    decoder->SetScreenFormat(width, height, tile_width, tile_height, colours);
  }

  void MarkAll() { grid.MarkRect(0, 0, layout.screen_width(), layout.screen_height()); }

  // One encoder pass and a flush; every message sent is decoded. Returns the records sent.
  std::vector<RecordSummary> Pass(bool* sent_any = nullptr) {
    const size_t first = sent.messages.size();
    const bool sent_tile = encoder->EncodePass();
    encoder->FlushScreenUpdates();
    if (sent_any) *sent_any = sent_tile;
    std::vector<RecordSummary> records;
    for (size_t i = first; i < sent.messages.size(); ++i) {
      PeerMessageView message(nullptr, 0);
      if (!PeerMessageView::FromWire(sent.messages[i], message) ||
          message.Type() != MSG_SCREEN_UPDATE) {
        ADD_FAILURE() << "not a screen update";
        continue;
      }
      DecodedTile last;
      const int shown = decoder->DecodeScreenUpdate(message, &last);
      window.tiles_shown += shown;
      if (shown > 0) {
        window.pointer_x = last.pointer_x;
        window.pointer_y = last.pointer_y;
      }
      for (const auto& record : Records(sent.messages[i])) records.push_back(record);
    }
    return records;
  }

  // The screen as the support side should see it in 8-bit mode: every pixel reduced.
  PixelImage Reduced() const {
    PixelImage out = screen.pixels;
    const ColourReducer& reducer = encoder->reducer();
    for (int y = 0; y < out.height(); ++y) {
      for (int x = 0; x < out.width(); ++x) out.At(x, y) = reducer.table()[reducer.Reduce(out.At(x, y))];
    }
    return out;
  }
  PixelImage HighColour() const {
    PixelImage out = screen.pixels;
    for (int y = 0; y < out.height(); ++y) {
      for (int x = 0; x < out.width(); ++x) out.At(x, y) = PixelFrom16(PixelTo16(out.At(x, y)));
    }
    return out;
  }

  const TileLayout layout;
  RunState customer_run;
  RunState support_run;
  TileGrid grid;
  CaptureImage image;
  test::FakeScreen screen;
  CollectingLink sent;
  PeerMessageSender peer{sent, customer_run};
  PeerUpdates screen_updates{peer};
  ShownTiles window;
  ViewerImage viewer;
  std::unique_ptr<ScreenEncoder> encoder;
  std::unique_ptr<TileDecoder> decoder;
};

// A desktop-like picture: a background, windows with title bars, text-like speckle and a
// gradient; `seed` moves and recolours the windows.
inline void PaintDesktop(PixelImage& image, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.At(x, y) = PixelRgb(58, 110, 165);
  }
  for (int w = 0; w < 4; ++w) {
    const int left = static_cast<int>(next() % (image.width() / 2 + 1));
    const int top = static_cast<int>(next() % (image.height() / 2 + 1));
    const int right = std::min(image.width(), left + 40 + static_cast<int>(next() % 300));
    const int bottom = std::min(image.height(), top + 30 + static_cast<int>(next() % 200));
    const uint32_t title = PixelRgb(static_cast<uint8_t>(next()), 36, 106);
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        uint32_t pixel = PixelRgb(236, 233, 216);
        if (y < top + 18) {
          pixel = y == top ? PixelRgb(255, 255, 255) : title;
        } else if ((y - top) % 14 < 9 && (next() & 7) == 0) {
          pixel = PixelRgb(0, 0, 0);  // text
        } else if (x - left < 24) {
          pixel = PixelRgb(static_cast<uint8_t>((y * 255) / image.height()), 128,
                           static_cast<uint8_t>((x * 7) & 255));  // gradient
        }
        image.At(x, y) = pixel;
      }
    }
  }
}

}  // namespace qs::screen_test
