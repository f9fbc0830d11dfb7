/*
 * Drives a Wine desktop for native tests. Each tool (wine, xdotool, import, curl) is started under
 * `timeout` through `env` in a UTF-8 locale, with its output written to a scratch file, and its
 * exit code and output come back as a ToolRun. WineDesktop does two kinds of work: it runs a
 * window-list program under Wine, which lists windows as JSON and acts on controls by id, and it
 * runs xdotool for real pointer and keyboard input on the X display. A WineParty's DISPLAY and
 * WINEPREFIX go into the `env` settings, so a test can drive a second desktop as well as the main
 * one. Waiting means listing again through WaitUntil until a visible match appears or none is
 * left.
 */
#include "tests/support/wine_desktop.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/scratch_dir.h"

namespace qs::test {
namespace {

// `name` looked up in PATH, as a shell would; `name` itself when not found.
std::string ProgramPath(const std::string& name) {
  // With PATH unset the search falls back to "/usr/bin:/bin". Folders are tried in order, so an
  // earlier folder shadows a later one.
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    // Only a candidate with execute permission counts; a plain file of that name is passed over.
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

// The start of a command line that runs a program in a UTF-8 locale: Wine turns its arguments
// into UTF-16 by the locale (the C locale drops the high bit of every byte), and xdotool reads
// the text it types by it.
std::vector<std::string> InUtf8Locale(const std::string& program,
                                      const std::vector<std::string>& environment = {}) {
  // For example {env-path, "LC_ALL=C.UTF-8", "DISPLAY=:1", "WINEPREFIX=/p", wine-path}: `env`
  // applies each NAME=VALUE before it runs the program.
  std::vector<std::string> command{ProgramPath("env"), "LC_ALL=C.UTF-8"};
  command.insert(command.end(), environment.begin(), environment.end());
  command.push_back(ProgramPath(program));
  return command;
}

// timeout is given whole seconds here, rounded up and never below 1, since a 0 would switch its
// limit off. For example, 1500 ms gives "2" and 0 ms gives "1".
std::string Seconds(std::chrono::milliseconds limit) {
  return std::to_string(std::max<long long>(1, (limit.count() + 999) / 1000));
}

ScreenRect RectFrom(const nlohmann::json& rect) {
  return {rect.at("left").get<int>(), rect.at("top").get<int>(), rect.at("right").get<int>(),
          rect.at("bottom").get<int>()};
}

// Every key is required: `at` throws on a missing key and `get` throws on a wrong type.
// ParseWindowList catches either and drops the whole list. Children are read recursively into the
// same shape.
WineWindow WindowFrom(const nlohmann::json& json) {
  WineWindow window;
  window.hwnd = json.at("hwnd").get<uint64_t>();
  window.pid = json.at("pid").get<uint32_t>();
  window.tid = json.at("tid").get<uint32_t>();
  window.image = json.at("image").get<std::string>();
  window.class_name = json.at("class").get<std::string>();
  window.id = static_cast<int>(json.at("id").get<int64_t>());
  window.text = json.at("text").get<std::string>();
  window.rect = RectFrom(json.at("rect"));
  window.client = RectFrom(json.at("client"));
  window.style = json.at("style").get<uint32_t>();
  window.exstyle = json.at("exstyle").get<uint32_t>();
  window.enabled = json.at("enabled").get<bool>();
  window.visible = json.at("visible").get<bool>();
  window.foreground = json.at("foreground").get<bool>();
  window.focus = json.at("focus").get<bool>();
  window.owner = json.at("owner").get<uint64_t>();
  for (const auto& child : json.at("children")) window.children.push_back(WindowFrom(child));
  return window;
}

std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A regular expression (POSIX extended, as xdotool takes it) matching exactly `text`.
std::string WholeTextPattern(const std::string& text) {
  // For example, "a.b (1)" becomes "^a\.b \(1\)$", so the title must match whole and its special
  // characters match literally.
  std::string pattern = "^";
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

}  // namespace

// An empty side is ignored, so a union folded from an empty rect starts as the first non-empty
// one. For example, (0,0,10,10) with (5,5,20,8) gives (0,0,20,10).
ScreenRect ScreenRect::Union(const ScreenRect& other) const {
  if (other.empty()) return *this;
  if (empty()) return other;
  return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
          std::max(bottom, other.bottom)};
}

// Depth first: a child's descendants are searched before its next sibling, and the first match
// wins when ids repeat.
const WineWindow* WineWindow::Control(int control_id) const {
  for (const WineWindow& child : children) {
    if (child.id == control_id) return &child;
    if (const WineWindow* found = child.Control(control_id)) return found;
  }
  return nullptr;
}

// Only the fields that are set become flags, always in this order; an empty query gives no
// arguments and leaves the choice to the window-list program.
std::vector<std::string> WindowQuery::Arguments() const {
  std::vector<std::string> arguments;
  if (!process.empty()) arguments.insert(arguments.end(), {"--process", process});
  if (!title.empty()) arguments.insert(arguments.end(), {"--title", title});
  if (!title_contains.empty())
    arguments.insert(arguments.end(), {"--title-contains", title_contains});
  if (!class_name.empty()) arguments.insert(arguments.end(), {"--class", class_name});
  if (hwnd != 0) arguments.insert(arguments.end(), {"--hwnd", std::to_string(hwnd)});
  return arguments;
}

// An empty string means both variables exist. An empty value still counts as set here, whereas
// WineParty::Main also rejects empty values.
std::string MissingWineDesktop() {
  if (std::getenv("WINEPREFIX") == nullptr) return "WINEPREFIX is not set";
  if (std::getenv("DISPLAY") == nullptr) return "DISPLAY is not set";
  return "";
}

std::optional<WineParty> WineParty::Main() {
  const char* display = std::getenv("DISPLAY");
  const char* prefix = std::getenv("WINEPREFIX");
  // Both variables are needed and neither may be empty; otherwise there is no main party.
  if (display == nullptr || prefix == nullptr || *display == '\0' || *prefix == '\0') return std::nullopt;
  return WineParty{display, prefix};
}

std::optional<WineParty> WineParty::Peer() {
  const char* display = std::getenv("QS_PEER_DISPLAY");
  const char* prefix = std::getenv("QS_PEER_WINEPREFIX");
  if (display == nullptr || prefix == nullptr || *display == '\0' || *prefix == '\0') return std::nullopt;
  return WineParty{display, prefix};
}

std::vector<std::string> WineParty::Environment() const {
  return {"DISPLAY=" + display, "WINEPREFIX=" + prefix};
}

// The main desktop is checked first, so its message is the one reported when both are missing.
std::string MissingWineParties() {
  if (std::string missing = MissingWineDesktop(); !missing.empty()) return missing;
  if (!WineParty::Peer()) return "QS_PEER_DISPLAY or QS_PEER_WINEPREFIX is not set (./run test sets them)";
  return "";
}

// The command is `timeout -k 10 <limit> env LC_ALL=C.UTF-8 wine exe arguments...`: timeout signals
// the program at the limit and kills it 10 s later if it is still running. The output goes to
// `output_file`.
WineProgram::WineProgram(const std::string& exe, const std::vector<std::string>& arguments,
                         const std::string& output_file, std::chrono::seconds limit)
    : child_(ProgramPath("timeout"),
             Joined(Joined({"-k", "10", std::to_string(limit.count())}, InUtf8Locale("wine")),
                    Joined({exe}, arguments)),
             output_file) {}

// This is the same command, with the party's DISPLAY and WINEPREFIX placed after LC_ALL in the
// `env` settings.
WineProgram::WineProgram(const WineParty& party, const std::string& exe,
                         const std::vector<std::string>& arguments, const std::string& output_file,
                         std::chrono::seconds limit)
    : child_(ProgramPath("timeout"),
             Joined(Joined({"-k", "10", std::to_string(limit.count())},
                           InUtf8Locale("wine", party.Environment())),
                    Joined({exe}, arguments)),
             output_file) {}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                std::chrono::milliseconds limit, const std::vector<std::string>& environment) {
  // The scratch directory holds only the output file, and it is removed with that file when
  // RunTool returns, after the read.
  ScratchDir scratch;
  const std::string output = scratch / "output";
  ToolRun run;
  {
    // The inner block ends the ChildProcess's lifetime before the output file is read. The kill
    // delay here is 5 s, against 10 s for a WineProgram.
    ChildProcess child(
        ProgramPath("timeout"),
        Joined(Joined({"-k", "5", Seconds(limit)}, InUtf8Locale(program, environment)), arguments),
        output);
    // The tool's own timeout ends it; the extra time only covers a stuck `timeout`.
    run.exit_code = child.Wait(limit + std::chrono::seconds(10));
  }
  // When the tool wrote nothing, or the file is missing, the output is empty.
  run.output = ReadFileBytes(output);
  return run;
}

// A top level that is not an array, bad JSON or any missing or mistyped field gives nullopt. An
// empty array gives an empty vector, so the caller can tell the two apart.
std::optional<std::vector<WineWindow>> ParseWindowList(const std::string& json) {
  try {
    const nlohmann::json list = nlohmann::json::parse(json);
    if (!list.is_array()) return std::nullopt;
    std::vector<WineWindow> windows;
    for (const auto& window : list) windows.push_back(WindowFrom(window));
    return windows;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

WineDesktop::WineDesktop(std::string window_list_exe)
    : window_list_exe_(std::move(window_list_exe)) {}

WineDesktop::WineDesktop(std::string window_list_exe, const WineParty& party)
    : window_list_exe_(std::move(window_list_exe)), environment_(party.Environment()) {}

ToolRun WineDesktop::Run(const std::string& program, const std::vector<std::string>& arguments) {
  // Every tool started through this desktop gets a 60 s limit and this desktop's DISPLAY and
  // WINEPREFIX, if it has any.
  return RunTool(program, arguments, std::chrono::seconds(60), environment_);
}

ToolRun WineDesktop::WindowList(const std::vector<std::string>& arguments) {
  // The output goes to a file here too: RunTool never gives Wine a pipe.
  return Run("wine", Joined({window_list_exe_}, arguments));
}

std::vector<WineWindow> WineDesktop::List(const WindowQuery& query) {
  const ToolRun run = WindowList(Joined({"list"}, query.Arguments()));
  // A failed listing reads as no windows, so waits keep asking instead of stopping.
  if (run.exit_code != 0) return {};
  return ParseWindowList(run.output).value_or(std::vector<WineWindow>{});
}

std::optional<WineWindow> WineDesktop::WaitForWindow(const WindowQuery& query,
                                                     std::chrono::milliseconds limit) {
  // The result is the first visible match in list order; hidden matches are skipped. After `limit`
  // the result is nullopt.
  return WaitUntil(
      [&]() -> std::optional<WineWindow> {
        for (WineWindow& window : List(query)) {
          if (window.visible) return std::move(window);
        }
        return std::nullopt;
      },
      limit);
}

bool WineDesktop::WaitUntilGone(const WindowQuery& query, std::chrono::milliseconds limit) {
  return WaitUntil(
      [&] {
        const std::vector<WineWindow> windows = List(query);
        return std::none_of(windows.begin(), windows.end(),
                            [](const WineWindow& w) { return w.visible; });
      },
      limit);
}

int WineDesktop::Click(const WindowQuery& window, int control_id, bool bm_click) {
  // The window's flags come before the verb, for example `--title T click 1001 --bm-click`; the
  // result is the window-list program's exit code.
  std::vector<std::string> arguments =
      Joined(window.Arguments(), {"click", std::to_string(control_id)});
  if (bm_click) arguments.push_back("--bm-click");
  return WindowList(arguments).exit_code;
}

int WineDesktop::Key(const WindowQuery& window, int control_id, const std::string& virtual_key) {
  return WindowList(Joined(window.Arguments(), {"key", std::to_string(control_id), virtual_key}))
      .exit_code;
}

int WineDesktop::SetText(const WindowQuery& window, int control_id, const std::string& text) {
  return WindowList(Joined(window.Arguments(), {"settext", std::to_string(control_id), text}))
      .exit_code;
}

int WineDesktop::Close(const WindowQuery& window) {
  return WindowList(Joined(window.Arguments(), {"close"})).exit_code;
}

int WineDesktop::Place(const WindowQuery& window, const ScreenRect& rect) {
  // The window-list program takes width and height, so they are derived from the rect: left 10 and
  // right 110 give width 100.
  return WindowList(Joined(window.Arguments(),
                           {"place", std::to_string(rect.left), std::to_string(rect.top),
                            std::to_string(rect.width()), std::to_string(rect.height())}))
      .exit_code;
}

// A Wine top window is matched to an X window by exact title. When several match, the one whose
// geometry contains the Wine window's centre wins; otherwise the first id found. The result is
// empty when none is found.
std::string WineDesktop::XWindowOf(const WineWindow& top) {
  const ToolRun search =
      Run("xdotool", {"search", "--onlyvisible", "--name", WholeTextPattern(top.text)});
  std::stringstream ids(search.output);
  std::string id;
  std::string first;
  while (ids >> id) {
    if (first.empty()) first = id;
    // --shell prints X=, Y=, WIDTH=, HEIGHT= lines.
    const ToolRun geometry = Run("xdotool", {"getwindowgeometry", "--shell", id});
    int x = 0, y = 0, width = 0, height = 0;
    std::stringstream lines(geometry.output);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t equals = line.find('=');
      // Lines without '=' are skipped. atoi turns a non-number into 0, which leaves that value at
      // its default.
      if (equals == std::string::npos) continue;
      const std::string key = line.substr(0, equals);
      const int value = std::atoi(line.c_str() + equals + 1);
      if (key == "X") x = value;
      if (key == "Y") y = value;
      if (key == "WIDTH") width = value;
      if (key == "HEIGHT") height = value;
    }
    // The containment test is half-open: the centre must lie in [x, x+width) and [y, y+height), so
    // a zero-size geometry never matches.
    if (top.rect.centre_x() >= x && top.rect.centre_x() < x + width && top.rect.centre_y() >= y &&
        top.rect.centre_y() < y + height) {
      return id;
    }
  }
  return first;
}

bool WineDesktop::Focus(const WineWindow& top) {
  const std::string x_window = XWindowOf(top);
  // When no X window is found, the result is false and xdotool is not run; --sync waits until the
  // focus has changed.
  return !x_window.empty() &&
         Run("xdotool", {"windowfocus", "--sync", x_window}).exit_code == 0;
}

bool WineDesktop::ClickAt(int x, int y, int clicks) {
  return Run("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                             "--repeat", std::to_string(clicks), "1"})
             .exit_code == 0;
}

// The control's rect is used as screen coordinates. The top window is focused before the click,
// and no click happens when the control id is absent.
bool WineDesktop::ClickControl(const WineWindow& top, int control_id, int clicks) {
  const WineWindow* control = top.Control(control_id);
  return control != nullptr && Focus(top) &&
         ClickAt(control->rect.centre_x(), control->rect.centre_y(), clicks);
}

bool WineDesktop::TypeText(const WineWindow& top, const std::string& text) {
  // The 30 ms delay between keystrokes is xdotool's own pacing; the text is typed into whatever
  // holds the focus after Focus.
  return Focus(top) && Run("xdotool", {"type", "--delay", "30", text}).exit_code == 0;
}

bool WineDesktop::PressKeys(const WineWindow& top, const std::vector<std::string>& keys) {
  return Focus(top) && Run("xdotool", Joined({"key", "--delay", "30"}, keys)).exit_code == 0;
}

bool WineDesktop::Screenshot(const ScreenRect& rect, const std::string& png_file) {
  // The crop is written as WxH+X+Y: the rect (10,20,110,70) gives "100x50+10+20". +repage drops
  // the crop offset from the saved PNG.
  const std::string crop = std::to_string(rect.width()) + "x" + std::to_string(rect.height()) +
                           "+" + std::to_string(rect.left) + "+" + std::to_string(rect.top);
  // An empty rect returns false without running import.
  return !rect.empty() &&
         Run("import", {"-window", "root", "-crop", crop, "+repage", png_file}).exit_code == 0;
}

bool WineDesktop::MovePointer(int x, int y) {
  // --sync waits for the pointer to move, which it does not when it is there already.
  const ToolRun at = Run("xdotool", {"getmouselocation", "--shell"});
  // Each match includes the newline, so a pointer at X=1000 is not taken for X=100.
  if (at.output.find("X=" + std::to_string(x) + "\n") != std::string::npos &&
      at.output.find("Y=" + std::to_string(y) + "\n") != std::string::npos) {
    return true;
  }
  return Run("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)}).exit_code == 0;
}

ToolRun WineDesktop::RunOnDisplay(const std::string& program,
                                  const std::vector<std::string>& arguments) {
  // This behaves exactly like Run: the same 60 s limit and the same desktop environment.
  return Run(program, arguments);
}

}  // namespace qs::test
