// TileDecoder: the inverse of the screen encoder. It keeps the support side's RecordCache in
// step, decompresses each TileRecord, applies deltas to the tiles it showed last, converts them
// through the same adapted palette and copies them into the ViewerImage.
// Whatever the peer sends, the decoder reads and writes only inside its buffers: a malformed
// record is reported to the transfer log and skipped.
// Threading: all members run on one thread at a time (the receive thread, or the playback
// thread); the ViewerImage is shared with the painter under its lock. One decoder per support
// role run; the image and run state must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/byte_order.h"
#include "core/base/run_state.h"
#include "core/screen/palette.h"
#include "core/screen/previous_tiles.h"
#include "core/screen/record_cache.h"
#include "core/screen/tile_layout.h"
#include "core/screen/tile_record.h"
#include "core/session/peer_message.h"
#include "core/viewer/viewer_image.h"

namespace qs {

// A tile the decoder copied into the ViewerImage, and the customer's pointer position when the
// tile was encoded.
struct DecodedTile {
  TileRect rect;
  int16_t pointer_x = 0;
  int16_t pointer_y = 0;
};

// Diagnostic lines written for one decoder before it stops logging them (they are still
// counted), so that a hostile peer cannot flood the log.
constexpr uint32_t DECODER_LOG_LIMIT = 100;

class TileDecoder {
 public:
  TileDecoder(ViewerImage& image, const RunState& run);

  // MSG_SCREEN_FORMAT: the remote geometry and the palette adapted with the customer's system
  // colours; opens the ViewerImage at the remote size. A geometry outside the bounds is
  // refused (false) and the one in force stays.
  bool SetScreenFormat(int screen_width, int screen_height, int tile_width, int tile_height,
                       const SystemColourSet& colours);

  // One TileRecord: 12-byte header and at least DataLength bytes of data. `message_type` (the
  // message that carried it) only goes into diagnostics. The tile shown, or nothing when the
  // record was malformed (reported and skipped).
  std::optional<DecodedTile> DecodeTileRecord(std::string_view record,
                                              int32_t message_type = MSG_SCREEN_UPDATE);
  // Every record of a MSG_SCREEN_UPDATE (as the support dispatcher walks them): the number of
  // tiles shown, and the last of them in `last` when given.
  int DecodeScreenUpdate(const PeerMessageView& message, DecodedTile* last = nullptr);
  // Forgets the tiles shown (end of the support role).
  void ReleaseDecoder();

  const TileLayout& layout() const { return layout_; }
  const TileColourTable& colour_table() const { return table_; }
  RecordCache& cache() { return cache_; }
  // Malformed records and failed references seen so far.
  uint32_t problems() const { return problems_; }

 private:
  // The record's data after cache resolution (stores it, or fetches it for a reference).
  // `rebuilt_length` is the length of the record rebuilt from the cache, 0 when none was.
  std::string_view ResolveCacheReference(const TileRecordHeader& header, std::string_view data,
                                         size_t& rebuilt_length, int32_t message_type);
  void Report(const std::string& text);
  void ReportBadLength(size_t decoded, const TileRecordHeader& header, int32_t message_type,
                       size_t rebuilt_length);

  ViewerImage& image_;
  const RunState& run_;
  TileLayout layout_;
  Palette palette_;
  TileColourTable table_{};
  bool table_ready_ = false;
  PreviousTiles previous_;
  RecordCache cache_;
  Bytes decoded_;
  uint32_t problems_ = 0;
};

}  // namespace qs
