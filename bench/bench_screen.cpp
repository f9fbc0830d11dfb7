// Screen encoding of real desktop screenshots (1920 x 1080, tests/data/screens), per frame:
//   encode_first/<shot>   the first picture: every tile dirty, nothing sent before
//   encode_change/<shot>  the whole screen changes from the next screenshot to this one
//   exact_first|change/<shot>   the same with both forms of each tile compressed at zlib's
//                         default level, to set bytes and time beside
//   levelN_first|change/<shot>  the encoder's predicted choice at zlib level N (1 to 6)
//   zlib/<shot>           anchor: one zlib `compress` pass over the same frame reduced to 8 bits
//   decode/<shot>         the support side decoding the first picture into its ViewerImage
//   memcpy/<shot>         anchor: one copy of the 32-bit frame
//   vnc_zrle|tight_first|change/<shot>  peer: TigerVNC's server (Xvnc) showing the same
//                         screenshots, asked by our RFB client for a whole-screen update and for
//                         the whole change, in ZRLE or Tight without JPEG at 32 bits; its CPU
//                         time from /proc. Left out when Xvnc is not installed.
// Bytes per frame are set beside libpng's size of the same 8-bit palette image (default
// compression). Tables after the usual output give each figure beside its anchor and goal:
// first picture at most 0.9x and whole change at most 1.0x the zlib pass, bytes no more than the
// PNG and at most 5% above the exact choice at level 6.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/run_state.h"
#include "core/screen/screen_encoder.h"
#include "core/viewer/tile_decoder.h"
#include "bench/vnc_peer.h"
#include "tests/support/fakes/fake_screen.h"

#ifndef QS_SCREENS_DIR
#define QS_SCREENS_DIR "tests/data/screens"
#endif

namespace {

using qs::Bytes;
using qs::PixelImage;

const char* const kShots[] = {"office", "documents", "settings"};

bool LoadPng(const std::string& path, PixelImage& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;  // bytes blue, green, red, alpha: our pixel words
  out.Reset(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!png_image_finish_read(&image, nullptr, out.Row(0), 0, nullptr)) return false;
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) out.At(x, y) &= 0xFFFFFF;
  }
  return true;
}

// libpng's size of an 8-bit palette image, default compression.
size_t PngPaletteSize(const std::vector<uint8_t>& indexes, int width, int height,
                      const qs::TileColourTable& table) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  size_t size = 0;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(
      png, &size,
      [](png_structp p, png_bytep, png_size_t n) { *static_cast<size_t*>(png_get_io_ptr(p)) += n; },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[qs::PALETTE_SIZE];
  for (int i = 0; i < qs::PALETTE_SIZE; ++i) {
    palette[i] = {qs::PixelRed(table[i]), qs::PixelGreen(table[i]), qs::PixelBlue(table[i])};
  }
  png_set_PLTE(png, info, palette, qs::PALETTE_SIZE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(indexes.data() + static_cast<size_t>(y) * width));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return size;
}

// The fake screen, copying tiles straight from the picture shown (row by row, as a capture
// from a bitmap would).
class ImageScreen : public qs::test::FakeScreen {
 public:
  ImageScreen() : FakeScreen(0, 0) {}
  const PixelImage* shown = nullptr;
  qs::TileCopyResult CopyToImage(qs::CaptureImage& image, const qs::ScreenRect& rect) override {
    for (int y = rect.top; y < rect.bottom; ++y) {
      std::memcpy(image.Row(y) + rect.left, shown->Row(y) + rect.left,
                  sizeof(uint32_t) * static_cast<size_t>(rect.right - rect.left));
    }
    return qs::TileCopyResult::kCopied;
  }
  qs::ScreenPoint PointerPosition() override { return {960, 540}; }
};

class KeepingSender : public qs::ScreenUpdateSender {
 public:
  bool SendScreenUpdate(std::string_view records) override {
    bytes += qs::PEER_MESSAGE_HEADER_SIZE + records.size() + qs::SCREEN_UPDATE_END_SIZE;
    if (keep) {
      messages.emplace_back();
      qs::BuildScreenUpdate(messages.back(), records);
    }
    return true;
  }
  size_t bytes = 0;
  bool keep = false;  // keeps the messages for decoding
  std::vector<Bytes> messages;
};

// One customer: the encoder with everything it works on.
struct Customer {
  explicit Customer(const PixelImage& first, const qs::ScreenEncoderOptions& options = {})
      : layout(*qs::TileLayout::Make(first.width(), first.height(), qs::TILE_WIDTH,
                                     qs::TILE_HEIGHT)) {
    grid.Reset(first.width(), first.height(), qs::TILE_WIDTH, qs::TILE_HEIGHT);
    image.Reset(first.width(), first.height());
    screen.shown = &first;
    encoder = std::make_unique<qs::ScreenEncoder>(layout, qs::BasePalette(), grid, image, screen,
                                                  sender, run, nullptr, options);
  }
  // Starts a frame: the screen shows `picture` and every tile is dirty. With `fresh` the
  // support side holds nothing yet.
  void Begin(const PixelImage& picture, bool fresh) {
    if (fresh) encoder->ReleaseEncoder();
    encoder->cache().Clear();  // each frame pays for its own payloads
    screen.shown = &picture;
    grid.Reset(picture.width(), picture.height(), qs::TILE_WIDTH, qs::TILE_HEIGHT);
    grid.MarkRect(0, 0, picture.width(), picture.height());
    sender.bytes = 0;
    sender.messages.clear();
  }
  void Encode() {
    encoder->EncodePass();
    encoder->FlushScreenUpdates();
  }

  qs::TileLayout layout;
  qs::RunState run;
  qs::TileGrid grid;
  qs::CaptureImage image;
  ImageScreen screen;
  KeepingSender sender;
  std::unique_ptr<qs::ScreenEncoder> encoder;
};

struct Shot {
  std::string name;
  std::string path;
  PixelImage pixels;
  std::vector<uint8_t> reduced;  // the frame at 8 bits, rows from the top
  size_t png_bytes = 0;
};

std::vector<Shot> gShots;

void EncodeFirst(benchmark::State& state, const Shot* shot,
                 const qs::ScreenEncoderOptions& options) {
  Customer customer(shot->pixels, options);
  for (auto _ : state) {
    state.PauseTiming();
    customer.Begin(shot->pixels, true);
    state.ResumeTiming();
    customer.Encode();
  }
  state.counters["bytes"] = static_cast<double>(customer.sender.bytes);
  state.counters["png_bytes"] = static_cast<double>(shot->png_bytes);
}

void EncodeChange(benchmark::State& state, const Shot* shot, const Shot* other,
                  const qs::ScreenEncoderOptions& options) {
  Customer customer(other->pixels, options);
  for (auto _ : state) {
    state.PauseTiming();
    customer.Begin(other->pixels, true);
    customer.Encode();
    customer.Begin(shot->pixels, false);
    state.ResumeTiming();
    customer.Encode();
  }
  state.counters["bytes"] = static_cast<double>(customer.sender.bytes);
}

void Zlib(benchmark::State& state, const Shot* shot) {
  std::vector<Bytef> out(compressBound(static_cast<uLong>(shot->reduced.size())));
  uLongf produced = 0;
  for (auto _ : state) {
    produced = static_cast<uLongf>(out.size());
    if (compress(out.data(), &produced, shot->reduced.data(),
                 static_cast<uLong>(shot->reduced.size())) != Z_OK) {
      state.SkipWithError("compress failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(produced);
}

// The peer: TigerVNC's server, one Xvnc for the whole run (absent when not installed).
std::unique_ptr<qs::vnc::VncServer> gVnc;
constexpr int VNC_FIRST_ITERATIONS = 20;   // CPU time comes in 10 ms ticks: many updates a figure
constexpr int VNC_CHANGE_ITERATIONS = 10;

// Server CPU time and bytes of the updates a VNC benchmark asked for.
struct VncFigures {
  double server_ms = 0;
  size_t bytes = 0;

  // One update, timed on the server's CPU clock; false when none arrived.
  bool Update(qs::vnc::RfbClient& client, bool incremental) {
    const double before = gVnc->CpuMs();
    bytes = client.Update(incremental);
    server_ms += gVnc->CpuMs() - before;
    return bytes > 0;
  }
  void Report(benchmark::State& state) const {
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["server_ms"] = server_ms / static_cast<double>(state.iterations());
  }
};

// Whole-screen updates of `shot`, asked for without increment.
void VncFirst(benchmark::State& state, const Shot* shot, int32_t encoding) {
  if (!gVnc->Show(shot->path)) return state.SkipWithError("cannot show the picture");
  qs::vnc::RfbClient client(gVnc->socket_path(), encoding);
  if (!client.ready()) return state.SkipWithError("RFB handshake failed");
  VncFigures figures;
  for (auto _ : state) {
    if (!figures.Update(client, false)) return state.SkipWithError("no framebuffer update");
  }
  figures.Report(state);
}

// The change from `other` to `shot`, asked for as an increment.
void VncChange(benchmark::State& state, const Shot* shot, const Shot* other, int32_t encoding) {
  qs::vnc::RfbClient client(gVnc->socket_path(), encoding);
  if (!client.ready()) return state.SkipWithError("RFB handshake failed");
  VncFigures figures;
  for (auto _ : state) {
    state.PauseTiming();
    const bool shown = gVnc->Show(other->path) && client.Update(true) > 0 && gVnc->Show(shot->path);
    state.ResumeTiming();
    if (!shown) return state.SkipWithError("cannot show the pictures");
    if (!figures.Update(client, true)) return state.SkipWithError("no framebuffer update");
  }
  figures.Report(state);
}

void Decode(benchmark::State& state, const Shot* shot) {
  Customer customer(shot->pixels);
  customer.sender.keep = true;
  customer.Begin(shot->pixels, true);
  customer.Encode();
  qs::RunState run;
  qs::ViewerImage viewer;
  qs::TileDecoder decoder(viewer, run);
  decoder.SetScreenFormat(shot->pixels.width(), shot->pixels.height(), qs::TILE_WIDTH,
                          qs::TILE_HEIGHT, {});
  for (auto _ : state) {
    state.PauseTiming();
    decoder.ReleaseDecoder();
    decoder.cache().Clear();
    state.ResumeTiming();
    for (const Bytes& message : customer.sender.messages) {
      qs::PeerMessageView view(nullptr, 0);
      qs::PeerMessageView::FromWire(message, view);
      decoder.DecodeScreenUpdate(view);
    }
  }
  if (decoder.problems() != 0) state.SkipWithError("decoder reported problems");
}

void Memcpy(benchmark::State& state, const Shot* shot) {
  std::vector<uint32_t> target(shot->pixels.pixels().size());
  for (auto _ : state) {
    std::memcpy(target.data(), shot->pixels.pixels().data(), target.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      Figure& figure = figures_[run.run_name.function_name];
      // CPU time: this machine's wall clock depends on whatever else runs beside the benchmark.
      figure.ms = run.GetAdjustedCPUTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto bytes = run.counters.find("bytes");
      if (bytes != run.counters.end()) figure.bytes = bytes->second.value;
      const auto server_ms = run.counters.find("server_ms");
      if (server_ms != run.counters.end()) figure.ms = server_ms->second.value;
    }
  }

  void PrintTable() const {
    std::printf("\nCPU time per frame\n%-10s %14s %9s %7s %15s %9s %9s %10s %10s\n", "screen",
                "encode ms", "zlib ms", "ratio", "bytes/frame", "png bytes", "ratio", "decode ms",
                "memcpy ms");
    for (const Shot& shot : gShots) {
      const Figure first = Get("encode_first/" + shot.name);
      const Figure change = Get("encode_change/" + shot.name);
      const Figure zlib = Get("zlib/" + shot.name);
      const double png = static_cast<double>(shot.png_bytes);
      std::printf("%-10s %6.2f / %5.2f %9.2f %3.1f/%3.1f %6.0f / %6.0f %9.0f %4.2f/%4.2f %10.2f %10.2f\n",
                  shot.name.c_str(), first.ms, change.ms, zlib.ms, first.ms / zlib.ms,
                  change.ms / zlib.ms, first.bytes, change.bytes, png, first.bytes / png,
                  change.bytes / png, Get("decode/" + shot.name).ms, Get("memcpy/" + shot.name).ms);
    }
    std::printf("(first picture / whole-screen change; goals: first <= 0.9x zlib, change <= 1.0x"
                " zlib, bytes <= png)\n");

    std::printf("\nTile compression: CPU time and bytes against the zlib pass and against the exact"
                " choice at level 6\n%-10s %-8s %15s %11s %17s %11s\n", "screen", "choice",
                "encode ms", "zlib ratio", "bytes/frame", "bytes ratio");
    for (const Shot& shot : gShots) {
      const Figure zlib = Get("zlib/" + shot.name);
      const Figure exact_first = Get("exact_first/" + shot.name);
      const Figure exact_change = Get("exact_change/" + shot.name);
      const auto row = [&](const std::string& label, const std::string& prefix) {
        const Figure first = Get(prefix + "first/" + shot.name);
        const Figure change = Get(prefix + "change/" + shot.name);
        std::printf("%-10s %-8s %6.2f / %6.2f %4.2f/%4.2f %7.0f / %7.0f %4.3f/%4.3f\n",
                    shot.name.c_str(), label.c_str(), first.ms, change.ms, first.ms / zlib.ms,
                    change.ms / zlib.ms, first.bytes, change.bytes, first.bytes / exact_first.bytes,
                    change.bytes / exact_change.bytes);
      };
      row("exact 6", "exact_");
      for (int level = 1; level <= 6; ++level) {
        row("level " + std::to_string(level), "level" + std::to_string(level) + "_");
      }
    }
    std::printf("(first picture / whole-screen change; the encoder sends at level %d; goal: bytes"
                " <= 1.05x the exact choice at level 6)\n", qs::TILE_COMPRESSION_LEVEL);

    if (!gVnc) {
      std::printf("\nTigerVNC's server: not measured (install tigervnc-standalone-server)\n");
      return;
    }
    std::printf("\nPeer: TigerVNC's server (Xvnc) CPU time and bytes per update, beside ours\n"
                "%-10s %-9s %15s %11s %17s %11s %11s\n", "screen", "encoding", "server ms",
                "zlib ratio", "bytes/update", "/our bytes", "our/zlib");
    for (const Shot& shot : gShots) {
      const Figure zlib = Get("zlib/" + shot.name);
      const Figure our_first = Get("encode_first/" + shot.name);
      const Figure our_change = Get("encode_change/" + shot.name);
      for (const char* encoding : {"zrle", "tight"}) {
        const Figure first = Get(std::string("vnc_") + encoding + "_first/" + shot.name);
        const Figure change = Get(std::string("vnc_") + encoding + "_change/" + shot.name);
        std::printf("%-10s %-9s %6.2f / %6.2f %4.2f/%4.2f %7.0f / %7.0f %4.2f/%4.2f %4.2f/%4.2f\n",
                    shot.name.c_str(), encoding, first.ms, change.ms, first.ms / zlib.ms,
                    change.ms / zlib.ms, first.bytes, change.bytes, first.bytes / our_first.bytes,
                    change.bytes / our_change.bytes, our_first.ms / zlib.ms,
                    our_change.ms / zlib.ms);
      }
    }
    std::printf("(first picture / whole-screen change; 32-bit pixels, ZRLE, Tight without JPEG, the"
                " server's default compression level)\n");
  }

 private:
  struct Figure {
    double ms = 0;
    double bytes = 0;
  };
  Figure Get(const std::string& name) const {
    const auto it = figures_.find(name);
    return it == figures_.end() ? Figure{} : it->second;
  }
  std::map<std::string, Figure> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const qs::ColourReducer reducer(qs::MakeTileColourTable(qs::BasePalette()));
  for (const char* name : kShots) {
    Shot shot;
    shot.name = name;
    shot.path = std::string(QS_SCREENS_DIR) + "/" + name + ".png";
    const std::string path = std::string(QS_SCREENS_DIR) + "/" + name + ".png";
    if (!LoadPng(path, shot.pixels)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    shot.reduced.resize(shot.pixels.pixels().size());
    reducer.ReduceRow(shot.pixels.pixels().data(), shot.reduced.size(), shot.reduced.data());
    shot.png_bytes =
        PngPaletteSize(shot.reduced, shot.pixels.width(), shot.pixels.height(), reducer.table());
    gShots.push_back(std::move(shot));
  }
  for (size_t i = 0; i < gShots.size(); ++i) {
    const Shot* shot = &gShots[i];
    const Shot* other = &gShots[(i + 1) % gShots.size()];
    const auto add_encode = [&](const std::string& prefix, const qs::ScreenEncoderOptions& options) {
      benchmark::RegisterBenchmark((prefix + "first/" + shot->name).c_str(), EncodeFirst, shot,
                                   options)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((prefix + "change/" + shot->name).c_str(), EncodeChange, shot,
                                   other, options)
          ->Unit(benchmark::kMillisecond);
    };
    add_encode("encode_", {});
    add_encode("exact_", {6, true});
    for (int level = 1; level <= 6; ++level) {
      add_encode("level" + std::to_string(level) + "_", {level, false});
    }
    benchmark::RegisterBenchmark(("zlib/" + shot->name).c_str(), Zlib, shot)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decode/" + shot->name).c_str(), Decode, shot)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("memcpy/" + shot->name).c_str(), Memcpy, shot)
        ->Unit(benchmark::kMillisecond);
  }
  if (qs::vnc::Installed()) {
    gVnc = std::make_unique<qs::vnc::VncServer>(gShots[0].pixels.width(), gShots[0].pixels.height());
    if (!gVnc->ready()) {
      std::fprintf(stderr, "Xvnc did not start\n");
      gVnc.reset();
    }
  }
  if (gVnc) {
    for (size_t i = 0; i < gShots.size(); ++i) {
      const Shot* shot = &gShots[i];
      const Shot* other = &gShots[(i + 1) % gShots.size()];
      for (const auto& [name, encoding] :
           {std::pair{"zrle", qs::rfb::ENCODING_ZRLE}, std::pair{"tight", qs::rfb::ENCODING_TIGHT}}) {
        benchmark::RegisterBenchmark(
            (std::string("vnc_") + name + "_first/" + shot->name).c_str(), VncFirst, shot, encoding)
            ->Iterations(VNC_FIRST_ITERATIONS)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (std::string("vnc_") + name + "_change/" + shot->name).c_str(), VncChange, shot, other,
            encoding)
            ->Iterations(VNC_CHANGE_ITERATIONS)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  gVnc.reset();
  benchmark::Shutdown();
  return 0;
}
