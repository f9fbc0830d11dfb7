/*
 * Paints an animated desktop for a time in seconds: a gradient background with icons, four
 * windows, a task bar, a moving pointer and optionally the latency beacon. Draw repaints the whole
 * frame and rebuilds windows_ bottom to top in painting order, then sets pointer, cursor and focus
 * from that geometry so lookups match the pixels. Refresh draws once per tick of the frame
 * interval, and ShowTime fixes the time so Refresh draws no more. Draw always runs under the base
 * lock.
 */
#include "platform/headless/synthetic_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/headless/latency_beacon.h"
#include "platform/headless/pixel_font.h"

namespace qs::headless {
namespace {

constexpr int TITLE_HEIGHT = 20;
constexpr int TASKBAR_HEIGHT = 28;
constexpr uint32_t FACE = PixelRgb(212, 208, 200);
constexpr uint32_t SHADOW = PixelRgb(128, 128, 128);
constexpr uint32_t CAPTION = PixelRgb(10, 36, 106);
constexpr uint32_t CAPTION_LIGHT = PixelRgb(166, 202, 240);
constexpr uint32_t WHITE = PixelRgb(255, 255, 255);
constexpr uint32_t BLACK = PixelRgb(0, 0, 0);

constexpr const char* kNotes[] = {
    "QUILLSCOPE REMOTE SUPPORT - SESSION NOTES",
    "1. CUSTOMER REPORTS THE PRINTER IS OFFLINE.",
    "2. CHECKED THE SPOOLER SERVICE: RUNNING.",
    "3. DRIVER VERSION 4.2.17 FROM 2019-06-03.",
    "4. UPDATED THE DRIVER, TEST PAGE PRINTED.",
    "5. ASKED THE CUSTOMER TO CONFIRM (YES/NO)?",
    "6. TICKET 48213 CLOSED AT 16:42.",
};

// Clamped to the image; std::max keeps the fill range from running backwards when the rectangle
// lies wholly left of the image.
void FillRect(PixelImage& image, int left, int top, int right, int bottom, uint32_t colour) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, image.width());
  bottom = std::min(bottom, image.height());
  for (int y = top; y < bottom; ++y) {
    uint32_t* row = image.Row(y);
    std::fill(row + left, row + std::max(left, right), colour);
  }
}

// Linear blend with f from 0 to 1: Mix(58, 12, 0.5) is 35.
uint8_t Mix(int a, int b, double f) { return static_cast<uint8_t>(a + (b - a) * f); }

// Frame, title bar and face of a window; returns its client rectangle.
ScreenRect DrawWindow(PixelImage& image, const ScreenRect& w, const char* title, bool active) {
  FillRect(image, w.left, w.top, w.right, w.bottom, BLACK);
  FillRect(image, w.left + 1, w.top + 1, w.right - 1, w.bottom - 1, FACE);
  // span is at least 1, so the gradient fraction stays finite on a very narrow window.
  const int span = std::max(1, w.right - w.left - 4);
  for (int x = w.left + 2; x < w.right - 2; ++x) {
    const double f = static_cast<double>(x - w.left - 2) / span;
    const uint32_t colour = active ? PixelRgb(Mix(10, 166, f), Mix(36, 202, f), Mix(106, 240, f))
                                   : PixelRgb(Mix(128, 192, f), Mix(128, 192, f), Mix(128, 192, f));
    FillRect(image, x, w.top + 2, x + 1, w.top + TITLE_HEIGHT, colour);
  }
  DrawText(image, w.left + 6, w.top + 6, title, WHITE);
  FillRect(image, w.right - 18, w.top + 4, w.right - 4, w.top + TITLE_HEIGHT - 2, FACE);
  DrawText(image, w.right - 14, w.top + 6, "X", BLACK);
  // A window {100, 100, 520, 400} gives the client area {103, 122, 517, 397}: three pixels in and
  // below the title bar.
  return {w.left + 3, w.top + TITLE_HEIGHT + 2, w.right - 3, w.bottom - 3};
}

ScreenRect Offset(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

}  // namespace

SyntheticScreen::SyntheticScreen(SyntheticScreenOptions options)
    : HeadlessScreen(options.width, options.height),
      options_(options),
      start_(std::chrono::steady_clock::now()),
      start_wall_ms_(WallClockMillis()) {
  std::lock_guard<std::mutex> hold(lock_);
  // Locked because Draw writes the protected state; the first frame shows time 0 stamped with the
  // construction's wall clock.
  Draw(0, start_wall_ms_);
}

void SyntheticScreen::ShowTime(double seconds) {
  std::lock_guard<std::mutex> hold(lock_);
  // Once set, Refresh draws nothing more; the beacon carries the current wall time, not one
  // derived from `seconds`.
  fixed_time_ = seconds;
  Draw(seconds, WallClockMillis());
}

int SyntheticScreen::frames_drawn() {
  std::lock_guard<std::mutex> hold(lock_);
  return frames_drawn_;
}

void SyntheticScreen::Refresh() {
  if (fixed_time_ || !options_.animate) return;
  // Frames change on the clock's ticks whether or not anyone looks; one is drawn when it is
  // first read, showing the time of its tick, so that the beacon tells when it appeared.
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double interval = std::chrono::duration<double>(options_.frame_interval).count();
  // With a 0.1 s interval, 1.234 s rounds down to 1.2 s, drawn once and stamped start_wall_ms_ +
  // 1200; a zero interval draws whenever time has moved on.
  const double tick = interval > 0 ? std::floor(now / interval) * interval : now;
  if (tick > drawn_time_) Draw(tick, start_wall_ms_ + static_cast<uint64_t>(tick * 1000));
}

void SyntheticScreen::Draw(double t, uint64_t shown_at) {
  drawn_time_ = t;
  ++frames_drawn_;
  PixelImage& image = frame_;
  const int width = image.width();
  const int height = image.height();
  // Positions are laid out for 1280 x 800 and scaled: on a 640-wide screen X(20) is 10.
  const double sx = width / 1280.0;
  const double sy = height / 800.0;
  const auto X = [&](double v) { return static_cast<int>(std::lround(v * sx)); };
  const auto Y = [&](double v) { return static_cast<int>(std::lround(v * sy)); };

  // Desktop: a vertical gradient with a few icons.
  for (int y = 0; y < height; ++y) {
    const double f = static_cast<double>(y) / std::max(1, height - 1);
    FillRect(image, 0, y, width, y + 1, PixelRgb(Mix(58, 12, f), Mix(110, 40, f), Mix(165, 90, f)));
  }
  const char* icons[] = {"MY PC", "FILES", "MAIL", "TRASH"};
  for (int i = 0; i < 4; ++i) {
    const int top = Y(40) + i * Y(90);
    FillRect(image, X(20), top, X(20) + 32, top + 32, i % 2 ? PixelRgb(255, 255, 225) : FACE);
    FillRect(image, X(20) + 4, top + 4, X(20) + 28, top + 28, i % 2 ? CAPTION : PixelRgb(49, 106, 197));
    DrawText(image, X(20) - 2, top + 38, icons[i], WHITE);
  }

  // Starts again from the background alone; each window is pushed as it is painted, so a later one
  // lies on top, as TopWindowAt expects.
  windows_.assign(1, ScreenRect{0, 0, width, height});

  // Gradient panel, sliding left and right.
  const ScreenRect gradient = Offset(X(300 + 150 * std::sin(t / 4)), Y(440), X(420), Y(220));
  windows_.push_back(gradient);
  {
    const ScreenRect c = DrawWindow(image, gradient, "COLOURS", false);
    for (int y = std::max(c.top, 0); y < std::min(c.bottom, height); ++y) {
      for (int x = std::max(c.left, 0); x < std::min(c.right, width); ++x) {
        const double fx = static_cast<double>(x - c.left) / std::max(1, c.right - c.left);
        const double fy = static_cast<double>(y - c.top) / std::max(1, c.bottom - c.top);
        image.At(x, y) = PixelRgb(static_cast<uint8_t>(255 * fx), static_cast<uint8_t>(255 * fy),
                                  static_cast<uint8_t>(128 + 127 * std::sin(t + fx * 3)));
      }
    }
  }

  // Editor: the notes appear letter by letter behind a blinking caret.
  const ScreenRect editor = Offset(X(90 + 20 * std::sin(t / 5)), Y(70), X(500), Y(300));
  windows_.push_back(editor);
  ScreenRect caret{};
  ScreenRect editor_text{};
  {
    const ScreenRect c = DrawWindow(image, editor, "EDITOR - NOTES.TXT", true);
    editor_text = c;
    FillRect(image, c.left, c.top, c.right, c.bottom, WHITE);
    // Twelve characters a second, starting over every 400: at t = 5 the budget is 60, so the
    // 41-character first line shows whole and 19 characters of the second.
    size_t budget = static_cast<size_t>(t * 12) % 400;
    int y = c.top + 6;
    int end_x = c.left + 6;
    int end_y = y;
    for (const char* line : kNotes) {
      const std::string text(line);
      const size_t shown = std::min(budget, text.size());
      budget -= shown;
      end_x = DrawText(image, c.left + 6, y, std::string_view(text).substr(0, shown), BLACK);
      end_y = y;
      // Stopping here leaves the caret after the last character shown; when the budget outlasts
      // the notes it ends after the last line.
      if (budget == 0) break;
      y += 12;
    }
    caret = {end_x + 1, end_y - 1, end_x + 3, end_y + 9};
    // The caret shows in even half-seconds: t = 1.2 gives 2 and is drawn, t = 1.6 gives 3 and is
    // not.
    if (static_cast<int>(t * 2) % 2 == 0) FillRect(image, caret.left, caret.top, caret.right, caret.bottom, BLACK);
  }

  // Bar chart with moving bars.
  const ScreenRect chart = Offset(X(650), Y(90), X(380), Y(250));
  windows_.push_back(chart);
  ScreenRect chart_body{};
  {
    const ScreenRect c = DrawWindow(image, chart, "SALES BY MONTH", false);
    chart_body = c;
    FillRect(image, c.left, c.top, c.right, c.bottom, PixelRgb(255, 255, 225));
    const int bars = 12;
    // The twelve bars share the body width less ten pixels equally, each slot at least one pixel.
    const int slot = std::max(1, (c.right - c.left - 10) / bars);
    for (int i = 0; i < bars; ++i) {
      // level stays between 0.1 and 0.9 of the body height less 24 pixels.
      const double level = 0.5 + 0.4 * std::sin(t * 0.8 + i * 0.7);
      const int top = c.bottom - 14 - static_cast<int>((c.bottom - c.top - 24) * level);
      FillRect(image, c.left + 6 + i * slot, top, c.left + 4 + (i + 1) * slot - 2, c.bottom - 14,
               i % 3 == 0 ? PixelRgb(49, 106, 197) : (i % 3 == 1 ? PixelRgb(200, 20, 20) : SHADOW));
    }
    DrawText(image, c.left + 6, c.bottom - 10, "JAN FEB MAR APR MAY JUN", BLACK);
  }

  // A monitor window on an ellipse that leaves the screen on the right.
  const ScreenRect monitor =
      Offset(X(960 + 260 * std::cos(t / 3)), Y(420 + 120 * std::sin(t / 3)), X(300), Y(200));
  // The corner circles (960, 420) at 260 by 120 layout units every 6π seconds; FillRect and
  // DrawText clip what lies past the edge.
  windows_.push_back(monitor);
  {
    const ScreenRect c = DrawWindow(image, monitor, "SYSTEM MONITOR", false);
    FillRect(image, c.left, c.top, c.right, c.bottom, BLACK);
    char line[64];
    std::snprintf(line, sizeof line, "CPU %3d%%", static_cast<int>(50 + 45 * std::sin(t * 1.3)));
    DrawText(image, c.left + 8, c.top + 8, line, PixelRgb(0, 255, 0), 2);
    std::snprintf(line, sizeof line, "UPTIME %.1f S", t);
    DrawText(image, c.left + 8, c.top + 32, line, PixelRgb(0, 255, 0), 2);
    for (int x = c.left; x < c.right; ++x) {
      const int y = c.top + (c.bottom - c.top) * 3 / 4 +
                    static_cast<int>(20 * std::sin(t * 2 + (x - c.left) * 0.08));
      FillRect(image, x, y, x + 1, y + 2, PixelRgb(0, 255, 0));
    }
  }

  // Task bar with a clock.
  const ScreenRect taskbar{0, height - TASKBAR_HEIGHT, width, height};
  // Pushed last, so the task bar is the top-most window wherever it overlaps.
  windows_.push_back(taskbar);
  FillRect(image, 0, taskbar.top, width, height, FACE);
  FillRect(image, 0, taskbar.top, width, taskbar.top + 1, WHITE);
  FillRect(image, 3, taskbar.top + 4, 70, height - 3, SHADOW);
  FillRect(image, 3, taskbar.top + 4, 69, height - 4, FACE);
  DrawText(image, 12, taskbar.top + 10, "START", BLACK);
  char clock[16];
  const int seconds = static_cast<int>(t);
  // The clock starts at 09:00:00: t = 3725 s shows 10:02:05.
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", 9 + seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  DrawText(image, width - 60, taskbar.top + 10, clock, BLACK);

  // The pointer on a slow figure of eight, and its shape under it.
  pointer_ = {std::clamp(static_cast<int>(width / 2 + width * 0.4 * std::sin(t * 0.7)), 0, width - 1),
              std::clamp(static_cast<int>(height / 2 + height * 0.35 * std::sin(t * 1.1)), 0, height - 1)};
  // True only when the window is top-most at the pointer and the pointer lies in the given body,
  // so a window covering the chart hides its cross-hair.
  const auto over = [&](const ScreenRect& window, const ScreenRect& body) {
    const auto top = TopWindowAt(pointer_.x, pointer_.y);
    return top && *top == window && pointer_.x >= body.left && pointer_.x < body.right &&
           pointer_.y >= body.top && pointer_.y < body.bottom;
  };
  // The arrow by default; the editor's text area gives the I-beam and the chart's body the
  // cross-hair.
  cursor_ = PREDEFINED_HANDLE_BASE + ARROW_CURSOR_ID;
  if (over(chart, chart_body)) cursor_ = CROSSHAIR_CURSOR;
  if (over(editor, editor_text)) cursor_ = PREDEFINED_HANDLE_BASE + IBEAM_CURSOR_ID;

  // The editor has the keyboard.
  focus_ = {};
  // Focus always names the editor as foreground and active window, with the caret rectangle
  // computed above.
  focus_.has_foreground = true;
  focus_.foreground = editor;
  focus_.thread_info = true;
  focus_.caret_blinking = true;
  focus_.has_caret_window = true;
  focus_.caret = caret;
  focus_.active = editor;

  // The beacon covers everything drawn before it and the overlay covers the beacon; the time is
  // the one passed in, the tick's time when Refresh draws.
  if (options_.beacon) DrawLatencyBeacon(image, shown_at);
  PaintOverlay();
}

}  // namespace qs::headless
