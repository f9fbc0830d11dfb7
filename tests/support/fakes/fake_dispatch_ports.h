// Fakes for the peer dispatchers' collaborators: every port call and every sent message is
// written to a log that tests compare. Thread-safe (one lock per object).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/codec/key_exchange.h"
#include "core/session/dispatch_ports.h"
#include "core/session/peer_message.h"
#include "core/session/peer_sender.h"
#include "tests/support/fakes/fake_ui.h"

namespace qs::testing {

// A peer key offer whose pair decrypts what it encrypts. Offers to the peer are not self-tested
// (a pair near the top of the range may garble the secret, which is then never used), so tests
// that compare secrets draw until the pair passes.
inline PublicKeyBlob SoundPeerKeyOffer(KeyExchange& keys) {
  for (;;) {
    PublicKeyBlob offer = keys.MakePeerKeyOffer();
    if (keys.KeyPairSelfTest()) return offer;
  }
}

// Keeps every message handed to it; optionally refuses them.
class RecordingPeerSender : public PeerSender {
 public:
  struct Sent {
    int channel;
    std::string bytes;
  };
  bool SendPeerMessage(int channel, std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({channel, std::string(bytes)});
    return accept_;
  }
  std::vector<Sent> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(sent_, {});
  }
  // Types of the channel-0 messages sent so far, then forgets them.
  std::vector<int32_t> TakeTypes() {
    std::vector<int32_t> types;
    for (const Sent& s : Take()) {
      PeerMessageView m(s.bytes);
      if (s.channel == 0 && PeerMessageView::FromWire(s.bytes, m)) types.push_back(m.Type());
    }
    return types;
  }
  void SetAccept(bool accept) { accept_ = accept; }

 private:
  std::mutex mutex_;
  std::vector<Sent> sent_;
  bool accept_ = true;
};

// Every port at once; each call appends a short line such as "Decode(12)" to the log.
class FakePorts : public CapturePort,
                  public ViewerPort,
                  public InputPort,
                  public ClipboardPort,
                  public QuickTransferPort,
                  public RecorderPort,
                  public FileTransferPort,
                  public PeerSettingsPort,
                  public test::FakeUi {
 public:
  DispatchPorts All() {
    DispatchPorts ports;
    ports.capture = this;
    ports.viewer = this;
    ports.input = this;
    ports.clipboard = this;
    ports.quick = this;
    ports.recorder = this;
    ports.file_transfer = this;
    ports.settings = this;
    return ports;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(log_, {});
  }
  // Drops the recorder's lines, for tests about the actions only.
  std::vector<std::string> TakeActions() {
    std::vector<std::string> out;
    for (std::string& line : Take()) {
      if (line.rfind("Record(", 0) != 0) out.push_back(std::move(line));
    }
    return out;
  }

  void UpdateCaptureClip() override { Log("UpdateCaptureClip"); }
  void WakeCapture() override { Log("WakeCapture"); }
  void MarkWindowAt(int x, int y) override {
    Log("MarkWindowAt(" + std::to_string(x) + "," + std::to_string(y) + ")");
  }
  void MarkFocusArea() override { Log("MarkFocusArea"); }
  void StoreViewRect(const ViewRect& r) override {
    Log("StoreViewRect(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
        std::to_string(r.Right) + "," + std::to_string(r.Bottom) + ")");
  }
  void SetRemoteFormat(const ScreenFormat& f) override {
    Log("SetRemoteFormat(" + std::to_string(f.ScreenWidth) + "x" + std::to_string(f.ScreenHeight) +
        ")");
  }
  void AdaptPalette(const uint32_t*, size_t count) override {
    Log("AdaptPalette(" + std::to_string(count) + ")");
  }
  void OpenViewerImage() override { Log("OpenViewerImage"); }
  void DecodeTileRecord(std::string_view record) override {
    Log("Decode(" + std::to_string(record.size()) + ")");
  }
  void NoteScreenUpdated() override { Log("NoteScreenUpdated"); }
  void SetRemoteCursor(int32_t id) override { Log("SetRemoteCursor(" + std::to_string(id) + ")"); }
  void ShowCursorImage(int32_t index, std::string_view image) override {
    Log("ShowCursorImage(" + std::to_string(index) + "," + std::to_string(image.size()) + ")");
  }
  void MoveRemotePointer(int16_t x, int16_t y) override {
    Log("MoveRemotePointer(" + std::to_string(x) + "," + std::to_string(y) + ")");
  }
  using test::FakeUi::ShowStatus;  // the status window; this fake only logs the viewer's panel
  void ShowStatus(int text_number, bool attention) override {
    Log("ShowStatus(" + std::to_string(text_number) + (attention ? ",attention)" : ")"));
  }
  void NotifyDataArrived() override { Log("DataArrived"); }
  void SendViewRect() override { Log("SendViewRect"); }
  void InjectInputEvent(std::string_view event) override {
    Log("Inject(" + std::to_string(event.size()) + ")");
  }
  void AcceptPeerClipboardText(std::string_view text) override {
    Log("Clipboard(" + std::string(text) + ")");
  }
  void HandleQuickMessage(int32_t type, const PeerMessageView&) override {
    Log("Quick(" + std::to_string(type) + ")");
  }
  void ChooseAndOfferFiles() override { Log("ChooseAndOfferFiles"); }
  void RecordMessage(const PeerMessageView& record) override {
    Log("Record(" + std::to_string(record.Type()) + ")");
  }
  void HandleFileTransferMessage(std::string_view data) override {
    Log("FileTransfer(" + std::to_string(data.size()) + ")");
  }
  bool AcceptPeerSettings(const void*, size_t length) override {
    Log("Settings(" + std::to_string(length) + ")");
    return true;
  }
  int ShowMessage(std::string_view text, std::string_view caption, uint32_t style) override {
    Log("Message(" + std::string(text) + "|" + std::string(caption) + "|" +
        std::to_string(style) + ")");
    return MB_ANSWER_OK;
  }

 private:
  void Log(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> log_;
};

}  // namespace qs::testing
