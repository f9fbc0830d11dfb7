// What the customer bar and the viewer frame share: their message pump, the files dropped on
// them, the Arial fonts of their texts, and icons loaded from the program's resources.
// Threading: call on the thread that owns the windows.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/base/handles.h"

namespace qs {

// Full paths of files dropped on a role window; the file transfer takes them.
using DroppedFilesHook = std::function<void(const std::vector<std::string>& paths)>;

// How PumpRoleWindow hands messages on.
enum class PumpKeys {
  kDialogNavigation,  // IsDialogMessage of the window first (tab between buttons)
  kToTarget,          // every keyboard message of the thread goes to the key target
};

// Waits at most `wait` for a message of this thread, then handles every message waiting.
// False once `window` is gone, or when WM_QUIT arrived (it is posted again for the outer loop).
bool PumpRoleWindow(HWND window, std::chrono::milliseconds wait, PumpKeys keys,
                    HWND key_target = nullptr);

// The paths of a WM_DROPFILES drop; releases the drop.
std::vector<std::string> TakeDroppedFiles(HDROP drop);

// Arial at `points` for the screen's pixels per inch.
GdiFont MakeArialFont(int points, bool bold);

// Gives a rounded button of a role window its font, face colour, hot and pressed text colour, a
// raised look at rest, and corners cut round at `radius`.
void StyleRoleButton(HWND button, HFONT font, COLORREF face, COLORREF hot_text, int radius);

// An icon of the program's module by resource name (or MAKEINTRESOURCE number) at the given
// size; null when the program carries no such icon. Shared: never destroyed by the caller.
HICON LoadProgramIcon(const char* name, int size);

}  // namespace qs
