// Screen sharing under Wine, end to end: two quillscope.exe, the customer on the peer party's
// 1024x768 display and the support side on the main party's 1280x1024 display, joined through
// the real relay; and each of them against a quillscope-cli peer, so that a failure points at
// one side. The customer's screen is a known picture on the X root window; what the support
// side shows is read back with screenshots of its viewer and compared with that picture
// reduced by the program's own palette rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/screen/colour_reducer.h"
#include "core/screen/palette.h"
#include "core/viewer/view_geometry.h"
#include "platform/headless/headless_screen.h"
#include "platform/headless/png_file.h"
#include "tests/integration/win32_program/program_windows.h"
#include "tests/integration/win32_program/x_pointer_cursor.h"
#include "tests/support/child_process.h"
#include "tests/support/relay_process.h"
#include "tests/support/relay_sessions.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait.h"
#include "tests/support/wine_desktop.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kWindowList = std::string(QS_WINDOWS_WIN32_DIR) + "/window_list.exe";
const std::string kGallery = std::string(QS_WINDOWS_WIN32_DIR) + "/window_gallery.exe";
const WindowQuery kSample = WindowQuery::Title("Tools sample", "window_gallery.exe");
constexpr int kSampleEdit = 101;

constexpr int kViewerWindow = 1200;  // the picture inside the viewer frame
constexpr int kZoomButton = 1002;
constexpr int kBarSessionId = 1006;  // only the customer bar has it
constexpr int kBarQuit = 1011;
constexpr int kBarViewerPosition = 1008;
constexpr int kBarScreenState = 1004;
constexpr int kEndDialogText = 101;
constexpr int kEndDialogOk = 102;
constexpr int kPointerMark = 16;
constexpr uint32_t kHorizontalScrollBar = 0x00100000;  // WS_HSCROLL

// The first picture can take a while: the whole screen is encoded, sent and painted.
constexpr std::chrono::milliseconds kPictureLimit{90'000};

// A picture of what screens are made of: large flat areas, fine text-like detail in black on
// white, and gradients that cross many palette cells.
PixelImage TestPicture(int width, int height) {
  static constexpr uint32_t kFlat[] = {PixelRgb(200, 30, 40), PixelRgb(20, 160, 90),
                                       PixelRgb(40, 60, 210), PixelRgb(230, 200, 40)};
  PixelImage picture(width, height);
  const int band_top = height * 3 / 8;
  const int band_bottom = height * 5 / 8;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t pixel = 0;
      if (y < band_top) {
        pixel = kFlat[x * 4 / width];
      } else if (y < band_bottom) {
        const int red = x * 255 / (width - 1);
        const int green = (y - band_top) * 255 / (band_bottom - band_top);
        pixel = PixelRgb(static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                         static_cast<uint8_t>(255 - red));
      } else if (x < width / 2) {
        // Glyph-like cells of 6 x 10 pixels: a pseudo-random stroke pattern with a blank margin.
        const int cx = x % 6, cy = y % 10;
        const uint32_t cell = static_cast<uint32_t>((x / 6) * 7919 + (y / 10) * 104729);
        const uint32_t bits = (cell * 2654435761u) >> 7;
        const bool ink = cx < 5 && cy < 8 && ((bits >> ((cy * 5 + cx) % 25)) & 1) != 0;
        pixel = ink ? PixelRgb(0, 0, 0) : PixelRgb(255, 255, 255);
      } else {
        const int grey = (x - width / 2) * 255 / (width - width / 2 - 1);
        pixel = PixelRgb(static_cast<uint8_t>(grey), static_cast<uint8_t>(grey),
                         static_cast<uint8_t>((grey + y) & 0xFF));
      }
      picture.At(x, y) = pixel;
    }
  }
  return picture;
}

// The picture as the support side shows it: each pixel reduced to the palette adapted to the
// customer's system colours, shown as the tile colour table's colour.
PixelImage Reduced(const PixelImage& picture, const SystemColourSet& colours) {
  Palette palette = BasePalette();
  AdaptPalette(palette, colours);
  const ColourReducer reducer(MakeTileColourTable(palette));
  PixelImage reduced(picture.width(), picture.height());
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      reduced.At(x, y) = reducer.table()[reducer.Reduce(picture.At(x, y))];
    }
  }
  return reduced;
}

// The system colours 0 to 30 of `desktop`'s party, as its programs see them.
SystemColourSet SystemColoursOf(WineDesktop& desktop) {
  std::stringstream words(desktop.WindowList({"syscolours"}).output);
  SystemColourSet set;
  std::string word;
  while (words >> word) {
    const unsigned long rgb = std::stoul(word, nullptr, 16);
    set.Add({static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
             static_cast<uint8_t>(rgb), 0});
  }
  return set;
}

bool Inside(const ScreenRect& rect, int x, int y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Compares `shot` with the same part of `expected` from its top-left corner, pixel for pixel,
// except inside `skip`. "" when equal, else how many differ and the first.
std::string Differences(const PixelImage& shot, const PixelImage& expected,
                        const std::vector<ScreenRect>& skip) {
  if (shot.width() == 0 || shot.height() == 0) return "no screenshot";
  int count = 0;
  std::string first;
  for (int y = 0; y < shot.height() && y < expected.height(); ++y) {
    for (int x = 0; x < shot.width() && x < expected.width(); ++x) {
      bool skipped = false;
      for (const ScreenRect& rect : skip) skipped = skipped || Inside(rect, x, y);
      if (skipped || shot.At(x, y) == expected.At(x, y)) continue;
      if (count++ == 0) {
        char text[120];
        std::snprintf(text, sizeof text, "first at (%d,%d): shown %06X, expected %06X", x, y,
                      shot.At(x, y), expected.At(x, y));
        first = text;
      }
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ, " + first;
}

class ScreenSharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingWineParties(); !missing.empty()) GTEST_SKIP() << missing;
    if (const std::string missing = MissingProgram(); !missing.empty()) GTEST_SKIP() << missing;
    if (!fs::exists(kGallery)) GTEST_SKIP() << "no " << kGallery;
    main_ = *WineParty::Main();
    peer_ = *WineParty::Peer();
    main_desktop_ = std::make_unique<WineDesktop>(kWindowList, main_);
    peer_desktop_ = std::make_unique<WineDesktop>(kWindowList, peer_);
    if (PeerScreenSize() != "1024x768") GTEST_SKIP() << "the peer display is not 1024x768";
    relay_ = std::make_unique<RelayProcess>(std::vector<std::string>{"--open-sessions"});
    ASSERT_TRUE(relay_->started()) << relay_->first_line();
  }
  void TearDown() override {
    for (auto* program : {&support_, &customer_, &sample_, &main_sample_}) {
      if (*program) (*program)->Stop();
    }
    if (cli_) cli_->Stop(5s);
    if (resized_) {
      SetPeerScreenMode(1024, 768);
      if (PeerScreenSize() != "1024x768") {
        peer_desktop_->RunOnDisplay("xrandr", {"--output", "screen", "--mode", "1024x768"});
      }
      EXPECT_EQ(PeerScreenSize(), "1024x768") << "the peer display keeps another size";
    }
  }

  std::vector<std::string> RelayArguments(int session) const {
    return {"/sid:" + std::to_string(session), "/server:127.0.0.1",
            "/port:" + std::to_string(relay_->direct_port),
            "/httpport:" + std::to_string(relay_->http_port)};
  }
  // quillscope.exe on `party`, in `session`.
  std::unique_ptr<WineProgram> StartProgram(const WineParty& party, int session,
                                            const std::string& name,
                                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = RelayArguments(session);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto program = std::make_unique<WineProgram>(party, QS_WINDOWS_PROGRAM, arguments,
                                                 (scratch_ / (name + ".out")).string());
    EXPECT_TRUE(program->started());
    return program;
  }
  // quillscope-cli in `session` with `extra` options.
  void StartCli(int session, std::vector<std::string> extra) {
    std::vector<std::string> arguments = RelayArguments(session);
    arguments.erase(arguments.end() - 1);  // the cli goes the direct way only
    arguments.push_back("--quiet");
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    cli_ = std::make_unique<ChildProcess>(QS_CLI_BINARY, arguments,
                                          (scratch_ / "cli.out").string());
    ASSERT_TRUE(cli_->started());
  }

  // Puts `picture` on the peer's X root window and waits until the screen shows it (but under
  // the windows in `covered`).
  void ShowOnPeerRoot(const PixelImage& picture, const std::vector<ScreenRect>& covered = {}) {
    const std::string file = (scratch_ / "root.png").string();
    std::string error;
    ASSERT_TRUE(headless::WritePngFile(file, picture, error)) << error;
    // display exits 1 even when the picture is up: the screen itself tells.
    peer_desktop_->RunOnDisplay("display", {"-window", "root", file});
    ASSERT_TRUE(WaitUntil([&] {
      const PixelImage shown = Shot(*peer_desktop_, {0, 0, picture.width(), picture.height()});
      return Differences(shown, picture, covered).empty();
    })) << "the peer's root window does not show the picture";
  }

  PixelImage Shot(WineDesktop& desktop, const ScreenRect& rect) {
    const std::string file = (scratch_ / "shot.png").string();
    PixelImage image;
    std::string error;
    if (desktop.Screenshot(rect, file)) headless::ReadPngFile(file, image, error);
    return image;
  }

  // The support side's viewer frame on the main display.
  std::optional<WineWindow> ViewerFrame() {
    for (const WineWindow& window : main_desktop_->List(WindowQuery::Process(kProgram))) {
      if (window.visible && window.Control(kViewerWindow) != nullptr) return window;
    }
    return std::nullopt;
  }
  // Waits until the viewer's picture area is `width` x `height` (the customer's screen shown
  // one to one) and returns that area's screen rectangle.
  std::optional<ScreenRect> WaitForViewerArea(int width, int height) {
    return WaitUntil(
        [&]() -> std::optional<ScreenRect> {
          const std::optional<WineWindow> frame = ViewerFrame();
          if (!frame) return std::nullopt;
          const ScreenRect area = frame->Control(kViewerWindow)->client;
          if (area.width() != width || area.height() != height) return std::nullopt;
          return area;
        },
        kPictureLimit);
  }
  // The customer bar on the peer display.
  std::optional<WineWindow> CustomerBar() {
    return WaitForProgramWindow(
        *peer_desktop_, [](const WineWindow& w) { return w.Control(kBarSessionId) != nullptr; });
  }
  // What the support side may show differently: the customer bar, which the banner covers
  // (with the 6 rows above it), and the remote pointer's mark at `pointer`.
  std::vector<ScreenRect> Unshared(const ScreenRect& bar, int pointer_x, int pointer_y) const {
    const int half = kPointerMark / 2;
    return {{bar.left, bar.top - 6, bar.right, bar.bottom},
            {pointer_x - half, pointer_y - half, pointer_x + half, pointer_y + half}};
  }

  // Polls the viewer's picture area until it equals `expected` outside `skip`;
  // the last difference when it never does.
  std::string WaitForViewerPicture(const ScreenRect& area, const PixelImage& expected,
                                   const std::vector<ScreenRect>& skip) {
    return WaitForViewerPicture(area, [&] { return expected; }, skip);
  }
  // The same with the expected picture made anew for each look (from a screen that changes).
  std::string WaitForViewerPicture(const ScreenRect& area,
                                   const std::function<PixelImage()>& expected,
                                   const std::vector<ScreenRect>& skip) {
    std::string last;
    const bool equal = WaitUntil(
        [&] {
          const PixelImage wanted = expected();
          last = Differences(Shot(*main_desktop_, area), wanted, skip);
          return last.empty();
        },
        kPictureLimit);
    if (!equal) {
      fs::copy_file(scratch_ / "shot.png", fs::temp_directory_path() / "screen_sharing_last.png",
                    fs::copy_options::overwrite_existing);
    }
    return equal ? "" : last;
  }

  // Two quillscope.exe in session `session` with `picture` on the customer's screen, the
  // customer's pointer parked at (pointer_x, pointer_y). Sets area_, bar_, skip_ and expected_.
  void StartSharedScreen(int session, const PixelImage& picture, int pointer_x, int pointer_y) {
    ASSERT_NO_FATAL_FAILURE(ShowOnPeerRoot(picture));
    ASSERT_TRUE(peer_desktop_->MovePointer(pointer_x, pointer_y));
    // The support user's pointer rests off the viewer: near its edges it would scroll.
    ASSERT_TRUE(main_desktop_->MovePointer(1279, 1023));
    support_ = StartProgram(main_, session, "support");  // the first to join supports
    ASSERT_TRUE(WaitUntil([&] { return SessionHas(*relay_, session, 1); }));
    customer_ = StartProgram(peer_, session, "customer", customer_options_);
    const std::optional<WineWindow> bar = CustomerBar();
    ASSERT_TRUE(bar) << "no customer bar; " << customer_->Output();
    bar_ = bar->rect;
    const std::optional<ScreenRect> area = WaitForViewerArea(picture.width(), picture.height());
    ASSERT_TRUE(area) << "no viewer of the customer's size; " << support_->Output();
    area_ = *area;
    expected_ = Reduced(picture, SystemColoursOf(*peer_desktop_));
    skip_ = Unshared(bar_, pointer_x, pointer_y);
  }

  // Switches the peer display to width x height as a user does in the display settings (which
  // tells every window); Xvfb offers only its starting size, so RandR learns the mode first.
  void SetPeerScreenMode(int width, int height) {
    const std::string mode = std::to_string(width) + "x" + std::to_string(height);
    // Adding a mode that exists fails harmlessly; the size the display takes is what counts.
    peer_desktop_->RunOnDisplay("xrandr", {"--newmode", mode, "0", std::to_string(width), "0",
                                           "0", "0", std::to_string(height), "0", "0", "0"});
    peer_desktop_->RunOnDisplay("xrandr", {"--addmode", "screen", mode});
    peer_desktop_->WindowList({"screen", std::to_string(width), std::to_string(height)});
  }
  std::string PeerScreenSize() {
    const std::string out = peer_desktop_->RunOnDisplay("xdpyinfo", {}).output;
    const size_t at = out.find("dimensions:");
    if (at == std::string::npos) return "";
    std::stringstream words(out.substr(at + 11));
    std::string size;
    words >> size;
    return size;
  }

  // The customer's extra command-line options.
  std::vector<std::string> customer_options_;

  // Waits for the pointer over the viewer (moved to and fro at (x, y), so that the viewer
  // sets its cursor again) to show `wanted`.
  ::testing::AssertionResult ViewerCursorBecomes(int x, int y, const XCursorPicture& wanted) {
    int step = 0;
    std::optional<XCursorPicture> shown;
    if (WaitUntil([&] {
          main_desktop_->MovePointer(x + (step++ % 2), y);
          return (shown = PointerCursorOn(main_.display)) == wanted;
        })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the viewer shows " << Describe(shown) << ", not " << Describe(wanted);
  }
  static std::string Describe(const std::optional<XCursorPicture>& cursor) {
    if (!cursor) return "no cursor";
    return std::to_string(cursor->width) + "x" + std::to_string(cursor->height) + " hot " +
           std::to_string(cursor->hot_x) + "," + std::to_string(cursor->hot_y);
  }
  // The cursor the main display shows over a control of a sample window of its own.
  XCursorPicture MainCursorOver(int x, int y) {
    main_desktop_->MovePointer(x + 1, y);
    main_desktop_->MovePointer(x, y);
    std::optional<XCursorPicture> cursor;
    EXPECT_TRUE(WaitUntil([&] { return (cursor = PointerCursorOn(main_.display)).has_value(); }));
    return cursor.value_or(XCursorPicture{});
  }

  ScratchDir scratch_;
  WineParty main_;
  WineParty peer_;
  std::unique_ptr<WineDesktop> main_desktop_;
  std::unique_ptr<WineDesktop> peer_desktop_;
  std::unique_ptr<RelayProcess> relay_;
  std::unique_ptr<WineProgram> support_;
  std::unique_ptr<WineProgram> customer_;
  std::unique_ptr<WineProgram> sample_;
  std::unique_ptr<WineProgram> main_sample_;
  std::unique_ptr<ChildProcess> cli_;
  bool resized_ = false;

  ScreenRect area_;  // the viewer's picture area on the main display
  ScreenRect bar_;   // the customer bar on the peer display
  std::vector<ScreenRect> skip_;
  PixelImage expected_;
};

TEST_F(ScreenSharingTest, TheSupportViewerShowsTheCustomerScreenOneToOneInThePaletteColours) {
  const PixelImage picture = TestPicture(1024, 768);
  ASSERT_NO_FATAL_FAILURE(StartSharedScreen(31001, picture, 1000, 740));
  EXPECT_EQ(WaitForViewerPicture(area_, expected_, skip_), "");
}

TEST_F(ScreenSharingTest, AWindowMovedOnTheCustomerScreenShowsAtItsNewPlace) {
  const PixelImage picture = TestPicture(1024, 768);
  ASSERT_NO_FATAL_FAILURE(StartSharedScreen(31002, picture, 1000, 740));
  sample_ = std::make_unique<WineProgram>(peer_, kGallery, std::vector<std::string>{"tools-sample"},
                                          (scratch_ / "sample.out").string());
  std::optional<WineWindow> sample = peer_desktop_->WaitForWindow(kSample);
  ASSERT_TRUE(sample) << sample_->Output();

  // The expected screen: the picture with the window's pixels, as the peer shows them now,
  // pasted at its place; the edit's blinking caret aside.
  const SystemColourSet colours = SystemColoursOf(*peer_desktop_);
  const auto with_window = [&](const WineWindow& window) {
    return [&, at = window.rect] {
      const PixelImage shown = Shot(*peer_desktop_, at);
      PixelImage screen = picture;
      for (int y = 0; y < shown.height() && at.top + y < screen.height(); ++y) {
        for (int x = 0; x < shown.width() && at.left + x < screen.width(); ++x) {
          screen.At(at.left + x, at.top + y) = shown.At(x, y);
        }
      }
      return Reduced(screen, colours);
    };
  };
  const auto without_edit = [&](const WineWindow& window) {
    std::vector<ScreenRect> skip = skip_;
    skip.push_back(window.Control(kSampleEdit)->rect);
    return skip;
  };
  const ScreenRect before = sample->rect;
  ASSERT_LT(before.right, 700) << "the window must leave room to move right";
  ASSERT_NE(sample->Control(kSampleEdit), nullptr);
  EXPECT_EQ(WaitForViewerPicture(area_, with_window(*sample), without_edit(*sample)), "");

  const int new_left = 700, new_top = 420;
  ASSERT_EQ(peer_desktop_->Place(WindowQuery::Hwnd(sample->hwnd),
                                 {new_left, new_top, new_left + before.width(),
                                  new_top + before.height()}),
            0);
  sample = WaitUntil([&]() -> std::optional<WineWindow> {
    const std::vector<WineWindow> found = peer_desktop_->List(kSample);
    if (found.empty() || found[0].rect.left != new_left || found[0].rect.top != new_top) {
      return std::nullopt;
    }
    return found[0];
  });
  ASSERT_TRUE(sample) << "the window did not move";
  // The window shows at its new place and the picture again where it was.
  EXPECT_EQ(WaitForViewerPicture(area_, with_window(*sample), without_edit(*sample)), "");
}

TEST_F(ScreenSharingTest, TheCustomerCursorShapeShowsOverTheViewer) {
  const PixelImage picture = TestPicture(1024, 768);
  // The same sample window on both parties: the main one gives the shapes to expect.
  main_sample_ = std::make_unique<WineProgram>(main_, kGallery, std::vector<std::string>{"tools-sample"},
                                               (scratch_ / "main-sample.out").string());
  const std::optional<WineWindow> main_sample = main_desktop_->WaitForWindow(kSample);
  ASSERT_TRUE(main_sample) << main_sample_->Output();
  const WineWindow* main_edit = main_sample->Control(kSampleEdit);
  ASSERT_NE(main_edit, nullptr);
  const XCursorPicture ibeam = MainCursorOver(main_edit->rect.centre_x(), main_edit->rect.centre_y());
  const XCursorPicture arrow = MainCursorOver(main_sample->client.left + 4, main_sample->client.bottom - 4);
  ASSERT_FALSE(ibeam == arrow) << "the edit shows a cursor of its own";

  // The support user's pointer goes over the viewer here: without control it stays the
  // support's own and does not move the customer's, which the test places itself.
  customer_options_ = {"/disablecontrol"};
  ASSERT_NO_FATAL_FAILURE(StartSharedScreen(31003, picture, 1000, 740));
  sample_ = std::make_unique<WineProgram>(peer_, kGallery, std::vector<std::string>{"tools-sample"},
                                          (scratch_ / "sample.out").string());
  const std::optional<WineWindow> sample = peer_desktop_->WaitForWindow(kSample);
  ASSERT_TRUE(sample) << sample_->Output();
  const int arrow_x = sample->client.left + 4, arrow_y = sample->client.bottom - 4;
  ASSERT_TRUE(peer_desktop_->MovePointer(arrow_x, arrow_y));

  // A point of the viewer away from the customer's window.
  const int over_x = area_.left + 900, over_y = area_.top + 100;
  EXPECT_TRUE(ViewerCursorBecomes(over_x, over_y, arrow)) << "the customer's arrow";
  const WineWindow* edit = sample->Control(kSampleEdit);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(peer_desktop_->MovePointer(edit->rect.centre_x(), edit->rect.centre_y()));
  EXPECT_TRUE(ViewerCursorBecomes(over_x, over_y, ibeam)) << "the customer's I-beam";
  ASSERT_TRUE(peer_desktop_->MovePointer(arrow_x, arrow_y));
  EXPECT_TRUE(ViewerCursorBecomes(over_x, over_y, arrow)) << "back to the arrow";
}

TEST_F(ScreenSharingTest, ZoomScalesTheWholeScreenIntoASmallViewerAndOneToOneShowsItsCorner) {
  const PixelImage picture = TestPicture(1024, 768);
  ASSERT_NO_FATAL_FAILURE(StartSharedScreen(31004, picture, 1000, 740));
  ASSERT_EQ(WaitForViewerPicture(area_, expected_, skip_), "");

  // A viewer smaller than the customer's screen.
  std::optional<WineWindow> frame = ViewerFrame();
  ASSERT_TRUE(frame);
  ASSERT_EQ(main_desktop_->Place(WindowQuery::Hwnd(frame->hwnd),
                                 {frame->rect.left, frame->rect.top, frame->rect.left + 640,
                                  frame->rect.top + 560}),
            0);
  const std::optional<WineWindow> small = WaitUntil([&]() -> std::optional<WineWindow> {
    std::optional<WineWindow> now = ViewerFrame();
    if (!now || now->Control(kViewerWindow)->client.width() >= 640) return std::nullopt;
    return now;
  });
  ASSERT_TRUE(small) << "the frame kept its size";
  const ScreenRect area = small->Control(kViewerWindow)->client;

  // Scaled (the session starts so): each flat block's middle shows its colour where the
  // scaled picture puts it; smoothing only mixes colours at the blocks' edges.
  const auto shows_flat_blocks_scaled = [&] {
    const PixelImage shot = Shot(*main_desktop_, area);
    const TileRect draw = ScaledDrawRect(area.width(), area.height(), 1024, 768);
    for (int block = 0; block < 4; ++block) {
      const int remote_x = block * 256 + 128, remote_y = 100;
      const int x = draw.x + remote_x * draw.width / 1024;
      const int y = draw.y + remote_y * draw.height / 768;
      if (shot.width() <= x || shot.height() <= y) return false;
      if (shot.At(x, y) != expected_.At(remote_x, remote_y)) return false;
    }
    return true;
  };
  EXPECT_TRUE(WaitUntil(shows_flat_blocks_scaled)) << "the scaled view";

  // One to one: the top-left corner of the screen, exactly.
  ASSERT_EQ(main_desktop_->Click(WindowQuery::Hwnd(small->hwnd), kZoomButton), 0);
  const std::optional<ScreenRect> corner = WaitUntil([&]() -> std::optional<ScreenRect> {
    std::optional<WineWindow> now = ViewerFrame();
    if (!now) return std::nullopt;
    const WineWindow& viewer = *now->Control(kViewerWindow);
    if ((viewer.style & kHorizontalScrollBar) == 0) return std::nullopt;  // bars come one to one
    return viewer.client;
  });
  ASSERT_TRUE(corner) << "no scroll bars one to one";
  EXPECT_EQ(WaitForViewerPicture(*corner, expected_, skip_), "");

  // Zoom again: scaled again.
  ASSERT_EQ(main_desktop_->Click(WindowQuery::Hwnd(small->hwnd), kZoomButton), 0);
  EXPECT_TRUE(WaitUntil(shows_flat_blocks_scaled)) << "scaled again";
}

TEST_F(ScreenSharingTest, AResolutionChangeOnTheCustomerShowsTheNewSizeInTheViewer) {
  ASSERT_NO_FATAL_FAILURE(StartSharedScreen(31005, TestPicture(1024, 768), 1000, 740));
  ASSERT_EQ(WaitForViewerPicture(area_, expected_, skip_), "");

  resized_ = true;
  SetPeerScreenMode(800, 600);
  ASSERT_EQ(PeerScreenSize(), "800x600");
  const PixelImage smaller = TestPicture(800, 600);
  // The restarted customer role centres its bar on the smaller screen.
  const std::optional<WineWindow> bar = WaitUntil([&]() -> std::optional<WineWindow> {
    std::optional<WineWindow> found = CustomerBar();
    if (!found || found->rect.left == bar_.left) return std::nullopt;
    return found;
  });
  ASSERT_TRUE(bar) << "no customer bar on the smaller screen";
  ASSERT_NO_FATAL_FAILURE(ShowOnPeerRoot(smaller, {bar->rect}));
  ASSERT_TRUE(peer_desktop_->MovePointer(780, 580));
  const std::optional<ScreenRect> area = WaitForViewerArea(800, 600);
  ASSERT_TRUE(area) << "the viewer did not take the new size; " << support_->Output();
  EXPECT_EQ(WaitForViewerPicture(*area, Reduced(smaller, SystemColoursOf(*peer_desktop_)),
                                 Unshared(bar->rect, 780, 580)),
            "");
}

TEST_F(ScreenSharingTest, AQuillscopeCliSupportDecodesTheCustomerScreen) {
  const PixelImage picture = TestPicture(1024, 768);
  ASSERT_NO_FATAL_FAILURE(ShowOnPeerRoot(picture));
  ASSERT_TRUE(peer_desktop_->MovePointer(1000, 740));
  const std::string snapshot = (scratch_ / "support.png").string();
  StartCli(31006, {"--snapshot", snapshot});
  ASSERT_TRUE(WaitUntil([&] { return SessionHas(*relay_, 31006, 1); }));
  customer_ = StartProgram(peer_, 31006, "customer");
  // Once the bar says the screen is transmitted, its Quit ends the session; the customer sends
  // what it captured before it leaves, and the cli writes what it decoded at its end.
  const std::optional<WineWindow> bar = WaitUntil([&]() -> std::optional<WineWindow> {
    std::optional<WineWindow> found = CustomerBar();
    if (!found || found->Control(kBarScreenState)->text != English().TextB(26)) return std::nullopt;
    return found;
  });
  ASSERT_TRUE(bar) << customer_->Output();
  // The customer's view indicator draws its whole captured picture: once the last tile (the
  // bottom-right corner, near white here) is in it, the first pass has put every tile on its
  // way, and the Quit below sends what is still buffered before the session ends.
  ASSERT_EQ(peer_desktop_->Click(WindowQuery::Hwnd(bar->hwnd), kBarViewerPosition), 0);
  const std::optional<WineWindow> indicator =
      peer_desktop_->WaitForWindow(WindowQuery::Title("Viewer scroll position", kProgram));
  ASSERT_TRUE(indicator) << "no view indicator";
  ASSERT_TRUE(WaitUntil([&] {
    const ScreenRect& client = indicator->client;
    const PixelImage corner =
        Shot(*peer_desktop_, {client.right - 3, client.bottom - 3, client.right, client.bottom});
    if (corner.width() == 0) return false;
    const uint32_t pixel = corner.At(1, 1);
    return PixelRed(pixel) > 160 && PixelGreen(pixel) > 160 && PixelBlue(pixel) > 160;
  })) << "the captured picture never reached the bottom-right corner";
  ASSERT_EQ(peer_desktop_->Click(WindowQuery::Hwnd(bar->hwnd), kBarQuit), 0);
  const std::optional<WineWindow> end = WaitForProgramWindow(
      *peer_desktop_, [](const WineWindow& w) { return w.Control(kEndDialogText) != nullptr; });
  ASSERT_TRUE(end) << "no end dialog";
  ASSERT_EQ(peer_desktop_->Click(WindowQuery::Hwnd(end->hwnd), kEndDialogOk), 0);
  EXPECT_EQ(cli_->Wait(kWaitLimit), 0) << cli_->Output();

  PixelImage decoded;
  std::string error;
  ASSERT_TRUE(headless::ReadPngFile(snapshot, decoded, error)) << error;
  ASSERT_EQ(decoded.width(), 1024);
  ASSERT_EQ(decoded.height(), 768);
  std::vector<ScreenRect> unshared = Unshared(bar->rect, 1000, 740);
  unshared.push_back(indicator->rect);
  EXPECT_EQ(Differences(decoded, Reduced(picture, SystemColoursOf(*peer_desktop_)), unshared), "");
}

TEST_F(ScreenSharingTest, TheSupportViewerShowsAQuillscopeCliCustomerScreen) {
  const PixelImage picture = TestPicture(1024, 768);
  const std::string file = (scratch_ / "screen.png").string();
  std::string error;
  ASSERT_TRUE(headless::WritePngFile(file, picture, error)) << error;
  support_ = StartProgram(main_, 31007, "support");
  ASSERT_TRUE(WaitUntil([&] { return SessionHas(*relay_, 31007, 1); }));
  StartCli(31007, {"--screen", file});
  const std::optional<ScreenRect> area = WaitForViewerArea(1024, 768);
  ASSERT_TRUE(area) << support_->Output();
  // The cli has no customer bar; its pointer stays in the middle of its screen.
  EXPECT_EQ(WaitForViewerPicture(*area, Reduced(picture, headless::ClassicSystemColours()),
                                 Unshared({0, 0}, 512, 384)),
            "");
}

}  // namespace
}  // namespace qs::test
