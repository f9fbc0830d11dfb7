// Driving Windows programs under Wine from the native tests: start one in the background, see
// its windows through window_list.exe (tests/win32/window_list.cpp) as structs, drive its
// controls with posted messages or like a user with xdotool, and photograph a part of the screen.
// Needs the environment ./run prepares: DISPLAY (Xvfb), WINEPREFIX with a running wineserver
// after a warm-up, and a desktop keeper.
//
// Threads: a WineDesktop or WineProgram is used by one thread at a time. Lifetime: a WineProgram
// stops its program when it goes; a WineDesktop holds only the path of window_list.exe.
#pragma once

#ifdef _WIN32
#error "wine_desktop.h is for the native tests"
#endif

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/wait.h"

namespace qs::test {

// A rectangle in screen pixels; right and bottom are exclusive.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  int centre_x() const { return left + width() / 2; }
  int centre_y() const { return top + height() / 2; }
  bool empty() const { return width() <= 0 || height() <= 0; }
  // The smallest rectangle holding both (an empty one adds nothing).
  ScreenRect Union(const ScreenRect& other) const;
};

// One window as window_list.exe saw it, with its children.
struct WineWindow {
  uint64_t hwnd = 0;
  uint32_t pid = 0;  // the Windows process id
  uint32_t tid = 0;
  std::string image;  // e.g. "window_gallery.exe"
  std::string class_name;
  int id = 0;         // the control id (GWLP_ID)
  std::string text;   // UTF-8
  ScreenRect rect;    // the whole window
  ScreenRect client;  // the client area
  uint32_t style = 0;
  uint32_t exstyle = 0;
  bool enabled = false;
  bool visible = false;
  bool foreground = false;
  bool focus = false;  // the focus window of its thread
  uint64_t owner = 0;
  std::vector<WineWindow> children;

  // The first descendant with control id `control_id`, or null.
  const WineWindow* Control(int control_id) const;
};

// Which top-level windows: every field set must match (process case-insensitively, title whole).
// Empty fields match everything.
struct WindowQuery {
  std::string process;
  std::string title;
  std::string title_contains;
  std::string class_name;
  uint64_t hwnd = 0;

  static WindowQuery Process(std::string image) {
    WindowQuery query;
    query.process = std::move(image);
    return query;
  }
  static WindowQuery Title(std::string whole_title, std::string image = "") {
    WindowQuery query = Process(std::move(image));
    query.title = std::move(whole_title);
    return query;
  }
  static WindowQuery Hwnd(uint64_t window) {
    WindowQuery query;
    query.hwnd = window;
    return query;
  }

  std::vector<std::string> Arguments() const;
};

struct ToolRun {
  int exit_code = -1;  // -1 when it could not start or did not end in time
  std::string output;  // standard output and error together
};

// Why Windows programs cannot be driven here ("" when they can): WINEPREFIX or DISPLAY unset.
std::string MissingWineDesktop();

// Where one party's Windows programs run: an X display and a Wine prefix with its own running
// wineserver and desktop keeper. ./run prepares two, so that the two ends of a session each have
// a screen, a keyboard focus and a clipboard of their own.
struct WineParty {
  std::string display;  // e.g. ":91"
  std::string prefix;   // the WINEPREFIX folder

  // The first party: this process's DISPLAY and WINEPREFIX.
  static std::optional<WineParty> Main();
  // The second party: QS_PEER_DISPLAY and QS_PEER_WINEPREFIX.
  static std::optional<WineParty> Peer();
  // "DISPLAY=..." and "WINEPREFIX=..." for a program's environment.
  std::vector<std::string> Environment() const;
  // The Wine C: drive of the prefix.
  std::string DriveC() const { return prefix + "/drive_c"; }
};

// Why two parties cannot be driven here ("" when they can).
std::string MissingWineParties();

// A Windows program running under Wine in its own process group (through `timeout`, which
// leads the group and bounds the run), with its output in a file: never a pipe, which Wine's
// background processes would inherit.
class WineProgram {
 public:
  WineProgram(const std::string& exe, const std::vector<std::string>& arguments,
              const std::string& output_file,
              std::chrono::seconds limit = std::chrono::seconds(600));
  // The same on `party`'s display and prefix.
  WineProgram(const WineParty& party, const std::string& exe,
              const std::vector<std::string>& arguments, const std::string& output_file,
              std::chrono::seconds limit = std::chrono::seconds(600));

  bool started() const { return child_.started(); }
  pid_t pid() const { return child_.pid(); }  // the Linux pid of the group's leader
  bool Running() { return child_.Running(); }
  int Wait(std::chrono::milliseconds limit = kWaitLimit) { return child_.Wait(limit); }
  void Stop(std::chrono::milliseconds grace = std::chrono::seconds(10)) { child_.Stop(grace); }
  std::string Output() const { return child_.Output(); }

 private:
  ChildProcess child_;
};

// Runs a Linux program to its end (bounded by `limit`) and returns its exit code and output.
// Programs here run in a UTF-8 locale, so that text arguments reach Wine and xdotool whole;
// `environment` ("NAME=value") adds to or replaces this process's variables.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                std::chrono::milliseconds limit = std::chrono::seconds(60),
                const std::vector<std::string>& environment = {});

class WineDesktop {
 public:
  // The desktop of this process's DISPLAY and WINEPREFIX, or of `party`.
  explicit WineDesktop(std::string window_list_exe);
  WineDesktop(std::string window_list_exe, const WineParty& party);

  // window_list.exe itself, e.g. {"list", "--process", "x.exe"}.
  ToolRun WindowList(const std::vector<std::string>& arguments);
  // The matching top-level windows; nothing when the listing failed.
  std::vector<WineWindow> List(const WindowQuery& query = {});
  // Polls until a matching visible top-level window exists; nothing when `limit` passed first.
  std::optional<WineWindow> WaitForWindow(const WindowQuery& query,
                                          std::chrono::milliseconds limit = kWaitLimit);
  // Polls until no matching visible top-level window is left.
  bool WaitUntilGone(const WindowQuery& query, std::chrono::milliseconds limit = kWaitLimit);

  // Posted messages (window_list.exe's actions); each returns its exit code: 0 done, 1 no such
  // window or control, 2 usage.
  int Click(const WindowQuery& window, int control_id, bool bm_click = false);
  int Key(const WindowQuery& window, int control_id, const std::string& virtual_key);
  int SetText(const WindowQuery& window, int control_id, const std::string& text);
  int Close(const WindowQuery& window);
  // Moves and sizes the top-level window to `rect` (screen pixels), as dragging it would: a
  // bare Xvfb has no window manager that would do it for xdotool.
  int Place(const WindowQuery& window, const ScreenRect& rect);

  // Like a user, with xdotool. The X window of a Wine top-level window, found by its title and
  // told apart from others of that title by its position ("" when none).
  std::string XWindowOf(const WineWindow& top);
  // Gives `top` the keyboard focus (there is no window manager: focus otherwise follows the
  // pointer).
  bool Focus(const WineWindow& top);
  // Moves the pointer to (x, y) in screen pixels and clicks the left button `clicks` times.
  bool ClickAt(int x, int y, int clicks = 1);
  // Clicks at the centre of `top`'s control `control_id`, after focusing `top`.
  bool ClickControl(const WineWindow& top, int control_id, int clicks = 1);
  // Types `text` (UTF-8) into `top`'s focused control, after focusing `top`.
  bool TypeText(const WineWindow& top, const std::string& text);
  // Presses keys by their X names ("Return", "ctrl+a", "Tab"), after focusing `top`.
  bool PressKeys(const WineWindow& top, const std::vector<std::string>& keys);
  // Writes a PNG of the screen's `rect` to `png_file`.
  bool Screenshot(const ScreenRect& rect, const std::string& png_file);
  // Moves the pointer to (x, y) in screen pixels, without clicking.
  bool MovePointer(int x, int y);
  // Runs a Linux program (xdotool, xrandr, display ...) on this desktop's display.
  ToolRun RunOnDisplay(const std::string& program, const std::vector<std::string>& arguments);

 private:
  ToolRun Run(const std::string& program, const std::vector<std::string>& arguments);

  std::string window_list_exe_;
  std::vector<std::string> environment_;  // the party's display and prefix; empty: this process's
};

// Parses window_list.exe's JSON; nothing when it is not a list of windows.
std::optional<std::vector<WineWindow>> ParseWindowList(const std::string& json);

}  // namespace qs::test
