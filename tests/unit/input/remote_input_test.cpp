// The customer's injection of the support user's input, against recording ports.
#include "core/input/remote_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fakes/fake_dispatch_ports.h"
#include "tests/support/fakes/fake_input.h"
#include "tests/support/fakes/fake_screen.h"

namespace qs {
namespace {

using Lines = std::vector<std::string>;

// Both injection waits are zero, so the tests never sleep between injected steps.
constexpr InjectionWaits kNoWaits{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

struct InputFixture {
  // The same fake serves as both injection ports, so every injected line is recorded in one
  // ordered list that Take() returns.
  InputFixture() : screen(800, 600), input(run, injection, injection, &marks, &screen, kNoWaits) {
    run.gRole = ROLE_CUSTOMER;
    run.gControlEnabled = true;
    // The customer bar is placed here, and the click at (400, 10) in the cases below lands on it.
    screen.SetBar(ScreenRect{100, 0, 750, 30});
  }
  // Each event is serialised first, so it goes through the same record parsing as an event that
  // arrives over the wire.
  void Inject(const InputEvent& event) { input.InjectInputEvent(SerializeInputEvent(event)); }
  Lines Marks() { return marks.Take(); }

  RunState run;
  test::FakeInjection injection;
  testing::FakePorts marks;  // records the capture marks
  test::FakeScreen screen;
  RemoteInput input;
};

constexpr uint32_t CLICK = MOUSE_ABSOLUTE | MOUSE_MOVE | MOUSE_LEFT_DOWN;

TEST(RemoteInput, InjectsByKindAndMarksWhatTheEventChanges) {
  // Each case gives the event, the lines the fake injection should record, and the capture marks
  // the event should leave. A fresh fixture for each case keeps the held-key and held-button state
  // of one case from reaching the next.
  struct Case {
    const char* what;
    InputEvent event;
    Lines injected;
    Lines marks;
  } cases[] = {
      {"click: pointer placed, buttons without the move flag, window marked",
       InputEvent::Mouse(300, 200, CLICK), {"place 300,200", "mouse 32770 300,200 0"},
       {"MarkWindowAt(300,200)"}},
      {"pure move: the pointer only", InputEvent::Mouse(5, 400, MOUSE_ABSOLUTE | MOUSE_MOVE),
       {"place 5,400"}, {}},
      {"wheel without a move", InputEvent::Mouse(10, 500, MOUSE_WHEEL, -120),
       {"mouse 2048 10,500 -120"}, {"MarkWindowAt(10,500)"}},
      {"key: scan code from the mapping and its flag added, focus marked",
       InputEvent::Key(65, KEY_EXTENDED), {"key 65 321 9"}, {"MarkFocusArea"}},
      {"Alt up also releases Ctrl", InputEvent::Key(VK_ALT_KEY, KEY_UP),
       {"key 18 274 10", "key 17 273 10"}, {"MarkFocusArea"}},
      {"the lock key is never injected", InputEvent::Key(VK_LOCK_KEY, 0), {}, {}},
      {"a click on the customer bar is not the support user's", InputEvent::Mouse(400, 10, CLICK),
       {}, {}},
  };
  for (const Case& c : cases) {
    InputFixture f;
    f.Inject(c.event);
    // The description of the case is printed with any failure, which identifies the row in the
    // table.
    EXPECT_EQ(f.injection.Take(), c.injected) << c.what;
    EXPECT_EQ(f.Marks(), c.marks) << c.what;
  }
}

TEST(RemoteInput, ControlOffMovesOnlyTheIndicatorAndHaltDropsEverything) {
  InputFixture f;
  // With control off, both mouse events only move the indicator and the key is dropped, which
  // gives two indicator lines and nothing from the key.
  f.run.gControlEnabled = false;
  f.Inject(InputEvent::Mouse(30, 40, MOUSE_ABSOLUTE | MOUSE_MOVE));
  f.Inject(InputEvent::Mouse(30, 40, CLICK));
  f.Inject(InputEvent::Key(65, 0));
  EXPECT_EQ(f.injection.Take(), (Lines{"indicator 30,40", "indicator 30,40"}));

  f.run.gControlEnabled = true;
  // A halt drops every event even though control is on, so nothing is injected, nothing is marked,
  // and the count of injected events stays zero.
  f.run.gHalted = true;
  f.Inject(InputEvent::Mouse(30, 40, CLICK));
  f.Inject(InputEvent::Key(65, 0));
  EXPECT_TRUE(f.injection.Take().empty());
  EXPECT_TRUE(f.Marks().empty());
  EXPECT_EQ(f.input.injected(), 0u);
}

TEST(RemoteInput, NothingIsInjectedOutsideTheCustomerRoleOrWhileControlIsForbidden) {
  struct Case {
    const char* what;
    int32_t role;
    bool forbidden;
    Lines injected;
  } cases[] = {
      {"support role", ROLE_SUPPORT, false, {}},
      {"between roles", 0, false, {}},
      {"forbidden, even with control on: the indicator only", ROLE_CUSTOMER, true,
       {"indicator 30,40"}},
  };
  for (const Case& c : cases) {
    InputFixture f;
    // A role other than customer, including 0 for between roles, blocks all injection. Forbidden
    // control still lets the mouse move the indicator.
    f.run.gRole = c.role;
    f.run.gControlForbidden = c.forbidden;
    f.Inject(InputEvent::Mouse(30, 40, CLICK));
    f.Inject(InputEvent::Key(65, 0));
    EXPECT_EQ(f.injection.Take(), c.injected) << c.what;
    EXPECT_TRUE(f.Marks().empty()) << c.what;
    EXPECT_EQ(f.input.injected(), 0u) << c.what;
  }
}

TEST(RemoteInput, DisableControlTurnsTheFirstEventIntoLockingControl) {
  InputFixture f;
  f.run.gDisableControl = true;
  // The first event is used up to lock control: it clears gDisableControl, turns control off and
  // moves only the indicator.
  f.Inject(InputEvent::Mouse(30, 40, CLICK));
  EXPECT_FALSE(f.run.gControlEnabled);
  EXPECT_FALSE(f.run.gDisableControl);
  EXPECT_EQ(f.injection.Take(), (Lines{"indicator 30,40"}));
  // Toggling control back on shows that the lock was a plain control-off and not a permanent
  // state.
  f.run.ToggleControl();  // the customer unlocks: injection works again
  f.Inject(InputEvent::Key(65, 0));
  EXPECT_EQ(f.injection.Take(), (Lines{"key 65 321 8"}));
}

TEST(RemoteInput, HeldStatesFollowTheLastEventsAndModifiersAreReleasedInOrder) {
  InputFixture f;
  f.Inject(InputEvent::Key(VK_SHIFT_KEY, 0));
  f.Inject(InputEvent::Mouse(300, 200, CLICK));
  // The Shift press and the left-button press are each remembered as held.
  EXPECT_TRUE(f.input.shift_held());
  EXPECT_TRUE(f.input.button_held());
  f.Inject(InputEvent::Mouse(300, 200, MOUSE_ABSOLUTE | MOUSE_MOVE | MOUSE_LEFT_UP));
  EXPECT_FALSE(f.input.button_held());
  // The injections so far are discarded so that the next check sees only what ReleaseModifiers
  // injects.
  f.injection.Take();

  f.input.ReleaseModifiers();
  // Shift, Alt and Ctrl are released in that order.
  EXPECT_EQ(f.injection.Take(), (Lines{"key 16 272 10", "key 18 274 10", "key 17 273 10"}));
  EXPECT_FALSE(f.input.shift_held());
}

TEST(RemoteInput, RecordsOfOtherKindsOrTooShortAreIgnored) {
  InputFixture f;
  Bytes record = SerializeInputEvent(InputEvent::Mouse(1, 2, CLICK));
  // A record cut off after 27 bytes is too short to parse and is ignored.
  f.input.InjectInputEvent(std::string_view(record).substr(0, 27));
  // Overwriting the first 32-bit field changes the record's kind, and a kind of 7 is neither mouse
  // nor keyboard.
  StoreI32(record.data(), 7);  // neither mouse nor keyboard
  f.input.InjectInputEvent(record);
  EXPECT_TRUE(f.injection.Take().empty());
}

TEST(InputEvent, RecordRoundTripsByKindAtItsOffsets) {
  // Coordinates outside any screen and flags combined with a wheel amount must all survive the
  // round trip unchanged.
  const InputEvent mouse = InputEvent::Mouse(-3, 70000, CLICK | MOUSE_WHEEL, -240);
  const Bytes record = SerializeInputEvent(mouse);
  ASSERT_EQ(record.size(), INPUT_RECORD_SIZE);
  // In a mouse record, x is a signed 32-bit value at offset 4 and the flags are at offset 16.
  EXPECT_EQ(LoadI32(record.data() + 4), -3);
  EXPECT_EQ(LoadU32(record.data() + 16), CLICK | MOUSE_WHEEL);
  EXPECT_EQ(ParseInputEvent(record), mouse);

  InputEvent key = InputEvent::Key(0x2E, KEY_EXTENDED | KEY_UP);
  // Key() takes no scan code, so one is set here to check that it gets its own field.
  key.scan_code = 0x53;
  const Bytes key_record = SerializeInputEvent(key);
  // A key record stores the key code and the scan code as 16-bit values at offsets 4 and 6.
  EXPECT_EQ(LoadU16(key_record.data() + 4), 0x2E);
  EXPECT_EQ(LoadU16(key_record.data() + 6), 0x53);
  EXPECT_EQ(ParseInputEvent(key_record), key);
}

}  // namespace
}  // namespace qs
