// The support user's input injected into another program: the test's input recorder, started
// as its own process, receives the clicks, the double click, the wheel and the keys at the
// points and with the codes that were sent.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/input/remote_input.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/input/win_input.h"
#include "tests/support/wait.h"
#include "tests/support/windows_path.h"

namespace qs {
namespace {

using Lines = std::vector<std::string>;

// A started input recorder writing into a file of its own in TEMP.
class Recorder {
 public:
  Recorder(int x, int y, int width, int height) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    output_ =
        std::string(temp) + "qs_input_record_" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(output_.c_str());
    std::string command = "\"" + test::WindowsPath(QS_INPUT_RECORDER_EXE) + "\" \"" + output_ +
                          "\" " + std::to_string(x) + " " + std::to_string(y) + " " +
                          std::to_string(width) + " " + std::to_string(height);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
      return;
    }
    process_.Reset(info.hProcess);
    KernelHandle thread(info.hThread);
  }
  ~Recorder() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 1);
    }
    DeleteFileA(output_.c_str());
  }

  bool WaitReady() {
    return process_ && test::WaitUntil([&] { return !Read().empty() && Read()[0] == "ready"; });
  }
  // Waits until the recorder wrote `count` lines after "ready", and returns them.
  Lines WaitFor(size_t count) {
    Lines lines;
    test::WaitUntil([&] {
      lines = Read();
      return lines.size() >= count + 1;
    });
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
  // Closes its window and waits for its end.
  bool Close() {
    HWND window = FindWindowW(L"QuillscopeInputRecorder", nullptr);
    if (window == nullptr) return false;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return WaitForSingleObject(process_.get(), 20000) == WAIT_OBJECT_0;
  }

 private:
  Lines Read() const {
    std::ifstream file(output_);
    Lines lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  std::string output_;
  KernelHandle process_;
};

TEST(InputRecorder, ReceivesTheInjectedClicksWheelAndKeysOfTheSupportUser) {
  RunState run;
  run.gRole = ROLE_CUSTOMER;
  run.gControlEnabled = true;
  WinInput system;
  RemoteInput input{run, system, system, nullptr, nullptr};
  const auto inject = [&](const InputEvent& event) {
    input.InjectInputEvent(SerializeInputEvent(event));
  };
  Recorder recorder(300, 300, 400, 300);
  ASSERT_TRUE(recorder.WaitReady());

  constexpr uint32_t AT = MOUSE_ABSOLUTE | MOUSE_MOVE;
  // A double click as the support side sends it: a click, then one event with down and up.
  inject(InputEvent::Mouse(350, 320, AT | MOUSE_LEFT_DOWN));
  inject(InputEvent::Mouse(350, 320, AT | MOUSE_LEFT_UP));
  inject(InputEvent::Mouse(350, 320, AT | MOUSE_LEFT_DOWN | MOUSE_LEFT_UP));
  inject(InputEvent::Mouse(351, 320, AT | MOUSE_LEFT_UP));
  inject(InputEvent::Mouse(600, 500, AT | MOUSE_RIGHT_DOWN));
  inject(InputEvent::Mouse(600, 500, AT | MOUSE_RIGHT_UP));
  inject(InputEvent::Mouse(600, 500, MOUSE_WHEEL, 240));
  inject(InputEvent::Key('Q', 0));
  inject(InputEvent::Key('Q', KEY_UP));
  const std::string scan = std::to_string(MapVirtualKeyA('Q', MAPVK_VK_TO_VSC));
  EXPECT_EQ(recorder.WaitFor(11),
            (Lines{"left down 350,320", "left up 350,320", "left double 350,320", "left up 350,320",
                   "left up 351,320", "right down 600,500", "right up 600,500", "wheel 240 600,500",
                   "key down 81 scan " + scan, "char 113", "key up 81 scan " + scan}));
  EXPECT_TRUE(recorder.Close());
}

}  // namespace
}  // namespace qs
