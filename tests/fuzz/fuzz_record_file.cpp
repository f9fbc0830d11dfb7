// Record files as a user may open them: the reader walks the entries, each of which must lie
// inside the file, and the screen messages go through the support side's screen port as
// playback and the exporter feed them. Sanitizers catch any read outside the file's bytes; a
// reader that stops must name the damaged entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/run_state.h"
#include "core/record/record_file.h"
#include "core/session/peer_message.h"
#include "core/session/peer_message_sender.h"
#include "core/session/peer_sender.h"
#include "core/ui/localized_texts.h"
#include "core/viewer/cursor_display_port.h"
#include "core/viewer/remote_screen.h"

namespace {

constexpr int64_t kMaxPixels = 1'000'000;

class NoPeer : public qs::PeerSender {
 public:
  bool SendPeerMessage(int, std::string_view) override { return true; }
};

// Cursor handles from a counter; nothing is kept, so that a long run does not grow.
class NoCursors : public qs::CursorDisplayPort {
 public:
  qs::CursorHandle LoadPredefinedCursor(int32_t id) override {
    return static_cast<qs::CursorHandle>(id);
  }
  qs::CursorHandle MakeCursor(const qs::CursorImage&) override { return ++made_; }
  void DestroyCursor(qs::CursorHandle) override {}
  void SetViewerCursor(qs::CursorHandle) override {}

 private:
  qs::CursorHandle made_ = 100000;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qs::RunState run;
  static NoPeer peer;
  static qs::PeerMessageSender sender(peer, run);
  static NoCursors cursors;
  static const qs::LocalizedTexts texts(0x0409, "Quillscope");
  run.gPlaybackMode = true;
  qs::RemoteScreen screen(run, sender, texts, cursors, [] { return 0; });

  const std::string_view file(reinterpret_cast<const char*>(data), size);
  qs::RecordFileReader reader(file);
  qs::RecordEntry entry;
  qs::RecordFileReader::Step step;
  while ((step = reader.Next(entry)) == qs::RecordFileReader::Step::kEntry) {
    if (entry.offset + qs::RECORD_MESSAGE_OFFSET + entry.message.size() > size) std::abort();
    const qs::PeerMessageView message(entry.FromType());
    switch (entry.Type()) {
      case qs::MSG_SCREEN_FORMAT: {
        qs::ScreenFormat format;
        // Large screens only cost time here; the tile decoder has a fuzz target of its own.
        if (!qs::ReadScreenFormat(message, format) ||
            static_cast<int64_t>(format.ScreenWidth) * format.ScreenHeight > kMaxPixels) {
          break;
        }
        screen.SetRemoteFormat(format);
        screen.AdaptPalette(format.SystemColours.data(), format.ValidColourCount());
        screen.OpenViewerImage();
        break;
      }
      case qs::MSG_SCREEN_UPDATE:
        qs::WalkTileRecords(message, [&](std::string_view record) { screen.DecodeTileRecord(record); });
        break;
      case qs::MSG_CURSOR_SHAPE: {
        int32_t id = 0;
        if (qs::ReadCursorShape(message, id)) screen.SetRemoteCursor(id);
        break;
      }
      default:
        break;
    }
  }
  if (step == qs::RecordFileReader::Step::kDamaged && reader.error().find("entry ") == std::string::npos) {
    std::abort();
  }
  return 0;
}
