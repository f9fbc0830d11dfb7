// window_list.exe: lets tests see and drive the windows of other Windows programs.
//
//   window_list.exe list [FILTER...] [--visible]      top-level windows and their children, as JSON
//   window_list.exe wait [FILTER...] [--timeout-ms N] waits for a matching visible window and
//                                                      prints the matches as `list` does
//   window_list.exe [TARGET...] click ID [--bm-click] the control's click reaches its parent
//   window_list.exe [TARGET...] key ID VK [--char]    a key press posted to the control
//   window_list.exe [TARGET...] settext ID TEXT       WM_SETTEXT to the control
//   window_list.exe [TARGET...] close                 WM_CLOSE to the top-level window
//   window_list.exe [TARGET...] place X Y W H         moves and sizes the top-level window
//   window_list.exe screen W H                        sets the display mode, as a user does in
//                                                      the display settings
//   window_list.exe syscolours                        system colours 0 to 30 as RRGGBB words
//   window_list.exe clipboard                         the clipboard's text (UTF-8), exit 1
//                                                      when it holds none
//   window_list.exe setclipboard TEXT                 puts TEXT on the clipboard
//
// FILTER: --process NAME.exe (no case), --title TEXT (whole caption), --title-contains TEXT,
// --class NAME. TARGET: the filters, or --hwnd N (decimal or 0x hex); an action goes to the
// first matching top-level window, visible ones first. ID is a control id (decimal or 0x hex),
// searched among all descendants. VK is a virtual-key code (number), a key name (RETURN,
// ESCAPE, TAB, SPACE, BACK, DELETE, LEFT, RIGHT, UP, DOWN, HOME, END, F1..F12) or one
// letter or digit. The key's character comes from the target's own TranslateMessage, as for
// real typing; --char posts a WM_CHAR as well.
//
// Exit codes: 0 done, 1 no such window or control (or `wait` timed out), 2 usage.
//
// Each window in the JSON: hwnd, pid, image, tid, class, id, text (UTF-8), rect (window, screen
// pixels) and client (client area, screen pixels) as {left, top, right, bottom}, style, exstyle,
// enabled, visible, foreground, focus (the focus window of its thread), owner (0 for none),
// children.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/base/handles.h"

namespace {

constexpr int kDone = 0;
constexpr int kNotFound = 1;
constexpr int kUsage = 2;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string JsonString(const std::wstring& text) {
  std::string out = "\"";
  for (char c : Utf8(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonRect(const RECT& r) {
  char text[96];
  std::snprintf(text, sizeof text, "{\"left\":%ld,\"top\":%ld,\"right\":%ld,\"bottom\":%ld}",
                r.left, r.top, r.right, r.bottom);
  return text;
}

std::optional<long long> ParseNumber(const std::wstring& text) {
  if (text.empty()) return std::nullopt;
  wchar_t* end = nullptr;
  const long long value = std::wcstoll(text.c_str(), &end, 0);
  if (end == nullptr || *end != L'\0') return std::nullopt;
  return value;
}

// The image names of the running processes, by process id.
std::map<DWORD, std::wstring> ProcessImages() {
  std::map<DWORD, std::wstring> images;
  qs::KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return images;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    images[entry.th32ProcessID] = entry.szExeFile;
  }
  return images;
}

// The window's text as its owner has it (an edit's current contents, not only its caption),
// asked with a bound so that a hung program does not hang the tool.
std::wstring WindowText(HWND window) {
  DWORD_PTR length = 0;
  if (SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) {
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                            SMTO_ABORTIFHUNG, 2000, &copied)) {
      text.resize(std::min<size_t>(copied, length));
      return text;
    }
  }
  wchar_t text[512] = L"";
  GetWindowTextW(window, text, 512);  // the caption kept by the system, without asking
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = L"";
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

struct Filter {
  std::optional<std::wstring> process;  // lower case
  std::optional<std::wstring> title;
  std::optional<std::wstring> title_part;
  std::optional<std::wstring> class_name;
  std::optional<HWND> hwnd;
  bool visible_only = false;

  bool Matches(HWND window, const std::map<DWORD, std::wstring>& images) const {
    if (hwnd && window != *hwnd) return false;
    if (visible_only && !IsWindowVisible(window)) return false;
    if (class_name && ClassName(window) != *class_name) return false;
    if (process) {
      DWORD pid = 0;
      GetWindowThreadProcessId(window, &pid);
      const auto image = images.find(pid);
      if (image == images.end() || Lower(image->second) != *process) return false;
    }
    if (title || title_part) {
      const std::wstring text = WindowText(window);
      if (title && text != *title) return false;
      if (title_part && text.find(*title_part) == std::wstring::npos) return false;
    }
    return true;
  }
};

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(
      [](HWND window, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> Matching(const Filter& filter) {
  const auto images = ProcessImages();
  std::vector<HWND> found;
  for (HWND window : TopLevelWindows()) {
    if (filter.Matches(window, images)) found.push_back(window);
  }
  return found;
}

void AppendWindow(std::string& out, HWND window, const std::map<DWORD, std::wstring>& images,
                  int depth) {
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(window, &pid);
  const auto image = images.find(pid);
  RECT rect{};
  GetWindowRect(window, &rect);
  RECT client{};
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  GUITHREADINFO thread_info{};
  thread_info.cbSize = sizeof thread_info;
  const bool focus = GetGUIThreadInfo(tid, &thread_info) && thread_info.hwndFocus == window;
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  char numbers[320];
  std::snprintf(
      numbers, sizeof numbers,
      "{\"hwnd\":%llu,\"pid\":%lu,\"tid\":%lu,\"id\":%lld,\"style\":%lu,\"exstyle\":%lu,"
      "\"enabled\":%s,\"visible\":%s,\"foreground\":%s,\"focus\":%s,\"owner\":%llu,",
      static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)), pid, tid,
      static_cast<long long>(GetWindowLongPtrW(window, GWLP_ID)),
      static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
      static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)),
      IsWindowEnabled(window) ? "true" : "false", IsWindowVisible(window) ? "true" : "false",
      GetForegroundWindow() == window ? "true" : "false", focus ? "true" : "false",
      static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(GetWindow(window, GW_OWNER))));
  out += indent + numbers;
  out += "\"image\":" + JsonString(image == images.end() ? L"" : image->second);
  out += ",\"class\":" + JsonString(ClassName(window));
  out += ",\"text\":" + JsonString(WindowText(window));
  out += ",\"rect\":" + JsonRect(rect) + ",\"client\":" + JsonRect(client) + ",\"children\":[";
  bool first = true;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    out += first ? "\n" : ",\n";
    first = false;
    AppendWindow(out, child, images, depth + 1);
  }
  out += "]}";
}

void PrintWindows(const std::vector<HWND>& windows) {
  const auto images = ProcessImages();
  std::string out = "[";
  for (size_t i = 0; i < windows.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    AppendWindow(out, windows[i], images, 1);
  }
  out += "\n]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// The first matching top-level window, a visible one before a hidden one.
HWND Target(const Filter& filter) {
  const std::vector<HWND> found = Matching(filter);
  for (HWND window : found) {
    if (IsWindowVisible(window)) return window;
  }
  return found.empty() ? nullptr : found.front();
}

HWND Control(HWND top, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(
      top,
      [](HWND child, LPARAM data) {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(child) != s->id) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<UINT> VirtualKey(const std::wstring& name) {
  static const std::map<std::wstring, UINT> kNames = {
      {L"RETURN", VK_RETURN}, {L"ENTER", VK_RETURN}, {L"ESCAPE", VK_ESCAPE}, {L"TAB", VK_TAB},
      {L"SPACE", VK_SPACE},   {L"BACK", VK_BACK},    {L"DELETE", VK_DELETE}, {L"LEFT", VK_LEFT},
      {L"RIGHT", VK_RIGHT},   {L"UP", VK_UP},        {L"DOWN", VK_DOWN},     {L"HOME", VK_HOME},
      {L"END", VK_END}};
  if (const auto named = kNames.find(name); named != kNames.end()) return named->second;
  if (name.size() == 1 && std::iswalnum(name[0])) return std::towupper(name[0]);
  if (name.size() >= 2 && name[0] == L'F') {
    const auto f = ParseNumber(name.substr(1));
    if (f && *f >= 1 && *f <= 12) return static_cast<UINT>(VK_F1 + *f - 1);
  }
  const auto number = ParseNumber(name);
  if (number && *number > 0 && *number < 256) return static_cast<UINT>(*number);
  return std::nullopt;
}

// Posts what the keyboard would: key down and key up; the target's message loop makes the
// character from them (TranslateMessage). `with_char` posts the character too (unshifted), for a
// loop that does not translate.
void PostKey(HWND control, UINT vk, bool with_char) {
  const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
  const LPARAM up = down | (1LL << 30) | (1LL << 31);
  PostMessageW(control, WM_KEYDOWN, vk, down);
  UINT character = MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR) & 0x7fffffff;
  if (with_char && character != 0) {
    PostMessageW(control, WM_CHAR, std::towlower(static_cast<wint_t>(character)), down);
  }
  PostMessageW(control, WM_KEYUP, vk, up);
}

int Usage() {
  std::fputs(
      "usage: window_list.exe list [--process NAME.exe] [--title TEXT] [--title-contains TEXT]\n"
      "                            [--class NAME] [--visible]\n"
      "       window_list.exe wait FILTERS [--timeout-ms N]\n"
      "       window_list.exe syscolours   (system colours 0 to 30 as RRGGBB)\n"
      "       window_list.exe screen W H   (sets the display mode)\n"
      "       window_list.exe TARGET ACTION   (TARGET: the filters, or --hwnd N)\n"
      "       ACTION: click ID [--bm-click] | key ID VK [--char] | settext ID TEXT | close\n"
      "               | place X Y W H\n",
      stderr);
  return kUsage;
}

int Run(const std::vector<std::wstring>& args) {
  Filter filter;
  DWORD timeout_ms = 10000;
  bool bm_click = false;
  bool with_char = false;
  std::vector<std::wstring> words;  // the command and its operands
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == L"--visible") {
      filter.visible_only = true;
    } else if (arg == L"--bm-click") {
      bm_click = true;
    } else if (arg == L"--char") {
      with_char = true;
    } else if (arg.rfind(L"--", 0) == 0 && !has_value) {
      return Usage();
    } else if (arg == L"--process") {
      filter.process = Lower(args[++i]);
    } else if (arg == L"--title") {
      filter.title = args[++i];
    } else if (arg == L"--title-contains") {
      filter.title_part = args[++i];
    } else if (arg == L"--class") {
      filter.class_name = args[++i];
    } else if (arg == L"--hwnd") {
      const auto value = ParseNumber(args[++i]);
      if (!value) return Usage();
      filter.hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(*value));
    } else if (arg == L"--timeout-ms") {
      const auto value = ParseNumber(args[++i]);
      if (!value || *value < 0) return Usage();
      timeout_ms = static_cast<DWORD>(*value);
    } else if (arg.rfind(L"--", 0) == 0) {
      return Usage();
    } else {
      words.push_back(arg);
    }
  }
  if (words.empty()) return Usage();
  const std::wstring& command = words[0];

  if (command == L"list" && words.size() == 1) {
    PrintWindows(Matching(filter));
    return kDone;
  }
  if (command == L"syscolours" && words.size() == 1) {
    for (int index = 0; index <= 30; ++index) {
      const COLORREF colour = GetSysColor(index);
      std::printf("%s%02X%02X%02X", index == 0 ? "" : " ", GetRValue(colour), GetGValue(colour),
                  GetBValue(colour));
    }
    std::printf("\n");
    return kDone;
  }
  if (command == L"clipboard" && words.size() == 1) {
    if (!OpenClipboard(nullptr)) return kNotFound;
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    const wchar_t* text = data != nullptr ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
    if (text != nullptr) {
      std::fputs(Utf8(text).c_str(), stdout);
      GlobalUnlock(data);
    }
    CloseClipboard();
    return text != nullptr ? kDone : kNotFound;
  }
  if (command == L"setclipboard" && words.size() == 2) {
    const std::wstring& text = words[1];
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (data == nullptr || !OpenClipboard(nullptr)) return kNotFound;
    std::wmemcpy(static_cast<wchar_t*>(GlobalLock(data)), text.c_str(), text.size() + 1);
    GlobalUnlock(data);
    EmptyClipboard();
    const bool set = SetClipboardData(CF_UNICODETEXT, data) != nullptr;
    CloseClipboard();
    return set ? kDone : kNotFound;
  }
  if (command == L"screen" && words.size() == 3) {
    const std::optional<long long> width = ParseNumber(words[1]);
    const std::optional<long long> height = ParseNumber(words[2]);
    if (!width || !height) return Usage();
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<DWORD>(*width);
    mode.dmPelsHeight = static_cast<DWORD>(*height);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    const LONG result = ChangeDisplaySettingsW(&mode, 0);
    if (result != DISP_CHANGE_SUCCESSFUL) {
      std::fprintf(stderr, "the display mode did not change (%ld)\n", result);
      return kNotFound;
    }
    return kDone;
  }
  if (command == L"wait" && words.size() == 1) {
    filter.visible_only = true;
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    for (;;) {
      const std::vector<HWND> found = Matching(filter);
      if (!found.empty()) {
        PrintWindows(found);
        return kDone;
      }
      if (GetTickCount64() >= end) return kNotFound;
      Sleep(20);
    }
  }

  const bool with_control = command == L"click" || command == L"key" || command == L"settext";
  const size_t operands = command == L"close"   ? 0
                          : command == L"click" ? 1
                          : command == L"place" ? 4
                                                : 2;
  if ((!with_control && command != L"close" && command != L"place") ||
      words.size() != operands + 1) {
    return Usage();
  }
  std::vector<int> place;
  for (size_t i = 1; command == L"place" && i < words.size(); ++i) {
    const std::optional<long long> value = ParseNumber(words[i]);
    if (!value) return Usage();
    place.push_back(static_cast<int>(*value));
  }
  std::optional<long long> id;
  if (with_control && !(id = ParseNumber(words[1]))) return Usage();
  std::optional<UINT> vk;
  if (command == L"key" && !(vk = VirtualKey(words[2]))) return Usage();

  const HWND top = Target(filter);
  if (top == nullptr) {
    std::fputs("no matching window\n", stderr);
    return kNotFound;
  }
  if (command == L"close") {
    PostMessageW(top, WM_CLOSE, 0, 0);
    return kDone;
  }
  if (command == L"place") {
    // As a user drags the window: the program sees the move and size messages of its own.
    return SetWindowPos(top, nullptr, place[0], place[1], place[2], place[3],
                        SWP_NOZORDER | SWP_NOACTIVATE) != FALSE
               ? kDone
               : kNotFound;
  }
  const HWND control = Control(top, static_cast<int>(*id));
  if (control == nullptr) {
    std::fprintf(stderr, "no control %lld in that window\n", *id);
    return kNotFound;
  }
  if (command == L"click") {
    // Posted, not sent: a click that opens a modal window must not hold this tool up.
    if (bm_click) {
      PostMessageW(control, BM_CLICK, 0, 0);
    } else {
      PostMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(*id), BN_CLICKED),
                   reinterpret_cast<LPARAM>(control));
    }
  } else if (command == L"key") {
    PostKey(control, *vk, with_char);
  } else {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(words[2].c_str()),
                             SMTO_ABORTIFHUNG, 5000, &result)) {
      std::fputs("the control did not take the text\n", stderr);
      return kNotFound;
    }
  }
  return kDone;
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);  // JSON lines end in \n, not \r\n
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return kUsage;
  const std::vector<std::wstring> args(argv + 1, argv + count);
  LocalFree(argv);
  return Run(args);
}
