/*
 * Builds and reads the peer messages carried by the packet layer. Every message starts with a
 * 32-bit Length, then a 32-bit Type. Length counts the bytes after itself, so a bare message of
 * Length 4 is 8 bytes long. Builders zero-fill a buffer through BeginMessage and store fields at
 * fixed offsets. Readers go through PeerMessageView: FromWire checks Length against the received
 * size, and each accessor bounds-checks its field before reading, so short or damaged input makes
 * a reader return false instead of reading past the end.
 */
#include "core/session/peer_message.h"

#include <algorithm>
#include <cstring>

namespace qs {
namespace {

// Zero-filled message of the given Length with Length and Type written; returns its start.
char* BeginMessage(Bytes& out, int32_t type, size_t length) {
  // Zero-filling first makes every unwritten field and every padding byte zero, which CopyField
  // and the trailing bytes of BuildScreenUpdate rely on.
  out.assign(length + 4, '\0');
  char* m = out.data();
  StoreI32(m + 0, static_cast<int32_t>(length));  // Length
  StoreI32(m + 4, type);                          // Type
  return m;
}

void CopyField(char* to, size_t width, std::string_view from) {
  // Copies at most `width` bytes; a shorter source leaves the rest of the field zero, and a longer
  // one is cut off.
  std::memcpy(to, from.data(), std::min(width, from.size()));
}

}  // namespace

void ScreenFormat::SetKeyOffer(std::string_view blob) {
  // Clearing first makes bytes past a shorter blob zero, so BuildScreenFormat never sends bytes
  // left over from an earlier offer.
  KeyOffer.fill(0);
  const size_t n = std::min(blob.size(), KeyOffer.size());
  std::memcpy(KeyOffer.data(), blob.data(), n);
  KeyOfferLength = static_cast<int32_t>(n);
}

std::string_view ScreenFormat::OfferedKey() const {
  // KeyOfferLength may come from the peer through ReadScreenFormat; a zero, negative or oversized
  // value gives an empty key instead of a view past the array.
  if (KeyOfferLength <= 0 || static_cast<size_t>(KeyOfferLength) > KeyOffer.size()) return {};
  return {KeyOffer.data(), static_cast<size_t>(KeyOfferLength)};
}

size_t ScreenFormat::ValidColourCount() const {
  // The count is also peer-supplied; for example -3 gives 0, and a count above SYSTEM_COLOURS_MAX
  // gives SYSTEM_COLOURS_MAX.
  return static_cast<size_t>(std::clamp<int32_t>(SystemColourCount, 0, SYSTEM_COLOURS_MAX));
}

bool PeerMessageView::FromWire(std::string_view whole, PeerMessageView& out) {
  if (whole.size() < 4) return false;
  // Widening to 64 bits keeps a Length near INT32_MAX from overflowing in the sum below, and a
  // negative Length can never match a size.
  const int64_t length = LoadI32(whole.data());  // Length, offset 0
  if (length + 4 != static_cast<int64_t>(whole.size())) return false;
  // The view starts at Type; the accessors below take offsets from the start of the whole message
  // and subtract kTypeOffset.
  out = PeerMessageView(whole.substr(4));
  return true;
}

int32_t PeerMessageView::Type() const {
  int32_t type = 0;
  // A view too short for Type leaves the result at 0.
  reader_.I32(0, type);  // Type, offset 4 of the message
  return type;
}

bool PeerMessageView::I16(size_t offset, int16_t& out) const {
  uint16_t v = 0;
  // Offsets before Type cannot be read through the view and fail. The value is read unsigned and
  // reinterpreted, which matches the unsigned store in BuildCursorPosition.
  if (offset < kTypeOffset || !reader_.U16(offset - kTypeOffset, v)) return false;
  out = static_cast<int16_t>(v);
  return true;
}

bool PeerMessageView::I32(size_t offset, int32_t& out) const {
  return offset >= kTypeOffset && reader_.I32(offset - kTypeOffset, out);
}

bool PeerMessageView::U32(size_t offset, uint32_t& out) const {
  return offset >= kTypeOffset && reader_.U32(offset - kTypeOffset, out);
}

bool PeerMessageView::Text(size_t offset, size_t width, std::string& out) const {
  return offset >= kTypeOffset && reader_.Text(offset - kTypeOffset, width, out);
}

bool PeerMessageView::Slice(size_t offset, size_t width, std::string_view& out) const {
  if (offset < kTypeOffset || !reader_.Has(offset - kTypeOffset, width)) return false;
  // Has has already checked that the whole width lies inside the message, so the view stays within
  // the received bytes.
  out = {reinterpret_cast<const char*>(reader_.data()) + (offset - kTypeOffset), width};
  return true;
}

// The smallest Length the receiver needs for each type. The value counts from Type, so 4 means
// Type alone, which is also the default for unknown types.
size_t MinimumLength(int32_t type, Role receiver) {
  if (receiver == ROLE_SUPPORT) {
    switch (type) {
      case MSG_SCREEN_FORMAT: return SCREEN_FORMAT_LENGTH;
      case MSG_CURSOR_POSITION: return 8;
      case MSG_CURSOR_SHAPE: return 8;
      case MSG_CURSOR_IMAGE: return CURSOR_IMAGE_LENGTH;
      case MSG_CLIPBOARD_TO_SUPPORT: return 8;
      case MSG_QUICK_OFFER: return QUICK_OFFER_LENGTH;
      case MSG_QUICK_DATA: return 12;
      case MSG_QUICK_ACCEPT: return 8;
      default: return 4;
    }
  }
  // Receivers other than support use this table. Their quick-transfer types appear as negated
  // codes.
  switch (type) {
    case MSG_INPUT_EVENT: return INPUT_EVENT_LENGTH;
    case MSG_CLIPBOARD_TO_CUSTOMER: return 8;
    case MSG_PEER_SECRET: return PEER_SECRET_MESSAGE_LENGTH;
    case MSG_VIEW_RECT: return VIEW_RECT_LENGTH;
    case -MSG_QUICK_OFFER: return QUICK_OFFER_LENGTH;
    case -MSG_QUICK_DATA: return 12;
    case -MSG_QUICK_ACCEPT: return 8;
    default: return 4;
  }
}

// ---- Builders ----

void BuildBareMessage(Bytes& out, int32_t type) { BeginMessage(out, type, 4); }

void BuildReservedMessage(Bytes& out, int32_t type) { BeginMessage(out, type, 8); }

void BuildScreenFormat(Bytes& out, const ScreenFormat& f) {
  char* m = BeginMessage(out, MSG_SCREEN_FORMAT, SCREEN_FORMAT_LENGTH);
  StoreI32(m + 8, f.ScreenWidth);
  StoreI32(m + 12, f.ScreenHeight);
  StoreI32(m + 16, f.DepthCode);
  StoreI32(m + 20, f.TileWidth);
  StoreI32(m + 24, f.TileHeight);
  std::memcpy(m + 28, f.KeyOffer.data(), KEY_OFFER_FIELD_SIZE);  // KeyOffer, 256 bytes
  StoreI32(m + 284, f.KeyOfferLength);
  for (size_t i = 0; i < SYSTEM_COLOURS_MAX; ++i) StoreU32(m + 288 + 4 * i, f.SystemColours[i]);
  StoreI32(m + 412, f.SystemColourCount);
}

void BuildScreenUpdate(Bytes& out, std::string_view tile_records) {
  // Length is records + 8: Type, then the records at offset 8, then 4 zero bytes from the zero
  // fill. For 100 bytes of records the message is 112 bytes long.
  char* m = BeginMessage(out, MSG_SCREEN_UPDATE, tile_records.size() + 8);
  std::memcpy(m + 8, tile_records.data(), tile_records.size());  // then 4 zero bytes
}

void BuildCursorPosition(Bytes& out, int16_t x, int16_t y) {
  char* m = BeginMessage(out, MSG_CURSOR_POSITION, 8);
  StoreU16(m + 8, static_cast<uint16_t>(x));
  StoreU16(m + 10, static_cast<uint16_t>(y));
}

void BuildCursorShape(Bytes& out, int32_t cursor_id) {
  char* m = BeginMessage(out, MSG_CURSOR_SHAPE, 8);
  StoreI32(m + 8, cursor_id);
}

void BuildCursorImage(Bytes& out, int32_t index, std::string_view image) {
  char* m = BeginMessage(out, MSG_CURSOR_IMAGE, CURSOR_IMAGE_LENGTH);
  StoreI32(m + 8, index);
  CopyField(m + 12, CURSOR_IMAGE_SIZE, image);
}

void BuildClipboardText(Bytes& out, int32_t type, std::string_view text) {
  // Length covers Type, the 32-bit text length and the text. ReadClipboardText reads that length
  // back from offset 8.
  char* m = BeginMessage(out, type, text.size() + 8);
  StoreI32(m + 8, static_cast<int32_t>(text.size()));
  std::memcpy(m + 12, text.data(), text.size());
}

void BuildInputEvent(Bytes& out, std::string_view input_event) {
  char* m = BeginMessage(out, MSG_INPUT_EVENT, INPUT_EVENT_LENGTH);
  CopyField(m + 8, INPUT_EVENT_SIZE, input_event);
}

void BuildHiColor(Bytes& out, bool on) {
  BeginMessage(out, on ? MSG_HICOLOR_ON : MSG_HICOLOR_OFF, HICOLOR_LENGTH);
}

void BuildPeerSecret(Bytes& out, std::string_view ciphertext) {
  char* m = BeginMessage(out, MSG_PEER_SECRET, PEER_SECRET_MESSAGE_LENGTH);
  // The ciphertext is cut to the field size, and the stored count at offset 136 is the number of
  // bytes actually copied.
  const size_t n = std::min(ciphertext.size(), PEER_SECRET_CIPHER_FIELD_SIZE);
  CopyField(m + 8, n, ciphertext);
  StoreI32(m + 136, static_cast<int32_t>(n));
}

void BuildViewRect(Bytes& out, const ViewRect& r) {
  char* m = BeginMessage(out, MSG_VIEW_RECT, VIEW_RECT_LENGTH);
  StoreI32(m + 8, r.Left);
  StoreI32(m + 12, r.Top);
  StoreI32(m + 16, r.Right);
  StoreI32(m + 20, r.Bottom);
}

void BuildQuickSendRequest(Bytes& out) {
  BeginMessage(out, MSG_QUICK_SEND_REQUEST, QUICK_SEND_REQUEST_LENGTH);
}

void BuildQuickOffer(Bytes& out, Role sender, const QuickOffer& offer) {
  char* m = BeginMessage(out, QuickCode(MSG_QUICK_OFFER, sender), QUICK_OFFER_LENGTH);
  StoreText(m + 8, QUICK_NAMES_FIELD_SIZE, offer.Names);
  StoreText(m + 4104, QUICK_SIZES_FIELD_SIZE, offer.Sizes);
  StoreI32(m + 6152, offer.TotalSize);
}

void BuildQuickData(Bytes& out, Role sender, int32_t file_index, std::string_view data) {
  // Length covers Type, the file index, the data length and the data, so data starts at offset 16.
  char* m = BeginMessage(out, QuickCode(MSG_QUICK_DATA, sender), data.size() + 12);
  StoreI32(m + 8, file_index);
  StoreI32(m + 12, static_cast<int32_t>(data.size()));
  std::memcpy(m + 16, data.data(), data.size());
}

void BuildQuickAccept(Bytes& out, Role sender, int32_t answer) {
  char* m = BeginMessage(out, QuickCode(MSG_QUICK_ACCEPT, sender), 8);
  StoreI32(m + 8, answer);
}

void BuildQuickAbort(Bytes& out, Role sender) {
  BeginMessage(out, QuickCode(MSG_QUICK_ABORT, sender), 4);
}

// ---- Readers ----

bool ReadScreenFormat(const PeerMessageView& m, ScreenFormat& f) {
  std::string_view offer;
  // All scalar fields and the key slice are checked before anything is copied into KeyOffer. On
  // failure, the fields read so far are left in `f`.
  if (!m.I32(8, f.ScreenWidth) || !m.I32(12, f.ScreenHeight) || !m.I32(16, f.DepthCode) ||
      !m.I32(20, f.TileWidth) || !m.I32(24, f.TileHeight) ||
      !m.Slice(28, KEY_OFFER_FIELD_SIZE, offer) || !m.I32(284, f.KeyOfferLength) ||
      !m.I32(412, f.SystemColourCount)) {
    return false;
  }
  std::memcpy(f.KeyOffer.data(), offer.data(), KEY_OFFER_FIELD_SIZE);
  for (size_t i = 0; i < SYSTEM_COLOURS_MAX; ++i) {
    // A failure here can leave KeyOffer and some of the colours already overwritten.
    if (!m.U32(288 + 4 * i, f.SystemColours[i])) return false;  // SystemColours
  }
  return true;
}

bool ReadCursorPosition(const PeerMessageView& m, int16_t& x, int16_t& y) {
  return m.I16(8, x) && m.I16(10, y);
}

bool ReadCursorShape(const PeerMessageView& m, int32_t& cursor_id) {
  return m.I32(8, cursor_id);
}

bool ReadCursorImage(const PeerMessageView& m, int32_t& index, std::string_view& image) {
  return m.I32(8, index) && m.Slice(12, CURSOR_IMAGE_SIZE, image);
}

bool ReadClipboardText(const PeerMessageView& m, std::string_view& text) {
  int32_t n = 0;
  // A negative count is rejected before the cast to size_t, which would otherwise turn it into a
  // huge width that Slice would refuse only by its bounds check.
  return m.I32(8, n) && n >= 0 && m.Slice(12, static_cast<size_t>(n), text);
}

bool ReadInputEvent(const PeerMessageView& m, std::string_view& input_event) {
  return m.Slice(8, INPUT_EVENT_SIZE, input_event);
}

bool ReadPeerSecret(const PeerMessageView& m, std::string_view& ciphertext) {
  int32_t n = 0;
  // The count is checked against the field size, so the slice cannot reach past the ciphertext
  // field into later bytes.
  if (!m.I32(136, n) || n < 0 || static_cast<size_t>(n) > PEER_SECRET_CIPHER_FIELD_SIZE) {
    return false;
  }
  return m.Slice(8, static_cast<size_t>(n), ciphertext);
}

bool ReadViewRect(const PeerMessageView& m, ViewRect& r) {
  return m.I32(8, r.Left) && m.I32(12, r.Top) && m.I32(16, r.Right) && m.I32(20, r.Bottom);
}

bool ReadQuickOffer(const PeerMessageView& m, QuickOffer& offer) {
  return m.Text(8, QUICK_NAMES_FIELD_SIZE, offer.Names) &&
         m.Text(4104, QUICK_SIZES_FIELD_SIZE, offer.Sizes) && m.I32(6152, offer.TotalSize);
}

bool ReadQuickData(const PeerMessageView& m, int32_t& file_index, std::string_view& data) {
  int32_t n = 0;
  // The count must be non-negative, and the data must fit inside the received message.
  return m.I32(8, file_index) && m.I32(12, n) && n >= 0 &&
         m.Slice(16, static_cast<size_t>(n), data);
}

bool ReadQuickAccept(const PeerMessageView& m, int32_t& answer) {
  return m.I32(8, answer);
}

}  // namespace qs
