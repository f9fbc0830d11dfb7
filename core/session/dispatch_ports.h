// What the peer message dispatchers call into: the screen, viewer, input, clipboard, quick
// transfer, recorder and the other channels. Each is implemented by the core component that
// owns the state; every method is pure virtual, and a component that is absent is a null
// pointer in DispatchPorts, never an object that silently drops calls.
// All methods are called on the packet layer's receive thread (or the playback thread), one
// message at a time; implementations hand work to their own threads where they must.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/session/peer_message.h"

namespace qs {

// Customer side: the capture loop and what the support side asks of it.
class CapturePort {
 public:
  virtual ~CapturePort() = default;
  // Applies gWindowsOnly to the capture's clip region.
  virtual void UpdateCaptureClip() = 0;
  // Signals CaptureWakeEvent.
  virtual void WakeCapture() = 0;
  // The part of the screen the support side's viewer shows.
  virtual void StoreViewRect(const ViewRect& rect) = 0;
  // After injected input: the window under a click, or the area keyboard input lands in, is
  // likely to change; both signal CaptureWakeEvent.
  virtual void MarkWindowAt(int x, int y) = 0;
  virtual void MarkFocusArea() = 0;
};

// Support side: decoder, viewer window, remote cursor and status panel.
class ViewerPort {
 public:
  virtual ~ViewerPort() = default;
  // Remote screen geometry and depth layout from a screen format.
  virtual void SetRemoteFormat(const ScreenFormat& format) = 0;
  // Adapts the palette with the peer's system colours (0x00BBGGRR).
  virtual void AdaptPalette(const uint32_t* colours, size_t count) = 0;
  // Marks the viewer as having a picture and creates the decode bitmap.
  virtual void OpenViewerImage() = 0;
  virtual void DecodeTileRecord(std::string_view record) = 0;
  // The screen changed since the last pointer position (for the pointer logic).
  virtual void NoteScreenUpdated() = 0;
  virtual void SetRemoteCursor(int32_t cursor_id) = 0;
  virtual void ShowCursorImage(int32_t index, std::string_view image) = 0;
  virtual void MoveRemotePointer(int16_t x, int16_t y) = 0;
  // A numbered status text in the status panel, with or without the attention flag.
  virtual void ShowStatus(int text_number, bool attention) = 0;
  // Posted at most every 0.2 s while data arrives; the viewer shows whether the link is alive.
  virtual void NotifyDataArrived() = 0;
  // Sends the current view rectangle to the customer.
  virtual void SendViewRect() = 0;
};

// Customer side: injection of the support side's input.
class InputPort {
 public:
  virtual ~InputPort() = default;
  virtual void InjectInputEvent(std::string_view input_event) = 0;
};

// Both sides: the peer's clipboard text becomes the last text exchanged and the local one.
class ClipboardPort {
 public:
  virtual ~ClipboardPort() = default;
  virtual void AcceptPeerClipboardText(std::string_view text) = 0;
};

// Both sides: quick file transfer to the peer's desktop.
class QuickTransferPort {
 public:
  virtual ~QuickTransferPort() = default;
  // A quick transfer message of the other direction; its fixed fields and inner lengths have
  // been checked against the received bytes.
  virtual void HandleQuickMessage(int32_t type, const PeerMessageView& record) = 0;
  // Customer: the support side asks for files. Must return at once (the chooser runs on a
  // thread of its own).
  virtual void ChooseAndOfferFiles() = 0;
};

// Support side: the recording of a live session.
class RecorderPort {
 public:
  virtual ~RecorderPort() = default;
  // Every received message, from its Type field on; the Length field equals record.Length().
  virtual void RecordMessage(const PeerMessageView& record) = 0;
};

// Channel 6: the peer's settings record.
class PeerSettingsPort {
 public:
  virtual ~PeerSettingsPort() = default;
  // Replaces the settings in force when the record is acceptable; returns whether it did.
  virtual bool AcceptPeerSettings(const void* bytes, size_t length) = 0;
};

// Channel 5: the file transfer window's protocol.
class FileTransferPort {
 public:
  virtual ~FileTransferPort() = default;
  virtual void HandleFileTransferMessage(std::string_view data) = 0;
};

// The dispatchers' collaborators; a null pointer means the component is absent.
struct DispatchPorts {
  CapturePort* capture = nullptr;
  ViewerPort* viewer = nullptr;
  InputPort* input = nullptr;
  ClipboardPort* clipboard = nullptr;
  QuickTransferPort* quick = nullptr;
  RecorderPort* recorder = nullptr;
  FileTransferPort* file_transfer = nullptr;
  PeerSettingsPort* settings = nullptr;  // takes the peer's settings record (channel 6)
};

}  // namespace qs
