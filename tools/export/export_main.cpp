// quillscope-export: turns a recording (.qsc) into pictures. It decodes the recorded screen
// messages as the support side did and writes the screen as PNG frames at recorded times
// (--png DIR, one frame per --every seconds in which the screen changed), the final picture
// (--last FILE.png), or a description of the recording (--info). A recording damaged part way
// (a crash or a full disk while recording) is exported up to the damage, and the byte where the
// damage starts is named; only a recording with no readable entry is refused (exit code 1),
// before anything is written.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "core/base/run_state.h"
#include "core/base/version.h"
#include "core/record/record_file.h"
#include "core/session/peer_message.h"
#include "core/session/peer_message_sender.h"
#include "core/viewer/remote_screen.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/png_file.h"

namespace {

namespace fs = std::filesystem;

const char* TypeName(int32_t type) {
  switch (type) {
    case qs::MSG_SCREEN_FORMAT:
      return "screen format";
    case qs::MSG_SCREEN_UPDATE:
      return "screen update";
    case qs::MSG_CURSOR_POSITION:
      return "cursor position";
    case qs::MSG_CURSOR_SHAPE:
      return "cursor shape";
    case qs::MSG_SESSION_HALTED:
      return "session halted";
    case qs::MSG_SESSION_RESUMED:
      return "session resumed";
    default:
      return "other";
  }
}

bool ReadWholeFile(const std::string& path, qs::Bytes& bytes, std::string& error) {
  std::error_code code;
  const auto size = fs::file_size(path, code);
  if (code) {
    error = path + ": " + code.message();
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  std::ifstream in(path, std::ios::binary);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    error = path + ": cannot be read";
    return false;
  }
  return true;
}

constexpr uint16_t ENGLISH = 0x0409;

class NoPeer final : public qs::PeerSender {
 public:
  bool SendPeerMessage(int, std::string_view) override { return true; }
};

// The support side's screen port, fed entry by entry as playback feeds the dispatcher.
class Replay {
 public:
  Replay() : sender_(peer_, run_), screen_(run_, sender_, texts_, cursors_, [] { return 0; }) {
    run_.gPlaybackMode = true;
  }

  // True when the entry changed the picture.
  bool Apply(const qs::RecordEntry& entry) {
    const qs::PeerMessageView message(entry.FromType());
    if (entry.Type() == qs::MSG_SCREEN_FORMAT) {
      qs::ScreenFormat format;
      if (!qs::ReadScreenFormat(message, format)) return false;
      width_ = format.ScreenWidth;
      height_ = format.ScreenHeight;
      screen_.SetRemoteFormat(format);
      screen_.AdaptPalette(format.SystemColours.data(), format.ValidColourCount());
      screen_.OpenViewerImage();
      return true;
    }
    if (entry.Type() == qs::MSG_SCREEN_UPDATE) {
      qs::WalkTileRecords(message,
                          [&](std::string_view record) { screen_.DecodeTileRecord(record); });
      return true;
    }
    return false;
  }
  qs::PixelImage Picture() const { return screen_.image().Snapshot(); }
  uint32_t problems() const { return screen_.decode_problems(); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  qs::RunState run_;
  NoPeer peer_;
  qs::PeerMessageSender sender_;
  qs::LocalizedTexts texts_{ENGLISH, std::string(qs::DEFAULT_APP_NAME)};
  qs::headless::NumberedCursors cursors_;
  qs::RemoteScreen screen_;
  int width_ = 0;
  int height_ = 0;
};

bool WriteFrame(const std::string& path, const qs::PixelImage& picture) {
  std::string error;
  if (qs::headless::WritePngFile(path, picture, error)) return true;
  std::fprintf(stderr, "quillscope-export: %s\n", error.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"quillscope-export: pictures and facts from a Quillscope recording"};
  std::string recording;
  std::string png_directory;
  std::string last_file;
  double every = 1.0;
  bool info = false;
  app.add_option("recording", recording, "the recording (.qsc)")->required();
  app.add_option("--png", png_directory, "write PNG frames into this directory");
  app.add_option("--every", every, "seconds of recorded time between frames")
      ->check(CLI::Range(0.01, 3600.0))
      ->capture_default_str();
  app.add_option("--last", last_file, "write the final picture to this PNG file");
  app.add_flag("--info", info, "print entries, duration, screen size and message counts");
  CLI11_PARSE(app, argc, argv);
  if (png_directory.empty() && last_file.empty() && !info) info = true;

  qs::Bytes file;
  std::string error;
  if (!ReadWholeFile(recording, file, error)) {
    std::fprintf(stderr, "quillscope-export: %s\n", error.c_str());
    return 1;
  }
  // The readable entries are found first, so that nothing is written when there is none.
  int readable = 0;
  std::string damage;
  size_t damaged_from = 0;
  {
    qs::RecordFileReader reader(file);
    qs::RecordEntry entry;
    while (reader.Next(entry) == qs::RecordFileReader::Step::kEntry) ++readable;
    damage = reader.error();
    damaged_from = reader.offset();
  }
  if (!damage.empty()) {
    std::fprintf(stderr, "quillscope-export: %s: %s\n", recording.c_str(), damage.c_str());
    if (readable == 0) {
      std::fprintf(stderr, "quillscope-export: %s: no readable entry, nothing exported\n",
                   recording.c_str());
      return 1;
    }
    std::fprintf(stderr,
                 "quillscope-export: %s: damaged from byte %zu on; exporting the %d entries "
                 "before it\n",
                 recording.c_str(), damaged_from, readable);
  }
  if (!png_directory.empty()) {
    std::error_code code;
    fs::create_directories(png_directory, code);
    if (code) {
      std::fprintf(stderr, "quillscope-export: %s: %s\n", png_directory.c_str(),
                   code.message().c_str());
      return 1;
    }
  }

  Replay replay;
  std::map<int32_t, int> counts;
  int entries = 0;
  int frames = 0;
  double duration = 0;
  std::string started;
  bool changed = false;      // since the last frame written
  double next_frame_at = 0;  // recorded time of the next frame
  qs::RecordFileReader reader(file);
  qs::RecordEntry entry;
  while (reader.Next(entry) == qs::RecordFileReader::Step::kEntry) {
    if (entries++ == 0) started = qs::FormatRecordedTime(entry.written_at);
    ++counts[entry.Type()];
    duration = std::max(duration, entry.elapsed);  // recorded times may step back
    // Frames are the picture as it stood at each tick before this entry.
    while (!png_directory.empty() && entry.elapsed >= next_frame_at) {
      if (changed) {
        char name[64];
        std::snprintf(name, sizeof name, "frame-%05d-%08.2fs.png", ++frames, next_frame_at);
        if (!WriteFrame((fs::path(png_directory) / name).string(), replay.Picture())) return 1;
        changed = false;
      }
      // Skip ticks in which nothing can have changed.
      next_frame_at =
          std::max(next_frame_at + every, entry.elapsed - std::fmod(entry.elapsed, every));
    }
    changed = replay.Apply(entry) || changed;
  }
  if (!png_directory.empty() && changed) {
    char name[64];
    std::snprintf(name, sizeof name, "frame-%05d-%08.2fs.png", ++frames, duration);
    if (!WriteFrame((fs::path(png_directory) / name).string(), replay.Picture())) return 1;
  }
  if (!last_file.empty() && !WriteFrame(last_file, replay.Picture())) return 1;

  if (info) {
    std::printf("recording: %s\n", recording.c_str());
    std::printf("entries: %d\n", entries);
    std::printf("started: %s\n", started.empty() ? "-" : started.c_str());
    std::printf("duration: %.3f s\n", duration);
    std::printf("screen: %d x %d\n", replay.width(), replay.height());
    for (const auto& [type, count] : counts) {
      std::printf("messages: %s (%d): %d\n", TypeName(type), type, count);
    }
    std::printf("decode problems: %u\n", replay.problems());
    if (!damage.empty()) std::printf("damaged from byte: %zu of %zu\n", damaged_from, file.size());
  }
  if (!png_directory.empty()) std::printf("frames: %d in %s\n", frames, png_directory.c_str());
  return 0;
}
