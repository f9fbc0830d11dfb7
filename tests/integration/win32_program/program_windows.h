// What the tests that drive quillscope.exe under Wine share: the program's name and caption,
// its English texts, why it cannot run here, and waiting for one of its windows.
// Threads: the functions are used by one test thread; English() is built once.
#pragma once

#ifndef QS_WINDOWS_PROGRAM
#error "the target that includes program_windows.h defines QS_WINDOWS_PROGRAM"
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/base/version.h"
#include "core/ui/localized_texts.h"
#include "tests/support/wait.h"
#include "tests/support/wine_desktop.h"

namespace qs::test {

inline constexpr const char* kProgram = "quillscope.exe";
inline const std::string kCaption = "Quillscope " + std::string(PROGRAM_VERSION);

inline const LocalizedTexts& English() {
  static const LocalizedTexts texts(0x0409, "Quillscope");
  return texts;
}

// Why quillscope.exe cannot be driven here ("" when it can): no Wine desktop, or no Windows
// build.
inline std::string MissingProgram() {
  if (std::string missing = MissingWineDesktop(); !missing.empty()) return missing;
  if (!std::filesystem::exists(QS_WINDOWS_PROGRAM)) {
    return "no Windows build at " + std::string(QS_WINDOWS_PROGRAM) + " (cmake --preset windows)";
  }
  return {};
}

// The program's first visible top-level window for which `wanted` holds.
inline std::optional<WineWindow> WaitForProgramWindow(
    WineDesktop& desktop, const std::function<bool(const WineWindow&)>& wanted,
    std::chrono::milliseconds limit = kWaitLimit) {
  return WaitUntil(
      [&]() -> std::optional<WineWindow> {
        for (const WineWindow& window : desktop.List(WindowQuery::Process(kProgram))) {
          if (window.visible && wanted(window)) return window;
        }
        return std::nullopt;
      },
      limit);
}

}  // namespace qs::test
