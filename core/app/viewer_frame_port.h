// ViewerFramePort: the support side's window during a support role, which shows the remote
// screen (its ViewerWindowPort part is driven from the receive or playback thread) and carries
// the viewer's panel; the panel's commands reach the SupportCommands it was made with.
// Threading: made, pumped and destroyed on the main thread by the support role; destroying it
// closes the window (the role detaches it from the screen pipeline first).
#pragma once

#include <chrono>

#include "core/viewer/viewer_window_port.h"

namespace qs {

class ViewerFramePort : public ViewerWindowPort {
 public:
  // Handles the window messages that wait, waiting at most `wait` for one. False once the
  // window is gone: the support user closed it.
  virtual bool PumpMessages(std::chrono::milliseconds wait) = 0;
  // The recording being played back reached its end (main thread).
  virtual void PlaybackEnded() = 0;
};

}  // namespace qs
