// MSG_SCREEN_UPDATE bodies as a peer may send them, through the support side's decoder on a
// 300 x 200 screen of 184 x 184 tiles (the geometry of the seed corpus, which the encoder made).
// Sanitizers catch any read or write outside the decoder's buffers; the picture must keep its
// size whatever arrives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/run_state.h"
#include "core/session/peer_message.h"
#include "core/viewer/tile_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qs::RunState run;
  qs::ViewerImage image(300, 200);
  qs::TileDecoder decoder(image, run);
  if (!decoder.SetScreenFormat(300, 200, 184, 184, {})) std::abort();
  std::string message(4, '\0');  // from the Type field on, as the dispatcher sees it
  qs::StoreI32(message.data(), qs::MSG_SCREEN_UPDATE);
  message.append(reinterpret_cast<const char*>(data), size);
  decoder.DecodeScreenUpdate(qs::PeerMessageView(message));
  const qs::PixelImage shown = image.Snapshot();
  if (shown.width() != 300 || shown.height() != 200) std::abort();
  return 0;
}
