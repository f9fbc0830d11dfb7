// A support side's screen stream as a peer may send it: screen formats (any geometry, tile size
// and system colours) and screen updates in any order, through the decoder. The input is a run
// of messages, each a 4-byte little-endian length and that many bytes from the Type field on.
// Sanitizers catch any read or write outside the decoder's buffers; the picture always has the
// size of the format in force, and a refused format leaves the one before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/byte_order.h"
#include "core/base/run_state.h"
#include "core/session/peer_message.h"
#include "core/viewer/tile_decoder.h"

namespace {

qs::SystemColourSet ColoursOf(const qs::ScreenFormat& format) {
  qs::SystemColourSet colours;
  for (size_t i = 0; i < format.ValidColourCount(); ++i) {
    const uint32_t c = format.SystemColours[i];
    colours.Add({static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                 static_cast<uint8_t>(c >> 16), 0});
  }
  return colours;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qs::RunState run;
  qs::ViewerImage image;
  qs::TileDecoder decoder(image, run);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr size_t kLengthField = 4;
  constexpr int64_t kMaxFuzzedPixels = 2'000'000;
  while (input.size() >= kLengthField) {
    const size_t length = qs::LoadU32(input.data());
    input.remove_prefix(kLengthField);
    const qs::PeerMessageView message(input.substr(0, length));
    input.remove_prefix(length < input.size() ? length : input.size());
    if (message.Type() == qs::MSG_SCREEN_FORMAT) {
      qs::ScreenFormat format;
      if (!qs::ReadScreenFormat(message, format)) continue;
      // Large pictures only cost time here: the decoder's work does not depend on the size.
      if (static_cast<int64_t>(format.ScreenWidth) * format.ScreenHeight > kMaxFuzzedPixels) {
        continue;
      }
      const qs::TileLayout before = decoder.layout();
      const bool taken =
          decoder.SetScreenFormat(format.ScreenWidth, format.ScreenHeight, format.TileWidth,
                                  format.TileHeight, ColoursOf(format));
      if (!taken && !(decoder.layout() == before)) std::abort();
    } else if (message.Type() == qs::MSG_SCREEN_UPDATE) {
      decoder.DecodeScreenUpdate(message);
    }
    const auto hold = image.Lock();
    if (image.pixels().width() != decoder.layout().screen_width() ||
        image.pixels().height() != decoder.layout().screen_height()) {
      std::abort();
    }
  }
  return 0;
}
