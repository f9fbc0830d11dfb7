// gallery_shots WIN32_DIR OUT_DIR: photographs every entry of window_gallery.exe for people to
// look at (./run shots). For each entry: start it under Wine, wait for its windows to appear and
// settle, write OUT_DIR/<entry>.png cropped to the union of the program's visible top-level
// windows (with a small margin), then close it (WM_CLOSE to each window, then stop by pid).
// Prints each file written; exits 1 when any entry could not be photographed.
// Needs the environment ./run prepares (Xvfb, Wine, the desktop keeper).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wine_desktop.h"

namespace qs::test {
namespace {

constexpr int kMargin = 4;
const WindowQuery kGallery = WindowQuery::Process("window_gallery.exe");

std::vector<std::string> EntryNames(const std::string& gallery) {
  const ToolRun run = RunTool("wine", {gallery, "--list"});
  std::vector<std::string> names;
  std::stringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string name = line.substr(0, line.find_first_of("\t\r"));
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

std::vector<WineWindow> VisibleWindows(WineDesktop& desktop) {
  std::vector<WineWindow> windows = desktop.List(kGallery);
  std::erase_if(windows, [](const WineWindow& w) { return !w.visible || w.rect.empty(); });
  return windows;
}

// The program's visible windows once two listings in a row agree (an entry may open a second
// window, such as a message box, a moment after the first); the last listing when they never do.
std::vector<WineWindow> SettledWindows(WineDesktop& desktop) {
  const auto key = [](const std::vector<WineWindow>& windows) {
    std::string text;
    for (const WineWindow& w : windows) {
      text += std::to_string(w.hwnd) + ":" + std::to_string(w.rect.left) + "," +
              std::to_string(w.rect.top) + "," + std::to_string(w.rect.right) + "," +
              std::to_string(w.rect.bottom) + ";";
    }
    return text;
  };
  std::vector<WineWindow> last = VisibleWindows(desktop);
  for (int round = 0; round < 20; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::vector<WineWindow> now = VisibleWindows(desktop);
    if (key(now) == key(last)) return now;
    last = std::move(now);
  }
  return last;
}

// WM_CLOSE to each visible window, topmost first, until the program ends; then by pid.
void CloseEntry(WineDesktop& desktop, WineProgram& program) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (program.Running() && std::chrono::steady_clock::now() < end) {
    const std::vector<WineWindow> windows = VisibleWindows(desktop);
    if (!windows.empty()) desktop.Close(WindowQuery::Hwnd(windows.front().hwnd));
    program.Wait(std::chrono::seconds(1));
  }
  program.Stop();
}

int Shoot(const std::string& win32_dir, const std::filesystem::path& out_dir) {
  const std::string gallery = win32_dir + "/window_gallery.exe";
  WineDesktop desktop(win32_dir + "/window_list.exe");
  const std::vector<std::string> names = EntryNames(gallery);
  if (names.empty()) {
    std::fprintf(stderr, "window_gallery.exe --list named no entries\n");
    return 1;
  }
  std::filesystem::create_directories(out_dir);
  int failures = 0;
  for (const std::string& name : names) {
    const std::filesystem::path png = out_dir / (name + ".png");
    WineProgram program(gallery, {name}, out_dir / (name + ".log"), std::chrono::seconds(120));
    std::string problem;
    if (!desktop.WaitForWindow(kGallery)) {
      problem = "no window appeared";
    } else {
      ScreenRect area;
      for (const WineWindow& window : SettledWindows(desktop)) area = area.Union(window.rect);
      area.left = std::max(0, area.left - kMargin);
      area.top = std::max(0, area.top - kMargin);
      area.right += kMargin;
      area.bottom += kMargin;
      if (!desktop.Screenshot(area, png)) problem = "the screenshot failed";
    }
    CloseEntry(desktop, program);
    desktop.WaitUntilGone(kGallery);
    if (problem.empty()) {
      std::printf("%s\n", png.c_str());
      std::filesystem::remove(out_dir / (name + ".log"));
    } else {
      std::printf("%s: %s (its output: %s)\n", name.c_str(), problem.c_str(),
                  (out_dir / (name + ".log")).c_str());
      ++failures;
    }
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qs::test

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gallery_shots WIN32_DIR OUT_DIR\n");
    return 2;
  }
  return qs::test::Shoot(argv[1], argv[2]);
}
