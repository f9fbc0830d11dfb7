/*
 * Binds one C++ object to one window. The shared window procedure finds the object through the
 * window's GWLP_USERDATA, which is set on WM_NCCREATE for created windows and by Subclass for
 * existing controls. It passes each message first to the call host and then to the virtual
 * handler. On WM_NCDESTROY the handler runs, then Forget unhooks the object, restores a subclassed
 * control's procedure and drops the call queue, and OnFinalMessage runs last. The destructor
 * unhooks first and destroys after, so no handler of an already destroyed derived object runs.
 */
#include "platform/win32/base/window.h"

#include <mutex>

namespace qs {

Window::~Window() {
  // An object left empty, because Create failed or the window was destroyed first, has nothing to
  // destroy.
  if (hwnd_ == nullptr) return;
  QS_ASSERT_OWNER_THREAD(affinity_);
  HWND hwnd = hwnd_;
  // Forget comes before DestroyWindow, so the destroy messages find no object and go to
  // DefWindowProc, or to a subclassed control's restored procedure.
  Forget();
  DestroyWindow(hwnd);
}

bool Window::RegisterClassOnce(const WindowParams& params) {
  // The static mutex makes the lookup and the registration one step, so two threads making a
  // class's first window do not both register it.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(instance, params.class_name, &existing)) return true;

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = params.class_style;
  window_class.lpfnWndProc = &Window::Procedure;
  window_class.hInstance = instance;
  window_class.hIcon = params.icon;
  window_class.hCursor = params.cursor != nullptr
                             ? params.cursor
                             : LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = params.background;
  window_class.lpszClassName = params.class_name;
  return RegisterClassExW(&window_class) != 0;
}

bool Window::Create(const WindowParams& params) {
  QS_ASSERT_OWNER_THREAD(affinity_);
  if (hwnd_ != nullptr || !RegisterClassOnce(params)) return false;
  HWND hwnd = CreateWindowExW(params.ex_style, params.class_name, params.title, params.style,
                              params.x, params.y, params.width, params.height, params.parent,
                              params.menu, GetModuleHandleW(nullptr), this);
  // Attach sets hwnd_ during WM_NCCREATE because this object is the creation parameter; a
  // different value means Procedure never saw the window.
  if (hwnd != nullptr && hwnd_ != hwnd) {
    // A class of that name with another window procedure (a system class): not ours.
    DestroyWindow(hwnd);
    return false;
  }
  // When creation fails after WM_NCCREATE, WM_NCDESTROY has already passed through Dispatch, and
  // Forget has left the object empty again.
  return hwnd != nullptr;
}

bool Window::Subclass(HWND control) {
  QS_ASSERT_OWNER_THREAD(affinity_);
  // Nonzero user data means something else already uses that slot, and FromHandle would misread it
  // as a Window.
  if (hwnd_ != nullptr || control == nullptr || GetWindowLongPtrW(control, GWLP_USERDATA) != 0) {
    return false;
  }
  // Attach runs before the procedure is swapped, so the first message through Procedure already
  // finds the object.
  Attach(control);
  control_procedure_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::Procedure)));
  // A null previous procedure counts as failure; Forget then clears the user data and, with
  // control_procedure_ null, writes no procedure back.
  if (control_procedure_ == nullptr) {
    Forget();
    return false;
  }
  return true;
}

void Window::Destroy() {
  QS_ASSERT_OWNER_THREAD(affinity_);
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

Window* Window::FromHandle(HWND hwnd) {
  return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT Window::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefaultHandling(message, wparam, lparam);
}

LRESULT Window::DefaultHandling(UINT message, WPARAM wparam, LPARAM lparam) {
  if (control_procedure_ != nullptr) {
    return CallWindowProcW(control_procedure_, hwnd_, message, wparam, lparam);
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void Window::Attach(HWND hwnd) {
  hwnd_ = hwnd;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  calls_.Attach(hwnd);
}

void Window::Forget() {
  calls_.Detach();
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  if (control_procedure_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(control_procedure_));
    control_procedure_ = nullptr;
  }
  hwnd_ = nullptr;
  affinity_.Release();
}

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* window = nullptr;
  // Messages that come before WM_NCCREATE find zero user data and go to DefWindowProc below.
  if (message == WM_NCCREATE) {
    // Null when a dialog template or another caller makes a window of our class.
    window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    if (window != nullptr) window->Attach(hwnd);
  } else {
    window = FromHandle(hwnd);
  }
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return window->Dispatch(message, wparam, lparam);
}

LRESULT Window::Dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // A window call may destroy the window and this object, so its result is returned without
  // touching any member.
  if (calls_.Handle(message, wparam, lparam, result)) return result;
  if (message != WM_NCDESTROY) return HandleMessage(message, wparam, lparam);
  result = HandleMessage(message, wparam, lparam);
  // The handler has already seen WM_NCDESTROY, so unhooking is safe now; OnFinalMessage comes last
  // because it may delete this, and after it only the local result is used.
  Forget();
  OnFinalMessage();
  return result;
}

}  // namespace qs
