// The peer messages the two clients of a session exchange on channel 0: codes, bodies, builders
// and bounds-checked readers.
//
// A `PeerMessage` is a signed 32-bit `Length` (bytes that follow it), a signed 32-bit `Type`
// and a body. A code means different things in the two directions: code 7 from the customer
// asks for a restart, code 7 from the support side carries clipboard text. Offsets below are
// counted from the start of the whole message, Length field included.
//
// Builders write the whole message into a caller's buffer (normally the sending thread's
// scratch buffer), reusing its capacity; reserved bytes are zero. Readers take the message from
// its Type field on, as the dispatchers see it, and return false when the fields they read lie
// beyond the received bytes. All functions are pure and thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/byte_order.h"
#include "core/base/run_state.h"

namespace qs {

// Customer to support (acted on by the support side's dispatcher).
constexpr int32_t MSG_SCREEN_FORMAT = 1;
constexpr int32_t MSG_SCREEN_UPDATE = 3;
constexpr int32_t MSG_CURSOR_POSITION = 5;
constexpr int32_t MSG_SWAP_READY = 6;
constexpr int32_t MSG_RESTART_REQUEST = 7;
constexpr int32_t MSG_CURSOR_SHAPE = 11;
constexpr int32_t MSG_CUSTOMER_END = 12;
constexpr int32_t MSG_CURSOR_IMAGE = 13;
constexpr int32_t MSG_SWAP_REQUEST = 14;
constexpr int32_t MSG_CLIPBOARD_TO_SUPPORT = 15;
constexpr int32_t MSG_SESSION_HALTED = 22;
constexpr int32_t MSG_SESSION_RESUMED = 23;

// Support to customer (acted on by the customer's dispatcher).
constexpr int32_t MSG_SUPPORT_READY = 999;  // both dispatchers signal gPeerStartEvent on it
constexpr int32_t MSG_INPUT_EVENT = -1;
constexpr int32_t MSG_SWAP_BEGIN = 2;
constexpr int32_t MSG_SESSION_CLOSE = 3;
constexpr int32_t MSG_SWAP_COMMIT = 4;
constexpr int32_t MSG_HICOLOR_ON = 5;
constexpr int32_t MSG_HICOLOR_OFF = 6;
constexpr int32_t MSG_CLIPBOARD_TO_CUSTOMER = 7;
constexpr int32_t MSG_PEER_SECRET = 8;
constexpr int32_t MSG_SUPPORT_ALIVE = 9;
constexpr int32_t MSG_FULL_DESKTOP = 10;
constexpr int32_t MSG_WINDOWS_ONLY = 11;
constexpr int32_t MSG_VIEW_RECT = 12;
constexpr int32_t MSG_QUICK_SEND_REQUEST = 23;

// Quick transfer: the customer sends these codes, the support side their negatives.
constexpr int32_t MSG_QUICK_OFFER = 16;
constexpr int32_t MSG_QUICK_DATA = 17;
constexpr int32_t MSG_QUICK_ACCEPT = 19;
constexpr int32_t MSG_QUICK_ABORT = 20;
constexpr int32_t MSG_QUICK_KEEPALIVE = 21;  // customer only

// The code a quick transfer message carries when sent from `sender`.
constexpr int32_t QuickCode(int32_t code, Role sender) {
  return sender == ROLE_SUPPORT ? -code : code;
}

// Sizes: Length values (bytes after the Length field) and field widths.
constexpr size_t PEER_MESSAGE_HEADER_SIZE = 8;  // Length and Type
constexpr int32_t SCREEN_FORMAT_LENGTH = 412;
constexpr size_t KEY_OFFER_FIELD_SIZE = 256;
constexpr size_t SYSTEM_COLOURS_MAX = 31;
constexpr int32_t CURSOR_IMAGE_LENGTH = 6420;
constexpr size_t CURSOR_IMAGE_SIZE = 6412;
constexpr int32_t QUICK_OFFER_LENGTH = 6152;
constexpr size_t QUICK_NAMES_FIELD_SIZE = 4096;
constexpr size_t QUICK_SIZES_FIELD_SIZE = 2048;
constexpr int32_t HICOLOR_LENGTH = 6160;
constexpr int32_t QUICK_SEND_REQUEST_LENGTH = 6160;
constexpr int32_t PEER_SECRET_MESSAGE_LENGTH = 136;
constexpr size_t PEER_SECRET_CIPHER_FIELD_SIZE = 128;
constexpr size_t INPUT_EVENT_SIZE = 28;
constexpr int32_t INPUT_EVENT_LENGTH = 32;
constexpr int32_t VIEW_RECT_LENGTH = 20;
constexpr size_t TILE_RECORD_HEADER_SIZE = 12;

struct ScreenFormat {
  int32_t ScreenWidth = 0;
  int32_t ScreenHeight = 0;
  int32_t DepthCode = 8;
  int32_t TileWidth = 0;
  int32_t TileHeight = 0;
  std::array<char, KEY_OFFER_FIELD_SIZE> KeyOffer{};
  int32_t KeyOfferLength = 0;  // 16 with an offer, else 0; read raw from the wire
  std::array<uint32_t, SYSTEM_COLOURS_MAX> SystemColours{};  // 0x00BBGGRR
  int32_t SystemColourCount = 0;  // read raw from the wire

  // Puts a 16-byte key offer into KeyOffer and sets KeyOfferLength.
  void SetKeyOffer(std::string_view blob);
  // The offered blob, or empty when KeyOfferLength does not describe one inside the field.
  std::string_view OfferedKey() const;
  // SystemColourCount bounded to the field (0 to 31).
  size_t ValidColourCount() const;
};

struct ViewRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const ViewRect&) const = default;
};

struct QuickOffer {
  std::string Names;  // relative paths, each followed by ";"
  std::string Sizes;  // decimal sizes, each followed by ";"
  int32_t TotalSize = 0;
};

// A received message from its Type field on, with field access at whole-message offsets.
// Holds no copy: the bytes must outlive the view.
class PeerMessageView {
 public:
  PeerMessageView(const void* from_type, size_t length) : reader_(from_type, length) {}
  explicit PeerMessageView(std::string_view from_type) : reader_(from_type) {}

  // A whole message as sent (Length field first); false when its Length field does not match.
  static bool FromWire(std::string_view whole, PeerMessageView& out);

  bool HasType() const { return reader_.size() >= 4; }
  int32_t Type() const;  // 0 without a Type field
  size_t Length() const { return reader_.size(); }  // bytes from Type to the end
  std::string_view Bytes() const {
    return {reinterpret_cast<const char*>(reader_.data()), reader_.size()};
  }

  bool I16(size_t offset, int16_t& out) const;
  bool I32(size_t offset, int32_t& out) const;
  bool U32(size_t offset, uint32_t& out) const;
  bool Text(size_t offset, size_t width, std::string& out) const;
  bool Slice(size_t offset, size_t width, std::string_view& out) const;

 private:
  static constexpr size_t kTypeOffset = 4;
  ByteReader reader_;
};

// The smallest Length a message of this code needs at `receiver` before its fields are read:
// Type plus every field the receiver reads. Reserved bytes are not required.
size_t MinimumLength(int32_t type, Role receiver);

// ---- Builders: the whole message into `out` (resized, capacity reused). ----
void BuildBareMessage(Bytes& out, int32_t type);      // Length 4
void BuildReservedMessage(Bytes& out, int32_t type);  // Length 8, 4 reserved bytes
void BuildScreenFormat(Bytes& out, const ScreenFormat& format);
void BuildScreenUpdate(Bytes& out, std::string_view tile_records);  // adds the 4 zero bytes
void BuildCursorPosition(Bytes& out, int16_t x, int16_t y);
void BuildCursorShape(Bytes& out, int32_t cursor_id);
// `image` is a CursorImage of CURSOR_IMAGE_SIZE bytes; shorter is zero-filled, longer cut.
void BuildCursorImage(Bytes& out, int32_t index, std::string_view image);
// MSG_CLIPBOARD_TO_SUPPORT or MSG_CLIPBOARD_TO_CUSTOMER.
void BuildClipboardText(Bytes& out, int32_t type, std::string_view text);
void BuildInputEvent(Bytes& out, std::string_view input_event);  // 28 bytes, zero-filled/cut
void BuildHiColor(Bytes& out, bool on);
void BuildPeerSecret(Bytes& out, std::string_view ciphertext);  // at most 128 bytes kept
void BuildViewRect(Bytes& out, const ViewRect& rect);
void BuildQuickSendRequest(Bytes& out);
void BuildQuickOffer(Bytes& out, Role sender, const QuickOffer& offer);
void BuildQuickData(Bytes& out, Role sender, int32_t file_index, std::string_view data);
void BuildQuickAccept(Bytes& out, Role sender, int32_t answer);
void BuildQuickAbort(Bytes& out, Role sender);

// ---- Readers: false when the fields lie beyond the message or a length inside it does. ----
bool ReadScreenFormat(const PeerMessageView& m, ScreenFormat& out);
bool ReadCursorPosition(const PeerMessageView& m, int16_t& x, int16_t& y);
bool ReadCursorShape(const PeerMessageView& m, int32_t& cursor_id);
bool ReadCursorImage(const PeerMessageView& m, int32_t& index, std::string_view& image);
bool ReadClipboardText(const PeerMessageView& m, std::string_view& text);
bool ReadInputEvent(const PeerMessageView& m, std::string_view& input_event);
bool ReadPeerSecret(const PeerMessageView& m, std::string_view& ciphertext);
bool ReadViewRect(const PeerMessageView& m, ViewRect& out);
bool ReadQuickOffer(const PeerMessageView& m, QuickOffer& out);
bool ReadQuickData(const PeerMessageView& m, int32_t& file_index, std::string_view& data);
bool ReadQuickAccept(const PeerMessageView& m, int32_t& answer);

// Walks the TileRecords of a MSG_SCREEN_UPDATE: each record is 12 header bytes (a nonzero
// 16-bit value first, the 32-bit DataLength at +2) and DataLength data bytes; a zero 16-bit
// value ends the list. Calls `each`(record) per record. Returns false when a record reaches past
// the message or the list is not terminated; the records before it have been handed out.
template <class Each>
bool WalkTileRecords(const PeerMessageView& m, Each&& each) {
  size_t position = PEER_MESSAGE_HEADER_SIZE;
  for (;;) {
    int16_t first = 0;
    if (!m.I16(position, first)) return false;  // no terminator
    if (first == 0) return true;
    int32_t data_length = 0;
    if (!m.I32(position + 2, data_length) || data_length < 0) return false;
    const size_t record_size = TILE_RECORD_HEADER_SIZE + static_cast<size_t>(data_length);
    std::string_view record;
    if (!m.Slice(position, record_size, record)) return false;
    each(record);
    position += record_size;
  }
}

}  // namespace qs
