// beacon_probe.exe: how old the picture is that the support side's viewer shows, read from the
// screen like a person looking at it would.
//
//   beacon_probe.exe [--seconds N] [--process NAME.exe] [--beacon X,Y]
//
// Waits for the viewer of quillscope.exe (or NAME.exe): a top-level window with the viewer's
// picture child. Every few milliseconds it copies the small screen area of the picture where a
// one-to-one view shows the customer's latency beacon (at X,Y of the customer's screen; by
// default where the synthetic desktop has it), and for each new
// beacon time prints `latency_ms=L drawn=T` (L = now - T, wall-clock milliseconds). Ends after N
// seconds (default 60) or when the viewer goes away, printing
// `summary samples=S latency_median_ms=M latency_p99_ms=P`. Exit code 0 with samples, 1 without.
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/latency_beacon.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"

namespace qs::probe {
namespace {

// The viewer frame's picture child (VIEWER_WINDOW_ID of the viewer).
constexpr int kViewerPictureId = 1200;
constexpr DWORD kPollMs = 2;

std::wstring ProcessImageName(DWORD process_id) {
  KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == process_id) return entry.szExeFile;
  }
  return {};
}

struct ViewerSearch {
  std::wstring process;
  HWND picture = nullptr;
};

BOOL CALLBACK CheckWindow(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<ViewerSearch*>(data);
  HWND picture = GetDlgItem(window, kViewerPictureId);
  if (picture == nullptr || !IsWindowVisible(window)) return TRUE;
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (_wcsicmp(ProcessImageName(process_id).c_str(), search.process.c_str()) != 0) return TRUE;
  search.picture = picture;
  return FALSE;
}

HWND FindViewerPicture(const std::wstring& process) {
  ViewerSearch search{process};
  EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
  return search.picture;
}

// Copies the beacon's screen area of a one-to-one picture and reads the time in it.
// Threading: one thread. Lifetime: owns its DIB section and DCs.
class BeaconReader {
 public:
  explicit BeaconReader(ScreenPoint beacon) : beacon_(beacon) {
    const BITMAPINFO info = TopDownRgb32Format(kSize.right, kSize.bottom);
    void* bits = nullptr;
    bitmap_ = GdiBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    bits_ = static_cast<const uint32_t*>(bits);
    if (bitmap_) SelectObject(memory_.get(), bitmap_.get());
  }

  // The time in the beacon that `picture` shows, if it shows a whole one.
  std::optional<uint64_t> Read(HWND picture) {
    if (bits_ == nullptr || !screen_) return std::nullopt;
    POINT at{beacon_.x, beacon_.y};
    if (!ClientToScreen(picture, &at)) return std::nullopt;
    if (!BitBlt(memory_.get(), 0, 0, kSize.right, kSize.bottom, screen_.get(), at.x, at.y,
                SRCCOPY)) {
      return std::nullopt;
    }
    GdiFlush();
    PixelImage image(kSize.right, kSize.bottom);
    for (int y = 0; y < kSize.bottom; ++y) {
      for (int x = 0; x < kSize.right; ++x)
        image.At(x, y) = headless::SnapToBeaconColour(bits_[y * kSize.right + x]);
    }
    return headless::ReadLatencyBeacon(image, {0, 0});
  }

 private:
  static inline const ScreenRect kSize = headless::LatencyBeaconRect({0, 0});
  ScreenPoint beacon_;
  WindowDC screen_{nullptr};
  MemoryDC memory_;
  GdiBitmap bitmap_;
  const uint32_t* bits_ = nullptr;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()))];
}

int Run(int seconds, const std::wstring& process, ScreenPoint beacon) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  BeaconReader reader(beacon);
  std::vector<double> latencies;
  uint64_t last = 0;
  HWND picture = nullptr;
  bool seen_viewer = false;
  while (GetTickCount64() < end) {
    if (picture == nullptr || !IsWindow(picture)) {
      if (seen_viewer) break;  // the viewer closed: the session is over
      picture = FindViewerPicture(process);
      if (picture == nullptr) {
        Sleep(100);
        continue;
      }
      seen_viewer = true;
      std::printf("viewer found\n");
      std::fflush(stdout);
    }
    const std::optional<uint64_t> drawn = reader.Read(picture);
    const uint64_t now = headless::WallClockMillis();
    if (drawn && *drawn != last && *drawn <= now) {
      last = *drawn;
      latencies.push_back(static_cast<double>(now - *drawn));
      std::printf("latency_ms=%llu drawn=%llu\n", static_cast<unsigned long long>(now - *drawn),
                  static_cast<unsigned long long>(*drawn));
      std::fflush(stdout);
    }
    Sleep(kPollMs);
  }
  std::printf("summary samples=%zu latency_median_ms=%.1f latency_p99_ms=%.1f\n", latencies.size(),
              Percentile(latencies, 0.5), Percentile(latencies, 0.99));
  if (!seen_viewer)
    std::fprintf(stderr, "beacon_probe: no viewer of %ls appeared\n", process.c_str());
  return latencies.empty() ? 1 : 0;
}

}  // namespace
}  // namespace qs::probe

int main(int argc, char** argv) {
  int seconds = 60;
  std::wstring process = L"quillscope.exe";
  qs::ScreenPoint beacon = qs::headless::BEACON_ORIGIN;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--seconds") == 0 && has_value) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--process") == 0 && has_value) {
      const std::string name = argv[++i];
      process.assign(name.begin(), name.end());
    } else if (std::strcmp(argv[i], "--beacon") == 0 && has_value &&
               std::sscanf(argv[i + 1], "%d,%d", &beacon.x, &beacon.y) == 2) {
      ++i;
    } else {
      std::fprintf(stderr,
                   "usage: beacon_probe.exe [--seconds N] [--process NAME.exe] [--beacon X,Y]\n");
      return 2;
    }
  }
  timeBeginPeriod(1);
  const int status = qs::probe::Run(seconds, process, beacon);
  timeEndPeriod(1);
  return status;
}
