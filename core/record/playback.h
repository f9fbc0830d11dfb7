// Playback: feeds a RecordFile to the support side's dispatcher at its recorded pace, scaled
// by a speed factor, instead of a live session. It starts paused; the support role releases it
// once its viewer is open. Pause, faster and slower come from the viewer's panel.
// Threading: the playback thread reads the state and speed at each entry; the UI thread changes
// them. Entries keep to a schedule on the steady clock (or the `now` hook), so time spent
// dispatching does not add up. The hooks run on the playback thread. Stop (also run by the destructor) ends the thread
// even during a long pause between entries. The run state, texts and hooks' targets must
// outlive the playback.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/byte_order.h"
#include "core/base/event.h"
#include "core/base/run_state.h"
#include "core/session/peer_message.h"
#include "core/ui/localized_texts.h"
#include "core/ui/ui_port.h"

namespace qs {

enum PlaybackState : int32_t { PLAYBACK_PLAYING = 0, PLAYBACK_PAUSED = 1, PLAYBACK_STOP = 2 };

constexpr double MIN_PLAYBACK_SPEED = 0.25;
constexpr double MAX_PLAYBACK_SPEED = 8;
constexpr std::chrono::milliseconds PLAYBACK_PAUSE_STEP{150};
constexpr TextId TEXT_PLAYBACK_OF = 51;
constexpr TextId TEXT_PLAYBACK_PAUSED = 52;
constexpr TextId TEXT_PLAYBACK_FINISHED = 53;
constexpr TextId TEXT_FILE_NOT_OPENED = 55;

// Why `file` cannot be played back ("" when it can): the viewer opens with the first screen
// format, so the entries readable before any damage must hold a screen format with a size.
// Names the damage when it ends the readable part before that.
std::string UnplayableReason(std::string_view file);

struct PlaybackHooks {
  // DispatchAtSupport with the message from its Type field on.
  std::function<void(const PeerMessageView&)> dispatch;
  // The viewer's status line.
  std::function<void(const std::string& text, bool attention)> status;
  // The thread ended: after the last entry, at a damaged one, or when stopped.
  std::function<void()> finished;
  // Replaces the playback's waits (tests); the default waits on the stop event.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Replaces the clock the schedule is kept on (tests, with `sleep`); the default is the
  // steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

class Playback {
 public:
  Playback(RunState& run, const LocalizedTexts& texts, PlaybackHooks hooks);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Reads the whole file and starts the playback (paused). On failure shows text 55 and the
  // error number, or why the file holds nothing to play, in an error message box captioned
  // `caption`.
  bool OpenPlayback(const std::string& path, UiPort& ui, std::string_view caption);
  // Sets gPlaybackMode, speed 1, paused, and starts the playback thread on `file`.
  void StartPlayback(Bytes file);

  // The support role started: playing.
  void Release() { state_ = PLAYBACK_PLAYING; }
  // The panel's "Pause": between playing and paused.
  void TogglePause();
  // "x2,...": doubles the speed up to 8; "x½,...": halves it down to 0.25.
  void Faster();
  void Slower();
  void Stop();

  int32_t state() const { return state_.load(); }
  double speed() const;
  // Entries dispatched so far.
  int entries_played() const { return entries_played_.load(); }

 private:
  void Run();
  void Sleep(std::chrono::milliseconds duration);
  std::chrono::steady_clock::time_point Now() const;
  void ShowStatus(const std::string& text, bool attention);

  RunState& run_;
  const LocalizedTexts& texts_;
  PlaybackHooks hooks_;
  Bytes file_;
  std::atomic<int32_t> state_{PLAYBACK_PAUSED};
  mutable std::mutex speed_lock_;
  double speed_ = 1;
  std::atomic<int> entries_played_{0};
  Event stop_event_{Event::Reset::kManual};
  std::thread thread_;
};

}  // namespace qs
