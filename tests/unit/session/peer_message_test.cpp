/*
 * Checks the peer-message catalogue end to end. Each message type in AllTypes is built into a
 * dirty scratch buffer, then its Length and Type header, the receiver's MinimumLength and a
 * type-specific reader are checked against fixed byte offsets. The wire layout is a four-byte
 * Length counting everything after itself, then a four-byte Type, then fields. A PeerMessageView
 * covers Type onward, so its Length() equals the Length field. Further tests feed malformed input
 * to FromWire, the inner-length readers and the tile-record walk, and exercise PeerMessageSender's
 * hold-back rules and the per-thread scratch buffer.
 */
#include "core/session/peer_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/session/peer_message_sender.h"
#include "tests/support/fakes/fake_dispatch_ports.h"

namespace qs {
namespace {

// Reads a 32-bit field at a byte offset of the full wire image, where offset 0 is Length and 4 is
// Type.
int32_t At(const Bytes& whole, size_t offset) { return LoadI32(whole.data() + offset); }

// One message type: how to build it, what its Length must be, and how to read it back.
struct Case {
  const char* name;
  // Side that receives the message; MinimumLength is looked up by this role together with the
  // type, since support-sent quick-transfer copies travel under negated types.
  Role receiver;
  int32_t type;
  // Value expected in the Length field, which is the total wire size minus four; the first test
  // requires whole.size() == length + 4.
  int32_t length;
  std::function<void(Bytes&)> build;
  // Reads the message with the catalogue's reader and checks the fields (also at their raw
  // offsets in `whole`); empty for messages without fields.
  std::function<bool(const PeerMessageView&, const Bytes& whole)> read;
};

// Fixed format used both to build and to compare. Only colours 0 and 30 are set and the rest keep
// their defaults. A count of 31 lets ValidColourCount report all of them.
ScreenFormat SampleFormat() {
  ScreenFormat f;
  f.ScreenWidth = 1280;
  f.ScreenHeight = 1024;
  f.DepthCode = 8;
  f.TileWidth = 184;
  f.TileHeight = 176;
  f.SetKeyOffer(std::string("0123456789abcdef"));
  f.SystemColours[0] = 0x00112233;
  f.SystemColours[30] = 0x00445566;
  f.SystemColourCount = 31;
  return f;
}

std::vector<Case> AllTypes() {
  const std::string records = std::string("\x01\x00\x04\x00\x00\x00", 6) + std::string(6, 'h') +
                              "DATA";  // one TileRecord with 4 data bytes
  const std::string image(CURSOR_IMAGE_SIZE, 'c');
  const std::string input(INPUT_EVENT_SIZE, 'i');
  const std::string secret(PEER_SECRET_CIPHER_FIELD_SIZE, 's');
  // Names and sizes are semicolon-terminated lists, and TotalSize 70005 is the sum of the listed
  // sizes 5 and 70000.
  QuickOffer offer{"a.txt;dir\\b.bin;", "5;70000;", 70005};
  // Messages from bare are Type alone (Length 4); messages from reserved are Type plus four more
  // bytes (Length 8), as the cases below expect.
  auto bare = [](int32_t type) { return [type](Bytes& out) { BuildBareMessage(out, type); }; };
  auto reserved = [](int32_t type) {
    return [type](Bytes& out) { BuildReservedMessage(out, type); };
  };
  return {
      // ---- customer to support ----
      {"ScreenFormat", ROLE_SUPPORT, MSG_SCREEN_FORMAT, 412,
       [](Bytes& out) { BuildScreenFormat(out, SampleFormat()); },
       [](const PeerMessageView& m, const Bytes& w) {
         ScreenFormat f;
         const ScreenFormat want = SampleFormat();
         // Offsets are width 8, height 12, depth 16 and tile sizes 20 and 24. The key text takes
         // 256 bytes from 28, with its length at 284. Colours start at 288 at four bytes each, so
         // 31 of them end at 288 + 124 = 412, where the count sits. That field fills the wire up
         // to 416, which is Length 412 plus the Length field itself.
         return ReadScreenFormat(m, f) && At(w, 8) == 1280 && At(w, 12) == 1024 &&
                At(w, 16) == 8 && At(w, 20) == 184 && At(w, 24) == 176 &&
                w.substr(28, 16) == "0123456789abcdef" && At(w, 284) == 16 &&
                LoadU32(w.data() + 288) == 0x00112233 && At(w, 412) == 31 &&
                f.ScreenWidth == 1280 && f.TileHeight == 176 &&
                f.OfferedKey() == "0123456789abcdef" && f.SystemColours == want.SystemColours &&
                f.ValidColourCount() == 31;
       }},
      {"ScreenUpdate", ROLE_SUPPORT, MSG_SCREEN_UPDATE, static_cast<int32_t>(records.size() + 8),
       [records](Bytes& out) { BuildScreenUpdate(out, records); },
       [records](const PeerMessageView& m, const Bytes& w) {
         std::vector<std::string> seen;
         // The walk must hand back exactly the one record and report the body whole. The 16-byte
         // records string puts the terminator at 8 + 16 = 24, giving Length 16 + 8 = 24.
         const bool whole = WalkTileRecords(m, [&](std::string_view r) { seen.emplace_back(r); });
         return whole && seen == std::vector<std::string>{records} &&
                At(w, 8 + static_cast<int32_t>(records.size())) == 0;
       }},
      {"CursorPosition", ROLE_SUPPORT, MSG_CURSOR_POSITION, 8,
       [](Bytes& out) { BuildCursorPosition(out, -5, 1023); },
       [](const PeerMessageView& m, const Bytes& w) {
         int16_t x = 0, y = 0;
         // The two 16-bit coordinates start at offset 8, so y lands at 10; x = -5 checks that the
         // read is signed.
         return ReadCursorPosition(m, x, y) && x == -5 && y == 1023 &&
                LoadU16(w.data() + 10) == 1023;
       }},
      {"SwapReady", ROLE_SUPPORT, MSG_SWAP_READY, 8, reserved(MSG_SWAP_READY), {}},
      {"RestartRequest", ROLE_SUPPORT, MSG_RESTART_REQUEST, 8, reserved(MSG_RESTART_REQUEST), {}},
      {"CursorShape", ROLE_SUPPORT, MSG_CURSOR_SHAPE, 8,
       [](Bytes& out) { BuildCursorShape(out, 40003); },
       [](const PeerMessageView& m, const Bytes&) {
         int32_t id = 0;
         return ReadCursorShape(m, id) && id == 40003;
       }},
      {"CustomerEnd", ROLE_SUPPORT, MSG_CUSTOMER_END, 8, reserved(MSG_CUSTOMER_END), {}},
      {"CursorImage", ROLE_SUPPORT, MSG_CURSOR_IMAGE, 6420,
       [image](Bytes& out) { BuildCursorImage(out, 7, image); },
       [image](const PeerMessageView& m, const Bytes& w) {
         int32_t index = 0;
         std::string_view got;
         // The image index sits at offset 8 and the image bytes follow it.
         return ReadCursorImage(m, index, got) && index == 7 && got == image && At(w, 8) == 7;
       }},
      {"SwapRequest", ROLE_SUPPORT, MSG_SWAP_REQUEST, 4, bare(MSG_SWAP_REQUEST), {}},
      {"ClipboardToSupport", ROLE_SUPPORT, MSG_CLIPBOARD_TO_SUPPORT, 8 + 5,
       [](Bytes& out) { BuildClipboardText(out, MSG_CLIPBOARD_TO_SUPPORT, "hello"); },
       [](const PeerMessageView& m, const Bytes& w) {
         std::string_view text;
         // Clipboard text is length-prefixed: count 5 at offset 8, then the five bytes, so Length
         // = 4 + 4 + 5 = 13.
         return ReadClipboardText(m, text) && text == "hello" && At(w, 8) == 5;
       }},
      {"QuickOffer", ROLE_SUPPORT, MSG_QUICK_OFFER, 6152,
       [offer](Bytes& out) { BuildQuickOffer(out, ROLE_CUSTOMER, offer); },
       [offer](const PeerMessageView& m, const Bytes& w) {
         QuickOffer got;
         // The sizes text starts at 4104 and TotalSize lies at 6152, the last four bytes of a
         // 6156-byte wire image.
         return ReadQuickOffer(m, got) && got.Names == offer.Names && got.Sizes == offer.Sizes &&
                got.TotalSize == 70005 && w.substr(4104, 8) == "5;70000;" &&
                At(w, 6152) == 70005;
       }},
      {"QuickData", ROLE_SUPPORT, MSG_QUICK_DATA, 12 + 3,
       [](Bytes& out) { BuildQuickData(out, ROLE_CUSTOMER, 2, "xyz"); },
       [](const PeerMessageView& m, const Bytes& w) {
         int32_t index = 0;
         std::string_view data;
         // The index is at 8 and the data count at 12, then the data: 4 + 4 + 4 + 3 gives Length
         // 15.
         return ReadQuickData(m, index, data) && index == 2 && data == "xyz" && At(w, 12) == 3;
       }},
      {"QuickAccept", ROLE_SUPPORT, MSG_QUICK_ACCEPT, 8,
       [](Bytes& out) { BuildQuickAccept(out, ROLE_CUSTOMER, -1); },
       [](const PeerMessageView& m, const Bytes&) {
         int32_t answer = 0;
         return ReadQuickAccept(m, answer) && answer == -1;
       }},
      {"QuickAbort", ROLE_SUPPORT, MSG_QUICK_ABORT, 4,
       [](Bytes& out) { BuildQuickAbort(out, ROLE_CUSTOMER); }, {}},
      {"QuickKeepAlive", ROLE_SUPPORT, MSG_QUICK_KEEPALIVE, 4, bare(MSG_QUICK_KEEPALIVE), {}},
      {"SessionHalted", ROLE_SUPPORT, MSG_SESSION_HALTED, 8, reserved(MSG_SESSION_HALTED), {}},
      {"SessionResumed", ROLE_SUPPORT, MSG_SESSION_RESUMED, 8, reserved(MSG_SESSION_RESUMED), {}},
      // ---- support to customer ----
      {"SupportReady", ROLE_CUSTOMER, MSG_SUPPORT_READY, 4, bare(MSG_SUPPORT_READY), {}},
      {"InputEvent", ROLE_CUSTOMER, MSG_INPUT_EVENT, 32,
       [input](Bytes& out) { BuildInputEvent(out, input); },
       [input](const PeerMessageView& m, const Bytes&) {
         std::string_view got;
         return ReadInputEvent(m, got) && got == input;
       }},
      {"SwapBegin", ROLE_CUSTOMER, MSG_SWAP_BEGIN, 4, bare(MSG_SWAP_BEGIN), {}},
      {"SessionClose", ROLE_CUSTOMER, MSG_SESSION_CLOSE, 4, bare(MSG_SESSION_CLOSE), {}},
      {"SwapCommit", ROLE_CUSTOMER, MSG_SWAP_COMMIT, 4, bare(MSG_SWAP_COMMIT), {}},
      {"HiColorOn", ROLE_CUSTOMER, MSG_HICOLOR_ON, 6160,
       [](Bytes& out) { BuildHiColor(out, true); }, {}},
      {"HiColorOff", ROLE_CUSTOMER, MSG_HICOLOR_OFF, 6160,
       [](Bytes& out) { BuildHiColor(out, false); }, {}},
      {"ClipboardToCustomer", ROLE_CUSTOMER, MSG_CLIPBOARD_TO_CUSTOMER, 8,
       [](Bytes& out) { BuildClipboardText(out, MSG_CLIPBOARD_TO_CUSTOMER, ""); },
       [](const PeerMessageView& m, const Bytes&) {
         std::string_view text = "unset";
         // text starts non-empty, so passing proves the reader assigns the empty string for a zero
         // count; Length 8 is Type plus the count alone.
         return ReadClipboardText(m, text) && text.empty();
       }},
      {"PeerSecret", ROLE_CUSTOMER, MSG_PEER_SECRET, 136,
       [secret](Bytes& out) { BuildPeerSecret(out, secret); },
       [secret](const PeerMessageView& m, const Bytes& w) {
         std::string_view got;
         // The 128-byte cipher field spans offsets 8 to 136 and its used-length field follows at
         // 136, so the wire image is 140 bytes, Length 136 plus four.
         return ReadPeerSecret(m, got) && got == secret && At(w, 136) == 128;
       }},
      {"SupportAlive", ROLE_CUSTOMER, MSG_SUPPORT_ALIVE, 4, bare(MSG_SUPPORT_ALIVE), {}},
      {"FullDesktop", ROLE_CUSTOMER, MSG_FULL_DESKTOP, 4, bare(MSG_FULL_DESKTOP), {}},
      {"WindowsOnly", ROLE_CUSTOMER, MSG_WINDOWS_ONLY, 4, bare(MSG_WINDOWS_ONLY), {}},
      {"ViewRect", ROLE_CUSTOMER, MSG_VIEW_RECT, 20,
       [](Bytes& out) { BuildViewRect(out, ViewRect{10, 20, 810, 620}); },
       [](const PeerMessageView& m, const Bytes& w) {
         ViewRect r;
         // The four 32-bit rectangle fields start at 8, so the last one, 620, is at 20.
         return ReadViewRect(m, r) && r == ViewRect{10, 20, 810, 620} && At(w, 20) == 620;
       }},
      {"QuickSendRequest", ROLE_CUSTOMER, MSG_QUICK_SEND_REQUEST, 6160,
       [](Bytes& out) { BuildQuickSendRequest(out); }, {}},
      {"SupportQuickOffer", ROLE_CUSTOMER, -MSG_QUICK_OFFER, 6152,
       [offer](Bytes& out) { BuildQuickOffer(out, ROLE_SUPPORT, offer); },
       [offer](const PeerMessageView& m, const Bytes&) {
         // The role passed to BuildQuickOffer is the sending side: ROLE_SUPPORT yields the negated
         // type, ROLE_CUSTOMER the positive one.
         QuickOffer got;
         return ReadQuickOffer(m, got) && got.Names == offer.Names;
       }},
      {"SupportQuickData", ROLE_CUSTOMER, -MSG_QUICK_DATA, 12,
       [](Bytes& out) { BuildQuickData(out, ROLE_SUPPORT, 0, ""); },
       [](const PeerMessageView& m, const Bytes&) {
         int32_t index = -1;
         std::string_view data = "unset";
         // index and data start with other values, so a pass shows the reader wrote the zero index
         // and the empty data; Length 12 is Type, index and a zero count.
         return ReadQuickData(m, index, data) && index == 0 && data.empty();
       }},
      {"SupportQuickAccept", ROLE_CUSTOMER, -MSG_QUICK_ACCEPT, 8,
       [](Bytes& out) { BuildQuickAccept(out, ROLE_SUPPORT, 0); },
       [](const PeerMessageView& m, const Bytes&) {
         int32_t answer = 5;
         return ReadQuickAccept(m, answer) && answer == 0;
       }},
      {"SupportQuickAbort", ROLE_CUSTOMER, -MSG_QUICK_ABORT, 4,
       [](Bytes& out) { BuildQuickAbort(out, ROLE_SUPPORT); }, {}},
  };
}

TEST(PeerMessageTest, EveryTypeBuildsItsLengthAndTypeAndReadsBack) {
  for (const Case& c : AllTypes()) {
    SCOPED_TRACE(c.name);
    // A scratch buffer that held a larger message before: nothing of it may leak through.
    Bytes whole(20000, '\xAB');
    // build must replace the buffer's whole content, not append to it or overwrite only part of
    // it; the search for the filler byte below checks that nothing of it survives.
    c.build(whole);
    ASSERT_EQ(whole.size(), static_cast<size_t>(c.length) + 4);
    EXPECT_EQ(At(whole, 0), c.length);
    EXPECT_EQ(At(whole, 4), c.type);
    EXPECT_EQ(whole.find('\xAB'), std::string::npos);
    // FromWire checks the outer Length against the buffer and points m at the bytes from Type
    // onward.
    PeerMessageView m("");
    ASSERT_TRUE(PeerMessageView::FromWire(whole, m));
    EXPECT_EQ(m.Type(), c.type);
    EXPECT_EQ(m.Length(), static_cast<size_t>(c.length));
    // The receiver's minimum may not exceed what the builder produces, or a message built here
    // would fail the receiver's length check.
    EXPECT_LE(MinimumLength(c.type, c.receiver), m.Length());
    if (c.read) {
      EXPECT_TRUE(c.read(m, whole));
    }
  }
}

TEST(PeerMessageTest, ReadersRefuseAMessageCutByOneByte) {
  for (const Case& c : AllTypes()) {
    // The tile walk ends at a 16-bit zero and has its own table below.
    if (!c.read || c.type == MSG_SCREEN_UPDATE) continue;
    SCOPED_TRACE(c.name);
    Bytes whole;
    c.build(whole);
    // A view from Type that stops one byte early: CursorPosition's 12 wire bytes give a 7-byte
    // view instead of 8, and every reader must notice the missing byte.
    const PeerMessageView cut(whole.data() + 4, whole.size() - 5);
    EXPECT_FALSE(c.read(cut, whole));
  }
}

TEST(PeerMessageTest, FromWireNeedsTheLengthFieldToMatch) {
  Bytes whole;
  BuildReservedMessage(whole, MSG_SWAP_READY);
  PeerMessageView m("");
  EXPECT_TRUE(PeerMessageView::FromWire(whole, m));
  // One trailing byte makes the buffer longer than Length + 4, so it is refused.
  EXPECT_FALSE(PeerMessageView::FromWire(whole + "x", m));
  // Three bytes cannot even hold the Length field.
  EXPECT_FALSE(PeerMessageView::FromWire(whole.substr(0, 3), m));
  Bytes huge = whole;
  StoreI32(huge.data(), INT32_MAX);
  // A Length far larger than the buffer is refused.
  EXPECT_FALSE(PeerMessageView::FromWire(huge, m));
  StoreI32(huge.data(), -4);
  // A negative Length is refused as well.
  EXPECT_FALSE(PeerMessageView::FromWire(huge, m));
}

TEST(PeerMessageTest, InnerLengthsBeyondTheMessageAreRefused) {
  Bytes whole;
  BuildClipboardText(whole, MSG_CLIPBOARD_TO_SUPPORT, "abc");
  std::string_view text;
  StoreI32(whole.data() + 8, 4);  // one more than sent
  // The view starts at Type, so the count written at wire offset 8 is the first field the reader
  // sees.
  EXPECT_FALSE(ReadClipboardText(PeerMessageView(std::string_view(whole).substr(4)), text));
  StoreI32(whole.data() + 8, -1);
  EXPECT_FALSE(ReadClipboardText(PeerMessageView(std::string_view(whole).substr(4)), text));

  BuildPeerSecret(whole, std::string(128, 's'));
  StoreI32(whole.data() + 136, 129);  // past the 128-byte field
  EXPECT_FALSE(ReadPeerSecret(PeerMessageView(std::string_view(whole).substr(4)), text));

  BuildQuickData(whole, ROLE_CUSTOMER, 0, "abc");
  // A data count of 2^30 lies far past the 3 bytes actually present and must be refused.
  StoreI32(whole.data() + 12, 1 << 30);
  int32_t index = 0;
  EXPECT_FALSE(ReadQuickData(PeerMessageView(std::string_view(whole).substr(4)), index, text));
}

TEST(PeerMessageTest, ScreenFormatBoundsOfferAndColourCount) {
  ScreenFormat f;
  EXPECT_TRUE(f.OfferedKey().empty());
  // 257 is one past the 256-byte key field at offsets 28 to 284. Like -1 and INT32_MIN, it makes
  // OfferedKey return empty instead of reading beyond the field.
  for (int32_t bad : {-1, 257, INT32_MIN}) {
    f.KeyOfferLength = bad;
    EXPECT_TRUE(f.OfferedKey().empty()) << bad;
  }
  // ValidColourCount clamps the stored count: 1000 gives 31 and a negative count gives 0.
  f.SystemColourCount = 1000;
  EXPECT_EQ(f.ValidColourCount(), 31u);
  f.SystemColourCount = -3;
  EXPECT_EQ(f.ValidColourCount(), 0u);
}

// Builds one tile record: a 12-byte zeroed header with the 16-bit first field at 0 and the 32-bit
// data length at 2, followed by the data as given. data_length need not match data.size(), which
// lets cases fake bad lengths.
std::string Record(uint16_t first, int32_t data_length, std::string_view data) {
  std::string r(12, '\0');
  StoreU16(r.data(), first);
  StoreI32(r.data() + 2, data_length);
  return r + std::string(data);
}

TEST(PeerMessageTest, TileRecordWalk) {
  struct WalkCase {
    const char* name;
    std::string body;  // everything after Type
    bool whole;
    size_t records;
  };
  // Four zero bytes, holding the 16-bit zero that ends the walk.
  const std::string zero4(4, '\0');
  const std::vector<WalkCase> cases = {
      {"only the terminator", zero4, true, 0},
      {"data record and cache reference",
       Record(1, 3, "abc") + Record(2, 0, "") + zero4, true, 2},
      {"no terminator", Record(1, 3, "abc"), false, 1},
      {"record reaching past the end", Record(1, 3, "abc") + Record(1, 100, "xy"), false, 1},
      {"negative data length", Record(1, -12, "") + zero4, false, 0},
      {"header cut short", Record(1, 0, "").substr(0, 7), false, 0},
      {"empty body", "", false, 0},
  };
  // The callback runs for each record read before a fault, so "no terminator" and "record reaching
  // past the end" count one record while still returning false.
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // WalkTileRecords takes a view starting at Type, so each body is prefixed with a four-byte
    // MSG_SCREEN_UPDATE.
    std::string from_type(4, '\0');
    StoreI32(from_type.data(), MSG_SCREEN_UPDATE);
    from_type += c.body;
    size_t seen = 0;
    EXPECT_EQ(WalkTileRecords(PeerMessageView(from_type), [&](std::string_view) { ++seen; }),
              c.whole);
    EXPECT_EQ(seen, c.records);
  }
}

TEST(PeerMessageSenderTest, PlaybackAndQuickTransferHoldMessagesBack) {
  RunState run;
  testing::RecordingPeerSender link;
  PeerMessageSender sender(link, run);
  Bytes message;
  BuildViewRect(message, ViewRect{1, 2, 3, 4});

  // With neither flag set, both paths deliver, and SendToCustomer uses channel 0.
  EXPECT_TRUE(sender.SendToCustomer(message));
  EXPECT_TRUE(sender.SendToPeer(message));
  auto sent = link.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].channel, 0);
  EXPECT_EQ(sent[0].bytes, message);
  EXPECT_EQ(sent[1].bytes, message);
  EXPECT_EQ(ScratchMessageBuffer(), message);  // SendToCustomer goes out from the scratch buffer

  link.SetAccept(false);
  // When the link refuses the bytes, SendToPeer reports false.
  EXPECT_FALSE(sender.SendToPeer(message));
  link.SetAccept(true);
  link.Take();

  run.gQuickActive = true;
  // While a quick transfer runs, SendToCustomer holds the message back and returns false, but
  // SendBare still reaches the link.
  EXPECT_FALSE(sender.SendToCustomer(message));
  EXPECT_TRUE(sender.SendBare(MSG_SWAP_BEGIN));  // the conversation itself still talks
  EXPECT_EQ(link.TakeTypes(), std::vector<int32_t>{MSG_SWAP_BEGIN});

  // In playback mode both sends return true yet nothing reaches the link, here with gQuickActive
  // still set.
  run.gPlaybackMode = true;
  EXPECT_TRUE(sender.SendToPeer(message));
  EXPECT_TRUE(sender.SendToCustomer(message));
  EXPECT_TRUE(link.Take().empty());
}

TEST(PeerMessageSenderTest, EachThreadBuildsInItsOwnBuffer) {
  Bytes* mine = &ScratchMessageBuffer();
  EXPECT_EQ(mine, &ScratchMessageBuffer());
  Bytes* other = nullptr;
  // Another thread gets a distinct buffer, so building a message there cannot overwrite this
  // thread's scratch message.
  std::thread([&] {
    other = &ScratchMessageBuffer();
    BuildBareMessage(*other, MSG_SWAP_REQUEST);
  }).join();
  EXPECT_NE(mine, other);
}

}  // namespace
}  // namespace qs
