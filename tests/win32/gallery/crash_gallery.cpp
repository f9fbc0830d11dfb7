// The crash box as an access violation shows it, with the call trace of the code that shows it.
#include <windows.h>

#include <array>
#include <string_view>

#include "core/diag/bounded_text.h"
#include "core/diag/exception_text.h"
#include "platform/win32/diag/call_trace.h"
#include "platform/win32/diag/crash_handler.h"
#include "tests/win32/gallery/gallery.h"

namespace qs::gallery {
namespace {

// The context captured here makes the trace the real call chain into this function, while the
// exception itself is only described and no fault takes place.
int ShowAccessViolationBox(HINSTANCE) {
  CONTEXT context{};
  RtlCaptureContext(&context);
  std::array<uintptr_t, MAX_CALL_TRACE_DEPTH> addresses{};
  const size_t levels = CaptureCallTrace(context, addresses);
  // The name buffers are static so the string views stored in `trace` stay valid until
  // DescribeException and ShowCrashBox have used them; each name is limited to 160 characters.
  static char names[MAX_CALL_TRACE_DEPTH][160];
  std::array<std::string_view, MAX_CALL_TRACE_DEPTH> trace{};
  for (size_t i = 0; i < levels; ++i) {
    BoundedText name(names[i]);
    AppendCodeAddressName(addresses[i], i > 0, name);
    trace[i] = name.View();
  }
  static char storage[8192];
  BoundedText description(storage);
  // Describes a write access to address 0x10 on the current thread, with the captured frames as
  // its trace.
  DescribeException({CODE_ACCESS_VIOLATION, ACCESS_WRITE, 0x10, GetCurrentThreadId()},
                    std::span(trace.data(), levels), description);
  ShowCrashBox(description.View());
  return 0;
}

QS_GALLERY_ENTRY("crash-box", "the crash box for a write to address 10h, with a real call trace",
                 ShowAccessViolationBox);

}  // namespace
}  // namespace qs::gallery
