// Playback pacing, pause and status line, with the waits replaced by a log of their lengths and
// the clock by one that moves only when the playback waits or dispatches.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/record/playback.h"
#include "core/record/record_file.h"
#include "tests/support/wait.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

Bytes Message(int32_t type) {
  Bytes message(12, '\0');
  StoreI32(message.data(), 8);
  StoreI32(message.data() + 4, type);
  return message;
}

DateTime At(uint16_t second, uint16_t millis) { return {2024, 3, 4, 7, 9, 5, second, millis}; }

class PlaybackTest : public ::testing::Test {
 protected:
  // Entries at the given elapsed seconds (written_at moves with them).
  static Bytes File(std::initializer_list<double> elapsed) {
    Bytes file;
    for (double e : elapsed) {
      const auto millis = static_cast<int>(e * 1000);
      AppendRecordEntry(file, At(static_cast<uint16_t>(millis / 1000), static_cast<uint16_t>(millis % 1000)),
                        e, Message(MSG_CURSOR_POSITION));
    }
    return file;
  }

  PlaybackHooks Hooks() {
    PlaybackHooks hooks;
    hooks.dispatch = [this](const PeerMessageView& m) {
      std::lock_guard<std::mutex> hold(lock);
      dispatched.push_back(m.Type());
      clock += decode_time;
      if (on_dispatch) on_dispatch(static_cast<int>(dispatched.size()));
    };
    hooks.status = [this](const std::string& text, bool attention) {
      std::lock_guard<std::mutex> hold(lock);
      statuses.push_back(text + (attention ? " !" : ""));
    };
    hooks.finished = [this] { done.Set(); };
    hooks.sleep = [this](std::chrono::milliseconds d) {
      {
        std::lock_guard<std::mutex> hold(lock);
        if (d != PLAYBACK_PAUSE_STEP) sleeps.push_back(d.count());
        clock += d;
      }
      if (on_sleep) on_sleep(d);
      if (d == PLAYBACK_PAUSE_STEP) {
        std::this_thread::sleep_for(1ms);
        ++pause_steps;
      }
    };
    hooks.now = [this] {
      std::lock_guard<std::mutex> hold(lock);
      return clock;
    };
    return hooks;
  }
  // The status lines shown so far (the playback thread adds to them).
  std::vector<std::string> Statuses() {
    std::lock_guard<std::mutex> hold(lock);
    return statuses;
  }
  size_t StatusCount(const std::string& text) {
    const auto shown = Statuses();
    return static_cast<size_t>(std::count(shown.begin(), shown.end(), text));
  }

  RunState run;
  LocalizedTexts texts{0x0409, "Quillscope"};
  std::mutex lock;
  std::vector<int32_t> dispatched;
  std::vector<std::string> statuses;
  std::vector<int64_t> sleeps;
  std::function<void(int)> on_dispatch;
  std::function<void(std::chrono::milliseconds)> on_sleep;
  std::atomic<int> pause_steps{0};  // waits taken in the paused state
  std::chrono::steady_clock::time_point clock;  // moved by each wait and dispatch
  std::chrono::milliseconds decode_time{0};     // what each dispatch costs
  Event done;
};

TEST_F(PlaybackTest, StartsPausedAndPlaysAtTheRecordedPace) {
  Playback playback(run, texts, Hooks());
  playback.StartPlayback(File({0.0, 0.5, 2.0, 1.0}));
  EXPECT_TRUE(run.gPlaybackMode);
  // A whole wait in the paused state: the thread had its chance to play and did not.
  ASSERT_TRUE(WaitUntil([&] { return pause_steps.load() >= 1; }));
  EXPECT_EQ(playback.state(), PLAYBACK_PAUSED);
  {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_TRUE(dispatched.empty());
  }
  playback.Release();
  ASSERT_TRUE(done.WaitFor(5s));
  EXPECT_EQ(dispatched.size(), 4u);
  // 0 s is not slept; a step back in time sleeps nothing.
  EXPECT_EQ(sleeps, (std::vector<int64_t>{500, 1500}));
  EXPECT_EQ(statuses.front(), "Playback paused !");
  EXPECT_EQ(statuses.back(), "Playback finished !");
}

TEST_F(PlaybackTest, SpeedDividesPausesWithinItsLimits) {
  struct Case {
    int faster;
    int slower;
    double speed;
    int64_t pause;
  } cases[] = {{3, 0, 8, 125}, {5, 0, 8, 125}, {0, 2, 0.25, 4000}, {0, 4, 0.25, 4000}, {1, 1, 1, 1000}};
  for (const Case& c : cases) {
    sleeps.clear();
    done.Reset();
    Playback playback(run, texts, Hooks());
    playback.StartPlayback(File({0.0, 1.0}));
    for (int i = 0; i < c.faster; ++i) playback.Faster();
    for (int i = 0; i < c.slower; ++i) playback.Slower();
    EXPECT_EQ(playback.speed(), c.speed);
    playback.Release();
    ASSERT_TRUE(done.WaitFor(5s));
    EXPECT_EQ(sleeps, std::vector<int64_t>{c.pause}) << c.faster << " " << c.slower;
  }
}

TEST_F(PlaybackTest, TimeSpentDispatchingIsTakenFromTheNextWait) {
  struct Case {
    std::initializer_list<double> elapsed;
    int64_t decode_ms;
    std::vector<int64_t> sleeps;
  } cases[] = {
      {{0.0, 0.1, 0.2, 0.3, 0.4}, 30, {70, 70, 70, 70}},
      // A burst that decodes slower than it was recorded catches up, then keeps the pace.
      {{0.0, 0.01, 0.02, 0.03, 1.0}, 30, {880}},
      // A step back in time is due with the entry before it; the next keep their gaps to it.
      {{0.0, 2.0, 1.0, 1.5}, 10, {1990, 480}},
  };
  for (const Case& c : cases) {
    sleeps.clear();
    done.Reset();
    decode_time = std::chrono::milliseconds(c.decode_ms);
    Playback playback(run, texts, Hooks());
    playback.StartPlayback(File(c.elapsed));
    playback.Release();
    ASSERT_TRUE(done.WaitFor(5s));
    EXPECT_EQ(playback.entries_played(), static_cast<int>(c.elapsed.size()));
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(sleeps, c.sleeps) << "entries from " << *c.elapsed.begin() << ", decode "
                                << c.decode_ms << " ms";
  }
}

TEST_F(PlaybackTest, PauseAndSpeedChangesRestartTheSchedule) {
  decode_time = 30ms;
  Playback playback(run, texts, Hooks());
  bool paused = false;
  int steps_paused = 0;
  on_dispatch = [&](int count) {
    if (count == 2) {
      playback.TogglePause();
      paused = true;
    }
    if (count == 4) playback.Faster();
  };
  on_sleep = [&](std::chrono::milliseconds d) {
    // 450 ms paused, then playing again.
    if (d == PLAYBACK_PAUSE_STEP && paused && ++steps_paused == 3) playback.TogglePause();
  };
  playback.StartPlayback(File({0.0, 1.0, 2.0, 3.0, 4.0, 5.0}));
  playback.Release();
  ASSERT_TRUE(done.WaitFor(5s));
  std::lock_guard<std::mutex> hold(lock);
  // After the pause the next entry waits its whole gap; after "x2" the gaps halve, counted
  // from when the last entry was due.
  EXPECT_EQ(sleeps, (std::vector<int64_t>{970, 1000, 970, 470, 470}));
}

TEST_F(PlaybackTest, PauseDuringASleepTakesEffectAfterThatEntry) {
  Playback playback(run, texts, Hooks());
  on_sleep = [&](std::chrono::milliseconds d) {
    if (d.count() == 3000) playback.TogglePause();  // the sleep before the second entry
  };
  playback.StartPlayback(File({0.0, 3.0, 4.0}));
  playback.Release();
  // Once the pause holds the thread shows it, after the time of an entry it played: after the
  // second entry, before the third.
  ASSERT_TRUE(WaitUntil([&] {
    const auto shown = Statuses();
    return shown.size() >= 2 && shown.back() == "Playback paused !" &&
           shown[shown.size() - 2] != "Playback paused !";
  }));
  EXPECT_EQ(playback.entries_played(), 2);
  EXPECT_EQ(playback.state(), PLAYBACK_PAUSED);
  playback.TogglePause();
  ASSERT_TRUE(done.WaitFor(5s));
  EXPECT_EQ(playback.entries_played(), 3);
}

TEST_F(PlaybackTest, StatusShowsTheRecordedTimeWhenItsSecondChanges) {
  Playback playback(run, texts, Hooks());
  playback.StartPlayback(File({0.1, 0.6, 1.2, 1.9}));
  // Shows the pause first.
  ASSERT_TRUE(WaitUntil([&] { return StatusCount("Playback paused !") == 1; }));
  playback.Release();
  ASSERT_TRUE(done.WaitFor(5s));
  EXPECT_EQ(statuses, (std::vector<std::string>{"Playback paused !",
                                                "Playback of 2024-03-07 09:05:00",
                                                "Playback of 2024-03-07 09:05:01",
                                                "Playback finished !"}));
}

TEST_F(PlaybackTest, DamagedEntryStopsWithItsNameAndNonPositiveLengthStopsQuietly) {
  Bytes cut = File({0.0, 0.0});
  cut.resize(cut.size() - 3);
  Bytes zero = File({0.0});
  zero += Bytes(28, '\0');  // EntryLength 0
  for (const Bytes* file : {&cut, &zero}) {
    statuses.clear();
    dispatched.clear();
    done.Reset();
    Playback playback(run, texts, Hooks());
    playback.StartPlayback(*file);
    playback.Release();
    ASSERT_TRUE(done.WaitFor(5s));
    EXPECT_EQ(dispatched.size(), 1u);
    const std::string& last = statuses.back();
    if (file == &cut) {
      EXPECT_NE(last.find("entry 2 at offset 40"), std::string::npos) << last;
    } else {
      EXPECT_EQ(last.find("Damaged"), std::string::npos) << last;
      EXPECT_NE(last, "Playback finished !");
    }
  }
}

TEST_F(PlaybackTest, StopEndsALongWait) {
  PlaybackHooks hooks = Hooks();
  hooks.sleep = nullptr;  // the real wait on the real clock
  hooks.now = nullptr;
  Playback playback(run, texts, hooks);
  playback.StartPlayback(File({0.0, 3600.0}));
  playback.Release();
  // The second entry's time is shown just before its hour-long wait: from then on the thread
  // waits without looking at the state again, so only the end of the wait lets it stop.
  ASSERT_TRUE(WaitUntil([&] {
    const auto shown = Statuses();
    return std::count_if(shown.begin(), shown.end(), [](const std::string& text) {
             return text.rfind("Playback of ", 0) == 0;
           }) == 2;
  }));
  const auto start = std::chrono::steady_clock::now();
  playback.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(playback.entries_played(), 1);
}

}  // namespace
}  // namespace qs
