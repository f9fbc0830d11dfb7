// The core objects a role window is made with, wired to fakes that send nothing anywhere: for
// the Win32 role-window tests and the window gallery.
#pragma once

#include "core/app/support_commands.h"
#include "core/base/run_state.h"
#include "core/input/clipboard_share.h"
#include "core/input/customer_commands.h"
#include "core/input/input_event_sender.h"
#include "core/session/peer_message_sender.h"
#include "core/ui/localized_texts.h"
#include "core/viewer/remote_screen.h"
#include "tests/support/fakes/fake_dispatch_ports.h"
#include "tests/support/fakes/fake_input.h"
#include "tests/support/fakes/fake_viewer.h"

namespace qs::test {

inline constexpr uint16_t ENGLISH_US = 0x0409;

// Run state, texts and a peer link that records what is sent. One thread; lives for a test.
struct RoleWindowBasics {
  // The clipboard sharing uses `clipboard_port` (the in-memory clipboard when null).
  explicit RoleWindowBasics(SystemClipboardPort* clipboard_port = nullptr)
      : clipboard(run, sender, clipboard_port != nullptr ? *clipboard_port : system_clipboard) {}
  RunState run;
  testing::RecordingPeerSender link;
  PeerMessageSender sender{link, run};
  LocalizedTexts texts{ENGLISH_US, "Quillscope"};
  FakeClipboard system_clipboard;
  ClipboardShare clipboard;
};

// What the customer bar is made with.
struct CustomerSideParts : RoleWindowBasics {
  explicit CustomerSideParts(bool allow_switch = true,
                             SystemClipboardPort* clipboard_port = nullptr)
      : RoleWindowBasics(clipboard_port), commands(run, clipboard, allow_switch) {}
  CustomerCommands commands;
};

// What the viewer frame is made with (a live session: no playback).
struct SupportSideParts : RoleWindowBasics {
  explicit SupportSideParts(SystemClipboardPort* clipboard_port = nullptr)
      : RoleWindowBasics(clipboard_port) {}
  FakeCursorDisplay cursors;
  RemoteScreen screen{run, sender, texts, cursors, [] { return 0; }};
  InputEventSender input{run, sender, [] { return 0; }, [] {}};
  SupportCommands commands{run, sender, nullptr, clipboard, input};
};

}  // namespace qs::test
