#include "core/session/dispatcher.h"

#include <cmath>
#include <thread>
#include <utility>

#include "core/codec/key_exchange.h"
#include "core/diag/transfer_log.h"
#include "core/ui/ui_port.h"

namespace qs {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A peer's public key as the scheme makes them: whole numbers of at most 53 bits. The modular
// power counts a fractional exponent down one by one, so a key such as 4e15 + 0.5 would hold
// the receive thread for good.
bool WholeKeyNumber(double v) {
  return std::isfinite(v) && v >= 1 && v <= 9007199254740992.0 && std::floor(v) == v;
}

void LogIgnored(const char* what, const PeerMessageView& message) {
  WriteLog(std::string("Ignored peer message (") + what + "): type " +
           std::to_string(message.Type()) + ", length " + std::to_string(message.Length()));
}

}  // namespace

void PeerDispatcher::LogUnknownType(int32_t type) {
  const uint32_t seen = ++unknown_types_;
  if (seen <= DISPATCH_LOG_LIMIT) WriteLog("UNKNOWN PACKET TYPE " + std::to_string(type));
  if (seen == DISPATCH_LOG_LIMIT) WriteLog("FURTHER UNKNOWN PACKET TYPES NOT LOGGED");
}

PeerDispatcher::PeerDispatcher(RunState& run, PeerMessageSender& sender, KeyExchange& keys,
                               DispatchPorts ports, DispatchTimings timings)
    : run_(run), sender_(sender), keys_(keys), ports_(ports), timings_(timings) {}

void PeerDispatcher::OnPeerData(int channel, const void* data, size_t length) {
  if (run_.gRole == ROLE_SUPPORT) NotifyDataArrived();
  if (channel == 0 && data == nullptr && length == 0) return;
  if (data == nullptr) return;

  std::string_view bytes(static_cast<const char*>(data), length);
  PeerMessageView message(bytes);
  const bool framed = PeerMessageView::FromWire(bytes, message);

  // On the other channels a framed record loses its Length field; anything else (such as the
  // settings record) is passed as it came.
  const std::string_view payload = framed ? message.Bytes() : bytes;
  if (channel == FILE_TRANSFER_CHANNEL) {
    if (ports_.file_transfer != nullptr) ports_.file_transfer->HandleFileTransferMessage(payload);
    return;
  }
  if (channel == SETTINGS_CHANNEL) {
    if (ports_.settings != nullptr) {
      ports_.settings->AcceptPeerSettings(payload.data(), payload.size());
    }
    return;
  }
  if (!framed) {
    // Without a matching Length field the bytes are not a peer message; reading them as one
    // would take the Length for the Type.
    WriteLog("Ignored peer data without a matching length field: " + std::to_string(length) +
             " bytes on channel " + std::to_string(channel));
    return;
  }
  if (run_.gRole == ROLE_CUSTOMER) {
    DispatchAtCustomer(message);
  } else {
    DispatchAtSupport(message);
  }
}

bool PeerDispatcher::LongEnough(const PeerMessageView& message, Role receiver) const {
  if (message.HasType() && message.Length() >= MinimumLength(message.Type(), receiver)) {
    return true;
  }
  LogIgnored("too short", message);
  return false;
}

void PeerDispatcher::DispatchAtCustomer(const PeerMessageView& message) {
  if (!LongEnough(message, ROLE_CUSTOMER)) return;
  switch (message.Type()) {
    case MSG_SUPPORT_READY:
      run_.gPeerStartEvent.Set();
      break;
    case MSG_SWAP_BEGIN:
      run_.PeerBeganSwap();
      break;
    case MSG_SWAP_COMMIT:
      run_.CommitSwap();
      break;
    case MSG_SESSION_CLOSE:
      run_.PeerEnded();
      run_.EndSession(0, "The support side closed the session.");
      break;
    case MSG_HICOLOR_ON:
    case MSG_HICOLOR_OFF:
      run_.gHiColor = message.Type() == MSG_HICOLOR_ON;
      break;
    case MSG_FULL_DESKTOP:
    case MSG_WINDOWS_ONLY:
      run_.gWindowsOnly = message.Type() == MSG_WINDOWS_ONLY;
      if (ports_.capture != nullptr) {
        ports_.capture->UpdateCaptureClip();
        ports_.capture->WakeCapture();
      }
      break;
    case MSG_QUICK_SEND_REQUEST:
      if (ports_.quick != nullptr) ports_.quick->ChooseAndOfferFiles();
      break;
    case MSG_CLIPBOARD_TO_CUSTOMER: {
      std::string_view text;
      if (!ReadClipboardText(message, text)) return LogIgnored("text length", message);
      if (ports_.clipboard != nullptr) ports_.clipboard->AcceptPeerClipboardText(text);
      break;
    }
    case -MSG_QUICK_OFFER:
    case -MSG_QUICK_DATA:
    case -MSG_QUICK_ACCEPT:
    case -MSG_QUICK_ABORT:
      OnQuickMessage(message);
      break;
    case MSG_PEER_SECRET: {
      std::string_view ciphertext;
      if (!ReadPeerSecret(message, ciphertext)) return LogIgnored("secret length", message);
      keys_.AcceptPeerSecret(ciphertext);
      run_.gPeerKeyEvent.Set();
      break;
    }
    case MSG_VIEW_RECT: {
      ViewRect rect;
      if (ReadViewRect(message, rect) && ports_.capture != nullptr) {
        ports_.capture->StoreViewRect(rect);
      }
      break;
    }
    case MSG_INPUT_EVENT: {
      std::string_view event;
      if (run_.gHalted || !ReadInputEvent(message, event)) break;
      if (ports_.input != nullptr) ports_.input->InjectInputEvent(event);
      break;
    }
    default:  // MSG_SUPPORT_ALIVE and unknown codes
      break;
  }
}

void PeerDispatcher::DispatchAtSupport(const PeerMessageView& message) {
  if (!run_.gPlaybackMode && ports_.recorder != nullptr) ports_.recorder->RecordMessage(message);
  if (!LongEnough(message, ROLE_SUPPORT)) return;
  ViewerPort* viewer = ports_.viewer;
  switch (message.Type()) {
    case MSG_SUPPORT_READY:
      run_.gPeerStartEvent.Set();
      break;
    case MSG_SCREEN_FORMAT:
      OnScreenFormat(message);
      break;
    case MSG_SCREEN_UPDATE: {
      const bool whole = WalkTileRecords(message, [&](std::string_view record) {
        if (viewer != nullptr) viewer->DecodeTileRecord(record);
      });
      if (!whole) LogIgnored("tile records past the end", message);
      if (viewer != nullptr) viewer->NoteScreenUpdated();
      break;
    }
    case MSG_CUSTOMER_END:
      run_.PeerEnded();
      break;
    case MSG_CURSOR_SHAPE: {
      int32_t id = 0;
      if (ReadCursorShape(message, id) && viewer != nullptr) viewer->SetRemoteCursor(id);
      break;
    }
    case MSG_CURSOR_IMAGE: {
      int32_t index = 0;
      std::string_view image;
      if (ReadCursorImage(message, index, image) && viewer != nullptr) {
        viewer->ShowCursorImage(index, image);
      }
      break;
    }
    case MSG_CURSOR_POSITION: {
      int16_t x = 0, y = 0;
      if (ReadCursorPosition(message, x, y) && viewer != nullptr) viewer->MoveRemotePointer(x, y);
      break;
    }
    case MSG_SWAP_READY:
      run_.CommitSwap();
      break;
    // While a swap handshake runs (gSwitchInProgress), gSwitchRequested means the customer's
    // MSG_SWAP_READY; a request that crossed our MSG_SWAP_BEGIN must not stand in for it, or the
    // commit would overtake the customer's answer, which then ends the next role as well.
    case MSG_SWAP_REQUEST:
      run_.PeerAskedSwap();
      break;
    case MSG_RESTART_REQUEST:
      run_.PeerAskedRestart();
      break;
    case MSG_CLIPBOARD_TO_SUPPORT: {
      std::string_view text;
      if (!ReadClipboardText(message, text)) return LogIgnored("text length", message);
      if (ports_.clipboard != nullptr) ports_.clipboard->AcceptPeerClipboardText(text);
      break;
    }
    case MSG_QUICK_OFFER:
    case MSG_QUICK_DATA:
    case MSG_QUICK_ACCEPT:
    case MSG_QUICK_ABORT:
      OnQuickMessage(message);
      break;
    case MSG_QUICK_KEEPALIVE:
    // Quick transfer codes of the support side's own direction are not for it.
    case -MSG_QUICK_OFFER:
    case -MSG_QUICK_DATA:
    case -MSG_QUICK_ACCEPT:
    case -MSG_QUICK_ABORT:
      break;
    case MSG_SESSION_HALTED:
      if (viewer != nullptr) viewer->ShowStatus(13, true);  // "Remote session INACTIVE"
      run_.gHalted = true;
      break;
    case MSG_SESSION_RESUMED:
      if (viewer != nullptr) viewer->ShowStatus(43, false);  // "Connection is active."
      run_.gHalted = false;
      break;
    default:
      // Logged, not shown: a modal box would hold the receive thread (and a peer could open
      // them one after another).
      LogUnknownType(message.Type());
      break;
  }
}

void PeerDispatcher::OnQuickMessage(const PeerMessageView& message) {
  int32_t file_index = 0;
  std::string_view data;
  const int32_t code = message.Type() < 0 ? -message.Type() : message.Type();
  if (code == MSG_QUICK_DATA && !ReadQuickData(message, file_index, data)) {
    return LogIgnored("data length", message);
  }
  if (ports_.quick != nullptr) ports_.quick->HandleQuickMessage(message.Type(), message);
}

void PeerDispatcher::OnScreenFormat(const PeerMessageView& message) {
  ScreenFormat format;
  if (!ReadScreenFormat(message, format)) return LogIgnored("screen format", message);
  ViewerPort* viewer = ports_.viewer;
  if (viewer != nullptr) viewer->SetRemoteFormat(format);
  if (!run_.gPeerSecretDone && !run_.gPlaybackMode) AnswerKeyOffer(format);
  if (viewer != nullptr) {
    viewer->AdaptPalette(format.SystemColours.data(), format.ValidColourCount());
    viewer->OpenViewerImage();
  }
  run_.FormatReceivedEvent.Set();
  if (!WaitUnlessLeaving(run_.ViewerReadyEvent)) return;
  std::this_thread::sleep_for(timings_.view_rect_delay);
  if (viewer != nullptr) viewer->SendViewRect();
}

void PeerDispatcher::AnswerKeyOffer(const ScreenFormat& format) {
  const std::string_view offer = format.OfferedKey();
  // Only a whole blob is an offer; a format without one is not answered, so no secret is made
  // from a key of zeros.
  if (offer.size() < PUBLIC_KEY_BLOB_LENGTH) return;
  const PublicKeyBlob blob = PublicKeyBlob::Parse(offer);
  if (!WholeKeyNumber(blob.PublicExponent) || !WholeKeyNumber(blob.Modulus)) {
    WriteLog("Ignored a peer key offer that is not a pair of whole numbers.");
    return;
  }
  const Bytes ciphertext = keys_.AnswerPeerKeyOffer(blob);
  Bytes& scratch = ScratchMessageBuffer();
  BuildPeerSecret(scratch, ciphertext);
  sender_.SendToPeer(scratch);
  run_.gPeerSecretDone = true;
}

bool PeerDispatcher::WaitUnlessLeaving(Event& event) {
  while (!event.WaitFor(timings_.wait_slice)) {
    if (run_.gLeaveRole || run_.SessionGone()) return false;
  }
  return true;
}

void PeerDispatcher::NotifyDataArrived() {
  const int64_t now = NowMs();
  int64_t last = last_data_notice_ms_.load();
  if (now - last < timings_.data_arrived_interval.count()) return;
  if (!last_data_notice_ms_.compare_exchange_strong(last, now)) return;
  if (ports_.viewer != nullptr) ports_.viewer->NotifyDataArrived();
}

}  // namespace qs
