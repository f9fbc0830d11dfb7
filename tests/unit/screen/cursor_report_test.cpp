// Cursor shapes and positions: the customer's report and the support side's table.
#include <gtest/gtest.h>

#include <map>

#include "core/screen/cursor_reporter.h"
#include "core/viewer/remote_cursors.h"
#include "tests/support/fakes/fake_screen.h"
#include "tests/support/fakes/fake_viewer.h"
#include "tests/unit/screen/capture_fakes.h"

namespace qs {
namespace {

using test::FakeScreen;
using capture_test::KeepingPeerSender;
using test::FakeCursorDisplay;

// What one sent message says: "shape 32513", "image 0 hotspot 7", "position 3,4".
std::vector<std::string> Describe(const std::vector<std::string>& messages) {
  std::vector<std::string> out;
  for (const std::string& bytes : messages) {
    PeerMessageView m(bytes);
    PeerMessageView::FromWire(bytes, m);
    int32_t id = 0, index = 0;
    int16_t x = 0, y = 0;
    std::string_view image;
    if (ReadCursorShape(m, id) && m.Type() == MSG_CURSOR_SHAPE) {
      out.push_back("shape " + std::to_string(id));
    } else if (m.Type() == MSG_CURSOR_IMAGE && ReadCursorImage(m, index, image)) {
      out.push_back("image " + std::to_string(index) + " hotspot " +
                    std::to_string(CursorImage::FromBytes(image).HotspotX()));
    } else if (m.Type() == MSG_CURSOR_POSITION && ReadCursorPosition(m, x, y)) {
      out.push_back("position " + std::to_string(x) + "," + std::to_string(y));
    }
  }
  return out;
}

class CursorReportTest : public ::testing::Test {
 protected:
  CursorReportTest() : desktop(100, 100), sender(link, run), reporter(desktop, sender) {}
  std::vector<std::string> Report(CursorHandle cursor) {
    desktop.SetCursor(cursor);
    reporter.ReportCursorShape();
    return Describe(link.Take());
  }
  using Lines = std::vector<std::string>;

  RunState run;
  FakeScreen desktop;
  KeepingPeerSender link;
  PeerMessageSender sender;
  CursorReporter reporter;
};

TEST_F(CursorReportTest, PredefinedCursorsTravelAsTheirIdentifiers) {
  const CursorHandle arrow = 1000, ibeam = 1001;  // 32512, 32513
  EXPECT_EQ(Report(arrow), Lines{"shape 32512"});
  EXPECT_EQ(Report(arrow), Lines{});
  EXPECT_EQ(Report(ibeam), Lines{"shape 32513"});
}

TEST_F(CursorReportTest, CustomCursorsGoOnceAsImagesThenBy40000Identifiers) {
  const CursorHandle a = 5007, b = 5009, arrow = 1000;
  EXPECT_EQ(Report(a), Lines{"image 0 hotspot 7"});
  EXPECT_EQ(Report(b), Lines{"image 1 hotspot 9"});
  EXPECT_EQ(Report(a), Lines{"shape 40000"});
  EXPECT_EQ(Report(b), Lines{"shape 40001"});
  EXPECT_EQ(Report(arrow), Lines{"shape 32512"});
  EXPECT_EQ(Report(b), Lines{"shape 40001"});
  EXPECT_EQ(reporter.table().count(), 2);
  // An unreadable cursor is an all-zero image, sent once like any other.
  EXPECT_EQ(Report(4999), Lines{"image 2 hotspot 0"});
  EXPECT_EQ(*reporter.table().At(2), CursorImage{});
}

// Another program's cursor that cannot be read (under Wine) takes the standard shape of the
// control under the pointer instead of an empty image.
TEST_F(CursorReportTest, AnUnreadableCursorTakesTheShapeOfTheControlUnderThePointer) {
  desktop.SetClassUnderPointer("EDIT");
  EXPECT_EQ(Report(4999), Lines{"shape 32513"});
  desktop.SetClassUnderPointer("RichEdit20W");
  EXPECT_EQ(Report(4998), Lines{});  // the same shape is not sent again
  desktop.SetClassUnderPointer("#32770");
  EXPECT_EQ(Report(4997), Lines{"shape 32512"});
  EXPECT_EQ(reporter.table().count(), 0);
}

// The customer's table keeps to the bound the support side accepts: beyond it, new images
// replace the oldest entries in turn, and the support side takes every index sent.
TEST_F(CursorReportTest, AFullTableReplacesItsEntriesInTurn) {
  FakeCursorDisplay display;
  RemoteCursors support(display);
  auto report_to_support = [&](CursorHandle cursor) {
    const Lines lines = Report(cursor);
    const std::string image_prefix = "image ";
    if (!lines.empty() && lines[0].rfind(image_prefix, 0) == 0) {
      const int32_t index = std::stoi(lines[0].substr(image_prefix.size()));
      EXPECT_TRUE(support.OnCursorImage(index, reporter.table().At(index)->Bytes()));
    }
    return lines;
  };
  for (int i = 0; i < MAX_CURSOR_IMAGES; ++i) report_to_support(5000 + static_cast<CursorHandle>(i));
  EXPECT_EQ(reporter.table().count(), MAX_CURSOR_IMAGES);
  const auto last = static_cast<CursorHandle>(5000 + MAX_CURSOR_IMAGES);
  EXPECT_EQ(report_to_support(last),
            Lines{"image 0 hotspot " + std::to_string(MAX_CURSOR_IMAGES)});
  EXPECT_EQ(report_to_support(5001), Lines{"shape 40001"});
  EXPECT_EQ(report_to_support(5000), Lines{"image 1 hotspot 0"});  // replaced, so sent again
  EXPECT_EQ(report_to_support(last), Lines{"shape 40000"});
  EXPECT_EQ(reporter.table().count(), MAX_CURSOR_IMAGES);
  EXPECT_EQ(support.table().count(), MAX_CURSOR_IMAGES);
}

TEST_F(CursorReportTest, PositionGoesWhenItMovedOrWhenForced) {
  desktop.SetPointer({3, 4});
  reporter.ReportPointerPosition(false);
  reporter.ReportPointerPosition(false);
  reporter.ReportPointerPosition(true);
  desktop.SetPointer({5, 4});
  reporter.ReportPointerPosition(false);
  EXPECT_EQ(Describe(link.Take()), (Lines{"position 3,4", "position 3,4", "position 5,4"}));
}

TEST(RemoteCursors, ImagesAreKeptByIndexAndNamedBy40000Identifiers) {
  FakeCursorDisplay display;
  RemoteCursors cursors(display);
  CursorImage image;
  image.SetHotspot(7, 1);
  EXPECT_TRUE(cursors.OnCursorImage(2, image.Bytes()));  // beyond the table: it grows
  EXPECT_EQ(cursors.table().count(), 3);
  cursors.OnCursorShape(32513);
  cursors.OnCursorShape(0);  // ignored
  cursors.OnCursorShape(40002);
  cursors.OnCursorShape(40000);  // a slot never received: no cursor
  cursors.OnCursorShape(40100);  // beyond the table: no cursor
  EXPECT_EQ(display.shown, (std::vector<CursorHandle>{100000, 32513, 100000, 0, 0}));
  // Indices a peer could use to grow the table without bound are refused.
  EXPECT_FALSE(cursors.OnCursorImage(-1, image.Bytes()));
  EXPECT_FALSE(cursors.OnCursorImage(MAX_CURSOR_IMAGES, image.Bytes()));
  EXPECT_EQ(cursors.table().count(), 3);
  // A short image is zero-filled.
  EXPECT_TRUE(cursors.OnCursorImage(0, image.Bytes().substr(0, 6)));
  EXPECT_EQ(display.made.size(), 2u);
  cursors.Release();
  EXPECT_TRUE(display.made.empty());
  EXPECT_EQ(cursors.table().count(), 0);
}

}  // namespace
}  // namespace qs
