/*
 * Tests how PeerDispatcher handles peer bytes. It routes them by channel, and on the peer-message
 * channels it dispatches by the role in RunState. DispatchTest joins a RunState, a
 * PeerMessageSender over a recording link, a KeyExchange, fake ports and a settings store into one
 * dispatcher. Each test delivers framed bytes, then checks three things: the flags named by
 * SetFlags, the port calls FakePorts recorded and anything written back to the link. Most cases
 * are rows in a table, each run from cleared flags. ScreenFormatTest adds a second KeyExchange
 * that makes key offers, so the encrypted secret the dispatcher answers with can be checked end to
 * end.
 */
#include "core/session/dispatcher.h"

#include <gtest/gtest.h>

#include <future>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/app/settings_block.h"
#include "core/diag/transfer_log.h"
#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "tests/support/fakes/fake_dispatch_ports.h"

namespace qs {
namespace {

using testing::FakePorts;
using testing::RecordingPeerSender;
using Lines = std::vector<std::string>;

// The flags and events the dispatchers touch, as the names of those that are set.
std::string SetFlags(RunState& run) {
  std::string out;
  // Unset flags are skipped and names are joined by single spaces in the fixed order below, so the
  // result is "" when nothing is set. With only gSwitchRequested and gSwitchInProgress set, it
  // returns "gSwitchRequested gSwitchInProgress".
  auto add = [&](bool set, const char* name) {
    if (!set) return;
    if (!out.empty()) out += ' ';
    out += name;
  };
  add(run.gLeaveRole, "gLeaveRole");
  add(run.gSwitchRequested, "gSwitchRequested");
  add(run.gSwitchInProgress, "gSwitchInProgress");
  add(run.gRestartSameRole, "gRestartSameRole");
  add(run.gPeerEnded, "gPeerEnded");
  add(run.gShuttingDown, "gShuttingDown");
  add(run.gHiColor, "gHiColor");
  add(run.gWindowsOnly, "gWindowsOnly");
  add(run.gHalted, "gHalted");
  // ClearFlags leaves gPeerSecretDone, gPeerKeyEvent and FormatReceivedEvent alone, so table rows
  // must not expect them to start cleared.
  add(run.gPeerSecretDone, "gPeerSecretDone");
  add(run.gPeerStartEvent.IsSet(), "gPeerStartEvent");
  add(run.gPeerKeyEvent.IsSet(), "gPeerKeyEvent");
  add(run.FormatReceivedEvent.IsSet(), "FormatReceivedEvent");
  return out;
}

// Bare and Reserved wrap the two builders so a message can be written inline in a table row;
// Reserved gives the form some types need to pass their minimum length.
Bytes Bare(int32_t type) {
  Bytes b;
  BuildBareMessage(b, type);
  return b;
}
Bytes Reserved(int32_t type) {
  Bytes b;
  BuildReservedMessage(b, type);
  return b;
}
// Lets any builder of the form build(Bytes&, args...) produce a value in place, which the Row
// initialisers need.
template <class Build, class... Args>
Bytes Make(Build build, Args&&... args) {
  Bytes b;
  build(b, std::forward<Args>(args)...);
  return b;
}

// The record is a 12-byte header (u16 first at offset 0, i32 data size at offset 2, the rest zero)
// plus the data. TileRecord(1, "abc") is therefore 15 bytes and TileRecord(2, "") is 12, which
// gives the Decode(15) and Decode(12) the screen update row expects.
std::string TileRecord(uint16_t first, std::string_view data) {
  std::string r(12, '\0');
  StoreU16(r.data(), first);
  StoreI32(r.data() + 2, static_cast<int32_t>(data.size()));
  return r + std::string(data);
}

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    // The fake ports are used as they are except for settings, which points at the fixture's store
    // so settings-channel bytes change `settings`.
    DispatchPorts all = ports.All();
    all.settings = &settings;
    DispatchTimings timings;
    // Very short delays keep tests that pass through the view-rect delay or the viewer wait from
    // slowing the suite.
    timings.view_rect_delay = std::chrono::milliseconds(1);
    timings.wait_slice = std::chrono::milliseconds(5);
    dispatcher = std::make_unique<PeerDispatcher>(run, sender, keys, all,
                                                  timings);
  }

  // Resets the nine atomic flags and the start event, so each table row starts from a state where
  // only its `before` hook sets anything.
  void ClearFlags() {
    for (std::atomic<bool>* flag :
         {&run.gLeaveRole, &run.gSwitchRequested, &run.gSwitchInProgress, &run.gRestartSameRole,
          &run.gPeerEnded, &run.gShuttingDown, &run.gHiColor, &run.gWindowsOnly, &run.gHalted}) {
      *flag = false;
    }
    run.gPeerStartEvent.Reset();
  }

  // The role is set before the call because the dispatcher chooses customer or support handling
  // from run.gRole. Channel 0 carries ordinary peer messages.
  void Deliver(Role role, const Bytes& whole, int channel = 0) {
    run.gRole = role;
    dispatcher->OnPeerData(channel, whole.data(), whole.size());
  }

  // Declaration order matters: sender holds link and run, and keys holds cipher, so each must be
  // built before the member that refers to it.
  RunState run;
  RecordingPeerSender link;
  PeerMessageSender sender{link, run};
  SessionCipher cipher;
  KeyExchange keys{cipher};
  FakePorts ports;
  SettingsStore settings;
  std::unique_ptr<PeerDispatcher> dispatcher;
};

// An empty `before` means no setup, an empty `flags` means no flag may be set afterwards, and
// empty `actions` means no port call.
struct Row {
  const char* name;
  Bytes message;
  std::function<void(RunState&)> before;  // flags set before the message arrives
  std::string flags;                      // flags set afterwards
  Lines actions;                          // port calls, recorder left out
};

TEST_F(DispatchTest, CustomerActsOnSupportMessages) {
  // At the customer, quick-transfer codes reach the port negated (Quick(-16) for an offer), while
  // at the support side the same kinds arrive as Quick(16) and so on.
  const std::vector<Row> rows = {
      {"ready", Bare(MSG_SUPPORT_READY), {}, "gPeerStartEvent", {}},
      {"swap begin", Bare(MSG_SWAP_BEGIN), {}, "gSwitchRequested gSwitchInProgress", {}},
      {"swap commit", Bare(MSG_SWAP_COMMIT), {}, "gLeaveRole gSwitchRequested", {}},
      {"session close", Bare(MSG_SESSION_CLOSE), [](RunState& r) { r.gSwitchRequested = true; },
       "gLeaveRole gPeerEnded gShuttingDown", {}},
      {"hicolor on", Make(BuildHiColor, true), {}, "gHiColor", {}},
      {"hicolor off", Make(BuildHiColor, false), [](RunState& r) { r.gHiColor = true; }, "", {}},
      {"windows only", Bare(MSG_WINDOWS_ONLY), {}, "gWindowsOnly",
       {"UpdateCaptureClip", "WakeCapture"}},
      {"full desktop", Bare(MSG_FULL_DESKTOP), [](RunState& r) { r.gWindowsOnly = true; }, "",
       {"UpdateCaptureClip", "WakeCapture"}},
      {"quick send request", Make(BuildQuickSendRequest), {}, "", {"ChooseAndOfferFiles"}},
      // Code 7 from the support side is clipboard text, not a restart.
      {"clipboard", Make(BuildClipboardText, MSG_CLIPBOARD_TO_CUSTOMER, "copied"), {}, "",
       {"Clipboard(copied)"}},
      {"view rect", Make(BuildViewRect, ViewRect{1, 2, 3, 4}), {}, "",
       {"StoreViewRect(1,2,3,4)"}},
      {"input", Make(BuildInputEvent, std::string(28, 'k')), {}, "", {"Inject(28)"}},
      {"input while halted", Make(BuildInputEvent, std::string(28, 'k')),
       [](RunState& r) { r.gHalted = true; }, "gHalted", {}},
      {"quick offer", Make(BuildQuickOffer, ROLE_SUPPORT, QuickOffer{"a;", "1;", 1}), {}, "",
       {"Quick(-16)"}},
      {"quick data", Make(BuildQuickData, ROLE_SUPPORT, 0, "zz"), {}, "", {"Quick(-17)"}},
      {"quick accept", Make(BuildQuickAccept, ROLE_SUPPORT, -1), {}, "", {"Quick(-19)"}},
      {"quick abort", Make(BuildQuickAbort, ROLE_SUPPORT), {}, "", {"Quick(-20)"}},
      // Quick transfer codes of the customer's own direction are ignored.
      {"own quick offer", Make(BuildQuickOffer, ROLE_CUSTOMER, QuickOffer{"a;", "1;", 1}), {},
       "", {}},
      {"own quick data", Make(BuildQuickData, ROLE_CUSTOMER, 0, "zz"), {}, "", {}},
      {"own quick accept", Make(BuildQuickAccept, ROLE_CUSTOMER, -1), {}, "", {}},
      {"own quick abort", Make(BuildQuickAbort, ROLE_CUSTOMER), {}, "", {}},
      {"alive", Bare(MSG_SUPPORT_ALIVE), {}, "", {}},
      {"unknown code", Bare(4242), {}, "", {}},
      // Support-side codes mean nothing here (14 swap request, 22 halted).
      {"swap request", Bare(MSG_SWAP_REQUEST), {}, "", {}},
      {"halted", Reserved(MSG_SESSION_HALTED), {}, "", {}},
  };
  // SCOPED_TRACE tags any failure with the row's name, because every row runs inside this one
  // test.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClearFlags();
    if (row.before) row.before(run);
    Deliver(ROLE_CUSTOMER, row.message);
    EXPECT_EQ(SetFlags(run), row.flags);
    EXPECT_EQ(ports.Take(), row.actions);
    // No customer-side row may write anything back to the link.
    EXPECT_TRUE(link.Take().empty());
  }
}

TEST_F(DispatchTest, SupportActsOnCustomerMessages) {
  // 15 + 12 = 27 bytes of records; the row expects one Decode per record, in order, then a single
  // NoteScreenUpdated.
  const std::string two_records = TileRecord(1, "abc") + TileRecord(2, "");
  // The cursor image row expects ShowCursorImage(3,6412), so CURSOR_IMAGE_SIZE must be 6412 for it
  // to pass.
  const std::vector<Row> rows = {
      {"ready", Bare(MSG_SUPPORT_READY), {}, "gPeerStartEvent", {}},
      {"screen update", Make(BuildScreenUpdate, two_records), {}, "",
       {"Decode(15)", "Decode(12)", "NoteScreenUpdated"}},
      {"empty screen update", Make(BuildScreenUpdate, ""), {}, "", {"NoteScreenUpdated"}},
      {"customer end", Reserved(MSG_CUSTOMER_END), [](RunState& r) { r.gSwitchRequested = true; },
       "gLeaveRole gPeerEnded", {}},
      {"cursor shape", Make(BuildCursorShape, 32512), {}, "", {"SetRemoteCursor(32512)"}},
      {"cursor image", Make(BuildCursorImage, 3, std::string(CURSOR_IMAGE_SIZE, 'c')), {}, "",
       {"ShowCursorImage(3,6412)"}},
      {"cursor position", Make(BuildCursorPosition, int16_t{-3}, int16_t{4}), {}, "",
       {"MoveRemotePointer(-3,4)"}},
      {"swap ready", Reserved(MSG_SWAP_READY), {}, "gLeaveRole gSwitchRequested", {}},
      {"swap request", Bare(MSG_SWAP_REQUEST), [](RunState& r) { r.gRestartSameRole = true; },
       "gSwitchRequested", {}},
      // Code 7 from the customer is a restart, not clipboard text.
      {"restart request", Reserved(MSG_RESTART_REQUEST), {}, "gSwitchRequested gRestartSameRole",
       {}},
      // During our swap handshake only the customer's MSG_SWAP_READY may set gSwitchRequested.
      {"swap request crossing our swap begin", Bare(MSG_SWAP_REQUEST),
       [](RunState& r) { r.gSwitchInProgress = true; }, "gSwitchInProgress", {}},
      {"restart request crossing our swap begin", Reserved(MSG_RESTART_REQUEST),
       [](RunState& r) { r.gSwitchInProgress = true; }, "gSwitchInProgress gRestartSameRole", {}},
      {"clipboard", Make(BuildClipboardText, MSG_CLIPBOARD_TO_SUPPORT, "text"), {}, "",
       {"Clipboard(text)"}},
      {"quick offer", Make(BuildQuickOffer, ROLE_CUSTOMER, QuickOffer{"a;", "1;", 1}), {}, "",
       {"Quick(16)"}},
      {"quick data", Make(BuildQuickData, ROLE_CUSTOMER, 1, "zz"), {}, "", {"Quick(17)"}},
      {"quick accept", Make(BuildQuickAccept, ROLE_CUSTOMER, -1), {}, "", {"Quick(19)"}},
      {"quick abort", Make(BuildQuickAbort, ROLE_CUSTOMER), {}, "", {"Quick(20)"}},
      // Quick transfer codes of the support side's own direction are ignored, silently.
      {"own quick offer", Make(BuildQuickOffer, ROLE_SUPPORT, QuickOffer{"a;", "1;", 1}), {}, "",
       {}},
      {"own quick data", Make(BuildQuickData, ROLE_SUPPORT, 1, "zz"), {}, "", {}},
      {"own quick accept", Make(BuildQuickAccept, ROLE_SUPPORT, -1), {}, "", {}},
      {"own quick abort", Make(BuildQuickAbort, ROLE_SUPPORT), {}, "", {}},
      {"keep-alive", Bare(MSG_QUICK_KEEPALIVE), {}, "", {}},
      {"keep-alive with reserved", Reserved(MSG_QUICK_KEEPALIVE), {}, "", {}},
      {"halted", Reserved(MSG_SESSION_HALTED), {}, "gHalted", {"ShowStatus(13,attention)"}},
      {"resumed", Reserved(MSG_SESSION_RESUMED), [](RunState& r) { r.gHalted = true; }, "",
       {"ShowStatus(43)"}},
      // Customer-side codes are unknown here (logged), and the session goes on.
      {"swap begin", Bare(MSG_SWAP_BEGIN), {}, "", {}},
      {"swap commit", Bare(MSG_SWAP_COMMIT), {}, "", {}},
      {"input", Make(BuildInputEvent, std::string(28, 'k')), {}, "", {}},
      {"peer secret", Make(BuildPeerSecret, std::string(128, 's')), {}, "", {}},
      {"alive", Bare(MSG_SUPPORT_ALIVE), {}, "", {}},
      {"full desktop", Bare(MSG_FULL_DESKTOP), {}, "", {}},
      {"unknown code", Bare(4242), {}, "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClearFlags();
    if (row.before) row.before(run);
    Deliver(ROLE_SUPPORT, row.message);
    EXPECT_EQ(SetFlags(run), row.flags);
    Lines actions;
    // DataArrived is dropped because the support side sends that notice at most every fifth of a
    // second. Whether a row sees it depends on timing, so filtering keeps each row's expectation
    // stable.
    for (std::string& line : ports.TakeActions()) {
      if (line != "DataArrived") actions.push_back(line);
    }
    EXPECT_EQ(actions, row.actions);
    EXPECT_TRUE(link.Take().empty());
  }
}

// Each message cut just below what its type needs is ignored whole (no flag, no port call).
TEST_F(DispatchTest, MessagesShorterThanTheirTypeAreIgnored) {
  struct Short {
    const char* name;
    Role receiver;
    Bytes message;
  };
  // Reads the type from the full message, keeps one byte less than MinimumLength demands for that
  // type at that receiver, and rewrites the Length field to match. Only the body is short, not the
  // framing. If the minimum were 8, the result would be 4 + 7 = 11 bytes with Length 7.
  auto cut = [](Bytes whole, Role receiver) {
    // substr(4) skips the 4-byte Length field, so the view starts at the type.
    PeerMessageView full(std::string_view(whole).substr(4));
    const size_t keep = MinimumLength(full.Type(), receiver) - 1;
    Bytes out = whole.substr(0, keep + 4);
    StoreI32(out.data(), static_cast<int32_t>(keep));  // a consistent Length field
    return out;
  };
  ScreenFormat format;
  // The format carries a key offer before it is cut, so the length checked is that of a format
  // with an offer.
  format.SetKeyOffer(std::string(16, 'k'));
  const std::vector<Short> rows = {
      {"screen format", ROLE_SUPPORT, cut(Make(BuildScreenFormat, format), ROLE_SUPPORT)},
      {"cursor image", ROLE_SUPPORT,
       cut(Make(BuildCursorImage, 1, std::string(6412, 'c')), ROLE_SUPPORT)},
      {"cursor position", ROLE_SUPPORT,
       cut(Make(BuildCursorPosition, int16_t{1}, int16_t{2}), ROLE_SUPPORT)},
      {"cursor shape", ROLE_SUPPORT, cut(Make(BuildCursorShape, 1), ROLE_SUPPORT)},
      {"clipboard to support", ROLE_SUPPORT,
       cut(Make(BuildClipboardText, MSG_CLIPBOARD_TO_SUPPORT, ""), ROLE_SUPPORT)},
      {"quick offer", ROLE_SUPPORT,
       cut(Make(BuildQuickOffer, ROLE_CUSTOMER, QuickOffer{}), ROLE_SUPPORT)},
      {"quick data", ROLE_SUPPORT, cut(Make(BuildQuickData, ROLE_CUSTOMER, 0, ""), ROLE_SUPPORT)},
      {"input", ROLE_CUSTOMER, cut(Make(BuildInputEvent, std::string(28, 'k')), ROLE_CUSTOMER)},
      {"peer secret", ROLE_CUSTOMER,
       cut(Make(BuildPeerSecret, std::string(128, 's')), ROLE_CUSTOMER)},
      {"view rect", ROLE_CUSTOMER, cut(Make(BuildViewRect, ViewRect{}), ROLE_CUSTOMER)},
      {"quick accept", ROLE_CUSTOMER,
       cut(Make(BuildQuickAccept, ROLE_SUPPORT, -1), ROLE_CUSTOMER)},
      {"no type at the support side", ROLE_SUPPORT, Bytes(4, '\0')},
      {"no type at the customer", ROLE_CUSTOMER, Bytes(4, '\0')},
  };
  // Flags are not cleared between rows: a flag that any row wrongly set would also fail every
  // later row.
  for (const Short& row : rows) {
    SCOPED_TRACE(row.name);
    Deliver(row.receiver, row.message);
    EXPECT_EQ(SetFlags(run), "");
    // The support side may add one DataArrived notice per delivery; the customer adds none.
    EXPECT_TRUE(ports.TakeActions().size() <= 1);  // at most the data-arrived notice
    EXPECT_TRUE(link.Take().empty());
  }
  // Inner lengths that reach past the message are ignored the same way.
  Bytes clip = Make(BuildClipboardText, MSG_CLIPBOARD_TO_CUSTOMER, "abc");
  // Overwrites the i32 at byte 8 with 1000, far past the 3 text bytes that follow.
  StoreI32(clip.data() + 8, 1000);
  Bytes secret = Make(BuildPeerSecret, std::string(128, 's'));
  // Claims 129 where only 128 secret bytes are present, one byte over.
  StoreI32(secret.data() + 136, 129);
  Bytes data = Make(BuildQuickData, ROLE_CUSTOMER, 0, "abc");
  // Claims 4 where only "abc" (3 bytes) follows.
  StoreI32(data.data() + 12, 4);
  Deliver(ROLE_CUSTOMER, clip);
  Deliver(ROLE_CUSTOMER, secret);
  // Quick data built for the customer's direction is handled at the support side, so this is where
  // its inner length is checked.
  Deliver(ROLE_SUPPORT, data);
  EXPECT_EQ(SetFlags(run), "");
  // Any line other than DataArrived would mean one of the three bad messages reached a handler.
  for (const std::string& line : ports.TakeActions()) EXPECT_EQ(line, "DataArrived");
}

TEST_F(DispatchTest, OnPeerDataRoutesByChannel) {
  Settings peer;
  peer.AppName = "Peer Brand";
  const Bytes record = SerializeSettings(peer);
  Settings refused = peer;
  // A nonzero Reserved field makes the store refuse the record, so AppName must stay "Peer Brand".
  refused.Reserved = 7;
  refused.AppName = "Refused";

  Deliver(ROLE_CUSTOMER, record, SETTINGS_CHANNEL);
  EXPECT_EQ(settings.Current().AppName, "Peer Brand");
  Deliver(ROLE_CUSTOMER, SerializeSettings(refused), SETTINGS_CHANNEL);
  // A record cut to 567 bytes is refused the same way.
  Deliver(ROLE_CUSTOMER, record.substr(0, 567), SETTINGS_CHANNEL);
  EXPECT_EQ(settings.Current().AppName, "Peer Brand");

  // Channel 5: a framed record loses its Length field, other bytes pass as they are.
  Deliver(ROLE_CUSTOMER, Make(BuildClipboardText, 1, "12345"), FILE_TRANSFER_CHANNEL);
  Deliver(ROLE_CUSTOMER, "raw bytes", FILE_TRANSFER_CHANNEL);
  EXPECT_EQ(ports.Take(), (Lines{"FileTransfer(13)", "FileTransfer(9)"}));

  // Channel 0 bytes whose Length field does not match are not a peer message.
  Bytes mismatched = Bare(MSG_SUPPORT_READY) + "x";
  Deliver(ROLE_CUSTOMER, mismatched);
  EXPECT_FALSE(run.gPeerStartEvent.IsSet());
  // Any channel other than 5 and 6 carries peer messages.
  Deliver(ROLE_CUSTOMER, Bare(MSG_SUPPORT_READY), 3);
  EXPECT_TRUE(run.gPeerStartEvent.IsSet());
}

TEST_F(DispatchTest, SupportNotesArrivingDataAtMostEveryFifthOfASecond) {
  run.gRole = ROLE_SUPPORT;
  // Null, zero-length calls are arrival notices with no message; the three calls here fall within
  // one fifth of a second and yield a single DataArrived.
  dispatcher->OnPeerData(0, nullptr, 0);
  dispatcher->OnPeerData(0, nullptr, 0);
  Deliver(ROLE_SUPPORT, Bare(MSG_SUPPORT_READY));
  EXPECT_EQ(ports.TakeActions(), Lines{"DataArrived"});
  // Waiting 220 ms, past the 200 ms interval, allows the next notice.
  std::this_thread::sleep_for(std::chrono::milliseconds(220));
  dispatcher->OnPeerData(0, nullptr, 0);
  EXPECT_EQ(ports.Take(), Lines{"DataArrived"});
  // As the customer, the same call notes nothing, whatever the interval.
  run.gRole = ROLE_CUSTOMER;
  std::this_thread::sleep_for(std::chrono::milliseconds(220));
  dispatcher->OnPeerData(0, nullptr, 0);
  EXPECT_TRUE(ports.Take().empty());
}

TEST_F(DispatchTest, SupportRecordsEveryMessageUnlessPlayingBack) {
  run.gRole = ROLE_SUPPORT;
  // Every message is recorded as it arrived, before it is parsed: the unknown type and the short
  // third message as well as the valid one.
  const Bytes messages[] = {Bare(MSG_SUPPORT_READY), Bare(4242), Bytes("\x04\0\0\0\x0d\0\0\0", 8)};
  for (const Bytes& m : messages) dispatcher->OnPeerData(0, m.data(), m.size());
  Lines recorded;
  for (const std::string& line : ports.Take()) {
    if (line.rfind("Record(", 0) == 0) recorded.push_back(line);
  }
  // The short cursor image is recorded as it came, then ignored.
  EXPECT_EQ(recorded, (Lines{"Record(999)", "Record(4242)", "Record(13)"}));

  // Calls DispatchAtSupport directly with the Length field skipped; in playback mode even an
  // unknown type causes no record and no port call.
  run.gPlaybackMode = true;
  dispatcher->DispatchAtSupport(PeerMessageView(std::string_view(Bare(4242)).substr(4)));
  EXPECT_TRUE(ports.Take().empty());
}

// An unknown type opens no box (it would hold the receive thread) and a peer that sends many
// cannot flood the log.
TEST_F(DispatchTest, UnknownTypesAreLoggedBoundedNeverShown) {
  // The log's directory does not exist, so the entries are read back through MemoryLog.
  TransferLog log("/nonexistent-dir/transfer.log");
  // The log is swapped in and the previous one restored afterwards, so later tests keep their own
  // log.
  TransferLog* previous = SetCurrentTransferLog(&log);
  // The 150 deliveries must exceed DISPATCH_LOG_LIMIT for the count below and the closing notice
  // to both hold.
  for (int i = 0; i < 150; ++i) Deliver(ROLE_SUPPORT, Bare(4242));
  SetCurrentTransferLog(previous);
  // No message box may have been shown for an unknown type.
  EXPECT_TRUE(ports.Messages().empty());
  const std::string text = log.MemoryLog();
  size_t lines = 0;
  // Counts every occurrence of the entry in the text; the count must equal the limit exactly.
  for (size_t at = text.find("UNKNOWN PACKET TYPE 4242"); at != std::string::npos;
       at = text.find("UNKNOWN PACKET TYPE 4242", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, DISPATCH_LOG_LIMIT);
  EXPECT_NE(text.find("FURTHER UNKNOWN PACKET TYPES NOT LOGGED"), std::string::npos);
}

class ScreenFormatTest : public DispatchTest {
 protected:
  // A 1024 by 768 screen with 5 colours gives the SetRemoteFormat(1024x768) and AdaptPalette(5)
  // calls the tests expect. The offer comes from `offerer`, so the test can decrypt the answer.
  Bytes Format(bool with_offer) {
    ScreenFormat f;
    f.ScreenWidth = 1024;
    f.ScreenHeight = 768;
    f.SystemColourCount = 5;
    if (with_offer) f.SetKeyOffer(testing::SoundPeerKeyOffer(offerer).Serialize());
    return Make(BuildScreenFormat, f);
  }
  SessionCipher offerer_cipher;
  KeyExchange offerer{offerer_cipher};
};

TEST_F(ScreenFormatTest, FirstOfferIsAnsweredWithTheSecretUnderItsKey) {
  // With the viewer already marked ready, the dispatcher goes on to SendViewRect without waiting
  // for a paint.
  run.ViewerReadyEvent.Set();
  Deliver(ROLE_SUPPORT, Format(true));
  EXPECT_EQ(ports.TakeActions(),
            (Lines{"DataArrived", "SetRemoteFormat(1024x768)", "AdaptPalette(5)", "OpenViewerImage",
                   "SendViewRect"}));
  EXPECT_EQ(SetFlags(run), "gPeerSecretDone FormatReceivedEvent");
  auto sent = link.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].channel, 0);
  PeerMessageView answer("");
  // The reply is parsed from the raw bytes written on channel 0, Length field included.
  ASSERT_TRUE(PeerMessageView::FromWire(sent[0].bytes, answer));
  EXPECT_EQ(answer.Type(), MSG_PEER_SECRET);
  std::string_view ciphertext;
  ASSERT_TRUE(ReadPeerSecret(answer, ciphertext));
  EXPECT_EQ(ciphertext.size(), 128u);
  // Only the offerer's key can decrypt the 128-byte ciphertext; matching secrets prove the answer
  // used the key from the offer.
  offerer.AcceptPeerSecret(ciphertext);
  EXPECT_EQ(offerer.PeerSecret(), keys.PeerSecret());

  // A later format in the same process (after a swap back) gets no answer, even with an offer.
  run.ViewerReadyEvent.Set();
  Deliver(ROLE_SUPPORT, Format(true));
  EXPECT_TRUE(link.Take().empty());
}

// The customer announces its screen again in the same support run (its resolution changed):
// the viewer painted once, and the second format finds it ready as well.
TEST_F(ScreenFormatTest, EveryFormatOfARunFindsTheViewerReady) {
  run.ViewerReadyEvent.Set();
  Deliver(ROLE_SUPPORT, Format(false));
  // The second delivery runs on its own thread, so a receive thread stuck waiting shows up as a
  // timeout rather than a hung test.
  auto second = std::async(std::launch::async, [&] { Deliver(ROLE_SUPPORT, Format(false)); });
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the receive thread waits for a paint that came already";
  Lines rects;
  for (const std::string& line : ports.TakeActions()) {
    if (line == "SendViewRect") rects.push_back(line);
  }
  // One SendViewRect per format: the second format found the viewer ready without a new paint.
  EXPECT_EQ(rects.size(), 2u);
}

TEST_F(ScreenFormatTest, NoAnswerWithoutAnOfferOrDuringPlayback) {
  run.ViewerReadyEvent.Set();
  Deliver(ROLE_SUPPORT, Format(false));
  EXPECT_TRUE(link.Take().empty());
  EXPECT_FALSE(run.gPeerSecretDone);

  // In playback the format is still taken (FormatReceivedEvent is set), but no secret is sent and
  // gPeerSecretDone stays clear.
  run.gPlaybackMode = true;
  run.ViewerReadyEvent.Set();
  dispatcher->DispatchAtSupport(PeerMessageView(std::string_view(Format(true)).substr(4)));
  EXPECT_TRUE(link.Take().empty());
  EXPECT_FALSE(run.gPeerSecretDone);
  EXPECT_TRUE(run.FormatReceivedEvent.IsSet());
}

// The modular power counts a fractional exponent down one by one: such an offer would hold the
// receive thread for good. Offers that are not whole numbers get no answer.
TEST_F(ScreenFormatTest, OffersThatAreNoKeysAreNotAnswered) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each blob is not a usable whole-number key: 12345698.27 is fractional, and 4e15 + 0.5 is
  // exactly representable, where doubles step by 0.5, so it is not whole either. The rest are NaN,
  // infinity, a zero modulus, a negative exponent and a modulus of 1e300.
  const PublicKeyBlob bad[] = {{12345698.27, 50000017}, {4e15 + 0.5, 50000017},
                               {nan, 50000017},         {inf, 50000017},
                               {12345701, 0},           {-12345701, 50000017},
                               {12345701, 1e300}};
  for (const PublicKeyBlob& blob : bad) {
    SCOPED_TRACE(std::to_string(blob.PublicExponent) + " " + std::to_string(blob.Modulus));
    ScreenFormat f;
    f.SetKeyOffer(blob.Serialize());
    run.ViewerReadyEvent.Set();
    Deliver(ROLE_SUPPORT, Make(BuildScreenFormat, f));
    EXPECT_TRUE(link.Take().empty());
    EXPECT_FALSE(run.gPeerSecretDone);
    // A zero wait passes only if the format was still handled despite the bad offer.
    EXPECT_TRUE(run.FormatReceivedEvent.WaitFor(std::chrono::milliseconds(0)));
  }
}

// The viewer is never marked ready, so the dispatcher waits. The helper thread sets gLeaveRole
// once the format has arrived, which ends that wait, and no SendViewRect follows OpenViewerImage.
TEST_F(ScreenFormatTest, WaitForTheViewerEndsWithTheRole) {
  std::thread leave([&] {
    // FormatReceivedEvent is set before the wait for the viewer starts, which lets this thread
    // know when to end the role.
    EXPECT_TRUE(run.FormatReceivedEvent.WaitFor(std::chrono::seconds(10)));
    run.gLeaveRole = true;
  });
  Deliver(ROLE_SUPPORT, Format(false));
  leave.join();
  EXPECT_EQ(ports.TakeActions(), (Lines{"DataArrived", "SetRemoteFormat(1024x768)",
                                        "AdaptPalette(5)", "OpenViewerImage"}));
}

TEST_F(DispatchTest, PeerSecretAtTheCustomerSignalsTheKeyEvent) {
  SessionCipher answerer_cipher;
  KeyExchange answerer{answerer_cipher};
  // The fixture's own `keys` makes the offer, so delivering the answerer's encrypted secret at the
  // customer should give both sides the same secret.
  const PublicKeyBlob offer = testing::SoundPeerKeyOffer(keys);
  Deliver(ROLE_CUSTOMER, Make(BuildPeerSecret, answerer.AnswerPeerKeyOffer(offer)));
  EXPECT_EQ(SetFlags(run), "gPeerKeyEvent");
  EXPECT_EQ(keys.PeerSecret(), answerer.PeerSecret());
  // The agreed secret must also be exactly PEER_SECRET_LENGTH bytes long.
  EXPECT_EQ(keys.PeerSecret().size(), PEER_SECRET_LENGTH);
}

}  // namespace
}  // namespace qs
