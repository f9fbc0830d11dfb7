// Fakes for the support side's window ports: cursors numbered as they are made, and a viewer
// window that records what the screen pipeline asked of it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/viewer/cursor_display_port.h"
#include "core/viewer/viewer_window_port.h"

namespace qs::test {

// Cursor handles numbered as they are made (from 100000); the viewer's cursor is logged.
// One thread at a time (the receive thread of a test).
class FakeCursorDisplay : public CursorDisplayPort {
 public:
  CursorHandle LoadPredefinedCursor(int32_t id) override { return static_cast<CursorHandle>(id); }
  CursorHandle MakeCursor(const CursorImage& image) override {
    const CursorHandle handle = next_++;
    made[handle] = image.HotspotX();
    return handle;
  }
  void DestroyCursor(CursorHandle cursor) override { made.erase(cursor); }
  void SetViewerCursor(CursorHandle cursor) override { shown.push_back(cursor); }
  std::map<CursorHandle, int> made;  // live cursors and their hot spots
  std::vector<CursorHandle> shown;

 private:
  CursorHandle next_ = 100000;
};


// Records every call; the visible part is a knob. Thread-safe.
class FakeViewerWindow : public ViewerWindowPort {
 public:
  void SetVisibleRect(std::optional<ViewRect> rect) {
    std::lock_guard<std::mutex> hold(lock_);
    visible_ = rect;
  }
  // "status:TEXT[!]", "data", "pointer:X,Y", "tile:X,Y" in the order they came.
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  int TilesShown() const {
    std::lock_guard<std::mutex> hold(lock_);
    return tiles_;
  }
  // The screen sizes the window was told of, "WxH" each (kept apart from Calls()).
  std::vector<std::string> Formats() const {
    std::lock_guard<std::mutex> hold(lock_);
    return formats_;
  }

  void ShowStatus(std::string_view text, bool attention) override {
    Log("status:" + std::string(text) + (attention ? "!" : ""));
  }
  void DataArrived() override { Log("data"); }
  void PointerMoved(int16_t x, int16_t y) override {
    Log("pointer:" + std::to_string(x) + "," + std::to_string(y));
  }
  void TileShown(const TileRect& rect) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++tiles_;
    calls_.push_back("tile:" + std::to_string(rect.x) + "," + std::to_string(rect.y));
  }
  void FormatChanged(int width, int height) override {
    std::lock_guard<std::mutex> hold(lock_);
    formats_.push_back(std::to_string(width) + "x" + std::to_string(height));
  }
  std::optional<ViewRect> VisibleRect() override {
    std::lock_guard<std::mutex> hold(lock_);
    return visible_;
  }

 private:
  void Log(std::string line) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(line));
  }
  mutable std::mutex lock_;
  std::vector<std::string> calls_;
  std::vector<std::string> formats_;
  std::optional<ViewRect> visible_;
  int tiles_ = 0;
};

}  // namespace qs::test
