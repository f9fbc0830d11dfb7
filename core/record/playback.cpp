#include "core/record/playback.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/diag/transfer_log.h"
#include "core/record/record_file.h"

namespace qs {
namespace {

constexpr double MAX_ENTRY_PAUSE_MS = 86'400'000;

}  // namespace

std::string UnplayableReason(std::string_view file) {
  RecordFileReader reader(file);
  RecordEntry entry;
  for (;;) {
    switch (reader.Next(entry)) {
      case RecordFileReader::Step::kEnd:
        return "the recording holds no screen";
      case RecordFileReader::Step::kDamaged:
        return reader.error();
      case RecordFileReader::Step::kEntry:
        break;
    }
    ScreenFormat format;
    if (entry.Type() == MSG_SCREEN_FORMAT &&
        ReadScreenFormat(PeerMessageView(entry.FromType()), format) && format.ScreenWidth > 0 &&
        format.ScreenHeight > 0) {
      return {};
    }
  }
}

Playback::Playback(RunState& run, const LocalizedTexts& texts, PlaybackHooks hooks)
    : run_(run), texts_(texts), hooks_(std::move(hooks)) {}

Playback::~Playback() { Stop(); }

bool Playback::OpenPlayback(const std::string& path, UiPort& ui, std::string_view caption) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  Bytes file;
  if (!error) {
    std::ifstream in(path, std::ios::binary);
    file.resize(static_cast<size_t>(size));
    if (!in.read(file.data(), static_cast<std::streamsize>(file.size()))) {
      error = std::make_error_code(std::errc::io_error);
    }
  }
  // A file without a screen to show would leave the support role waiting for one, with no
  // window, for ever.
  const std::string reason = error ? std::to_string(error.value()) : UnplayableReason(file);
  if (!reason.empty()) {
    ui.ShowMessage(texts_.TextB(TEXT_FILE_NOT_OPENED) + reason, caption, MB_STYLE_OK);
    return false;
  }
  StartPlayback(std::move(file));
  return true;
}

void Playback::StartPlayback(Bytes file) {
  Stop();
  stop_event_.Reset();
  file_ = std::move(file);
  run_.gPlaybackMode = true;
  {
    std::lock_guard<std::mutex> hold(speed_lock_);
    speed_ = 1;
  }
  state_ = PLAYBACK_PAUSED;
  thread_ = std::thread([this] { Run(); });
}

void Playback::TogglePause() {
  int32_t state = state_.load();
  while (state != PLAYBACK_STOP &&
         !state_.compare_exchange_weak(state, state == PLAYBACK_PAUSED ? PLAYBACK_PLAYING
                                                                       : PLAYBACK_PAUSED)) {
  }
}

void Playback::Faster() {
  std::lock_guard<std::mutex> hold(speed_lock_);
  speed_ = std::min(speed_ * 2, MAX_PLAYBACK_SPEED);
}

void Playback::Slower() {
  std::lock_guard<std::mutex> hold(speed_lock_);
  speed_ = std::max(speed_ / 2, MIN_PLAYBACK_SPEED);
}

double Playback::speed() const {
  std::lock_guard<std::mutex> hold(speed_lock_);
  return speed_;
}

void Playback::Stop() {
  state_ = PLAYBACK_STOP;
  stop_event_.Set();
  if (thread_.joinable()) thread_.join();
}

void Playback::Sleep(std::chrono::milliseconds duration) {
  if (hooks_.sleep) {
    hooks_.sleep(duration);
  } else {
    stop_event_.WaitFor(duration);
  }
}

void Playback::ShowStatus(const std::string& text, bool attention) {
  if (hooks_.status) hooks_.status(text, attention);
}

std::chrono::steady_clock::time_point Playback::Now() const {
  return hooks_.now ? hooks_.now() : std::chrono::steady_clock::now();
}

void Playback::Run() {
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::duration<double, std::milli>;
  RecordFileReader reader(file_);
  std::string time_shown;
  double previous_elapsed = 0;
  // Each entry is due at a time reckoned from one fixed point of the schedule, so the time spent
  // dispatching is taken from the next wait instead of adding up. The point moves when playing
  // resumes (to now), when the speed changes or the recorded time steps back (to when the last
  // entry was due).
  Clock::time_point schedule_start = Now();
  double schedule_elapsed = 0;
  double schedule_speed = 0;  // none yet
  Clock::time_point previous_due = schedule_start;
  for (;;) {
    if (state_ == PLAYBACK_PAUSED) {
      ShowStatus(texts_.TextB(TEXT_PLAYBACK_PAUSED), true);
      while (state_ == PLAYBACK_PAUSED) Sleep(PLAYBACK_PAUSE_STEP);
      schedule_speed = 0;
      previous_due = Now();
      continue;
    }
    if (state_ == PLAYBACK_STOP) break;

    RecordEntry entry;
    const RecordFileReader::Step step = reader.Next(entry);
    if (step == RecordFileReader::Step::kEnd) {
      ShowStatus(texts_.TextB(TEXT_PLAYBACK_FINISHED), true);
      break;
    }
    if (step == RecordFileReader::Step::kDamaged) {
      // An entry length of 0 or less ends the playback quietly; other damage is named.
      WriteLog(reader.error());
      if (reader.damaged_entry_length() > 0) ShowStatus(reader.error(), true);
      break;
    }
    const std::string time = FormatRecordedTime(entry.written_at);
    if (time != time_shown) {
      ShowStatus(texts_.TextB(TEXT_PLAYBACK_OF) + time, false);
      time_shown = time;
    }
    double speed_now = speed();
    if (speed_now == 0) speed_now = 1;
    if (speed_now != schedule_speed) {
      schedule_start = previous_due;
      schedule_elapsed = previous_elapsed;
      schedule_speed = speed_now;
    }
    if (entry.elapsed < previous_elapsed) {
      // A step back in time is due with the entry before it; the next ones count from it.
      schedule_start = previous_due;
      schedule_elapsed = entry.elapsed;
    }
    const double due_ms = 1000 * std::max(entry.elapsed - schedule_elapsed, 0.0) / speed_now;
    const Clock::time_point now = Now();
    // A day bounds the wait, so that a damaged time cannot overflow it.
    const double wait_ms =
        std::min(std::round(due_ms - Millis(now - schedule_start).count()), MAX_ENTRY_PAUSE_MS);
    if (wait_ms > 0) Sleep(std::chrono::milliseconds(static_cast<int64_t>(wait_ms)));
    previous_due = wait_ms > 0 ? now + std::chrono::milliseconds(static_cast<int64_t>(wait_ms))
                               : std::min(now, schedule_start + std::chrono::duration_cast<
                                                   Clock::duration>(Millis(due_ms)));
    if (state_ == PLAYBACK_STOP) break;
    if (hooks_.dispatch) hooks_.dispatch(PeerMessageView(entry.FromType()));
    ++entries_played_;
    previous_elapsed = entry.elapsed;
    if (reader.offset() >= file_.size()) {
      ShowStatus(texts_.TextB(TEXT_PLAYBACK_FINISHED), true);
      break;
    }
  }
  if (hooks_.finished) hooks_.finished();
}

}  // namespace qs
