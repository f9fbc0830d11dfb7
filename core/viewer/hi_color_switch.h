// The viewer's HiCol command: high colour (16-bit tiles) on or off at the customer.
#pragma once

#include "core/base/run_state.h"
#include "core/session/peer_message_sender.h"

namespace qs {

// Sends MSG_HICOLOR_ON or MSG_HICOLOR_OFF for the opposite of gHiColor and, when the message
// went out, flips gHiColor (so the button never shows a mode the customer was not told of).
// Returns gHiColor afterwards. Called on the viewer window's thread.
bool ToggleHiColor(RunState& run, PeerMessageSender& sender);

}  // namespace qs
