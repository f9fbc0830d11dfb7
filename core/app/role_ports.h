// RolePorts: the dispatcher's capture and viewer ports for the whole session, routed to the
// pipeline of the role under way: the customer role installs its capture loop, the support
// role its remote screen, and each removes it before it goes. Calls while none is installed are
// dropped: a message for a role that has ended has nothing left to act on.
// Threading: the port methods run on the receive (or playback) thread, Set* on the main thread;
// Set* returns once no call into the previous object is in flight.
#pragma once

#include <shared_mutex>

#include "core/screen/capture_loop.h"
#include "core/session/dispatch_ports.h"
#include "core/viewer/remote_screen.h"

namespace qs {

class RolePorts final : public CapturePort, public ViewerPort {
 public:
  void SetCapture(CaptureLoop* capture) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    capture_ = capture;
  }
  void SetViewer(RemoteScreen* viewer) {
    std::unique_lock<std::shared_mutex> hold(lock_);
    viewer_ = viewer;
  }
  // Calls `f` with the installed remote screen; false when none is installed.
  template <class F>
  bool WithViewer(F&& f) {
    std::shared_lock<std::shared_mutex> hold(lock_);
    if (viewer_ == nullptr) return false;
    f(*viewer_);
    return true;
  }

  // CapturePort.
  void UpdateCaptureClip() override { WithCapture([](CaptureLoop& c) { c.UpdateCaptureClip(); }); }
  void WakeCapture() override { WithCapture([](CaptureLoop& c) { c.WakeCapture(); }); }
  void StoreViewRect(const ViewRect& r) override {
    WithCapture([&](CaptureLoop& c) { c.StoreViewRect(r); });
  }
  void MarkWindowAt(int x, int y) override {
    WithCapture([&](CaptureLoop& c) { c.MarkWindowAt(x, y); });
  }
  void MarkFocusArea() override { WithCapture([](CaptureLoop& c) { c.MarkFocusArea(); }); }

  // ViewerPort.
  void SetRemoteFormat(const ScreenFormat& f) override {
    WithViewer([&](RemoteScreen& v) { v.SetRemoteFormat(f); });
  }
  void AdaptPalette(const uint32_t* colours, size_t count) override {
    WithViewer([&](RemoteScreen& v) { v.AdaptPalette(colours, count); });
  }
  void OpenViewerImage() override { WithViewer([](RemoteScreen& v) { v.OpenViewerImage(); }); }
  void DecodeTileRecord(std::string_view r) override {
    WithViewer([&](RemoteScreen& v) { v.DecodeTileRecord(r); });
  }
  void NoteScreenUpdated() override { WithViewer([](RemoteScreen& v) { v.NoteScreenUpdated(); }); }
  void SetRemoteCursor(int32_t id) override {
    WithViewer([&](RemoteScreen& v) { v.SetRemoteCursor(id); });
  }
  void ShowCursorImage(int32_t index, std::string_view image) override {
    WithViewer([&](RemoteScreen& v) { v.ShowCursorImage(index, image); });
  }
  void MoveRemotePointer(int16_t x, int16_t y) override {
    WithViewer([&](RemoteScreen& v) { v.MoveRemotePointer(x, y); });
  }
  void ShowStatus(int n, bool attention) override {
    WithViewer([&](RemoteScreen& v) { v.ShowStatus(n, attention); });
  }
  void NotifyDataArrived() override { WithViewer([](RemoteScreen& v) { v.NotifyDataArrived(); }); }
  void SendViewRect() override { WithViewer([](RemoteScreen& v) { v.SendViewRect(); }); }

 private:
  template <class F>
  void WithCapture(F&& f) {
    std::shared_lock<std::shared_mutex> hold(lock_);
    if (capture_ != nullptr) f(*capture_);
  }

  std::shared_mutex lock_;
  CaptureLoop* capture_ = nullptr;
  RemoteScreen* viewer_ = nullptr;
};

}  // namespace qs
