// Window: base class for an object that owns one window and handles its messages in a virtual
// method. The object's address is kept in the window's GWLP_USERDATA from WM_NCCREATE on.
//
// Threading: create, use and destroy the object on one thread, which pumps its messages; other
// threads reach the window only through Caller().
// Lifetime: the window goes with the object (the destructor destroys it without calling the
// handler, since the derived object is already destroyed: a derived class that wants its
// WM_DESTROY calls Destroy() in its own destructor). A window destroyed first leaves the object
// empty (hwnd() null). Not copyable or movable: the window holds the object's address.
#pragma once

#include <windows.h>

#include "core/base/thread_affinity.h"
#include "platform/win32/base/window_call.h"

namespace qs {

// What Window::Create makes. The class fields apply when the class name is first registered
// in the process; later windows of the same name share that class.
struct WindowParams {
  const wchar_t* class_name = L"Quillscope.Window";
  UINT class_style = 0;
  HBRUSH background = nullptr;
  HCURSOR cursor = nullptr;  // the arrow when null
  HICON icon = nullptr;

  const wchar_t* title = L"";
  DWORD style = WS_OVERLAPPEDWINDOW;
  DWORD ex_style = 0;
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  int width = CW_USEDEFAULT;
  int height = CW_USEDEFAULT;
  HWND parent = nullptr;
  HMENU menu = nullptr;  // a child's id for a child window
};

class Window {
 public:
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Registers the class if needed and creates the window; false when the object already has a
  // window or creation failed (the handler may have refused WM_NCCREATE or WM_CREATE).
  bool Create(const WindowParams& params);
  // Takes over an existing window (a control) by replacing its window procedure; messages the
  // handler passes on reach the control's own procedure. False when the object already has a
  // window or `control` already carries user data.
  bool Subclass(HWND control);
  // Destroys the window through the handler (WM_DESTROY, WM_NCDESTROY reach it).
  void Destroy();

  HWND hwnd() const { return hwnd_; }
  // Runs callables on this window's thread from other threads; see window_call.h.
  WindowCaller Caller() const { return calls_.Caller(); }

  // The object of a window made or subclassed by a Window, or null.
  static Window* FromHandle(HWND hwnd);

 protected:
  Window() = default;
  // Every message of the window from WM_NCCREATE (or Subclass) to WM_NCDESTROY. The default
  // passes it on (DefaultHandling).
  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // DefWindowProc, or the control's own procedure for a subclassed control.
  LRESULT DefaultHandling(UINT message, WPARAM wparam, LPARAM lparam);
  // The last call for a window, after WM_NCDESTROY: the object may delete itself here.
  virtual void OnFinalMessage() {}

 private:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static bool RegisterClassOnce(const WindowParams& params);
  void Attach(HWND hwnd);
  LRESULT Dispatch(UINT message, WPARAM wparam, LPARAM lparam);
  // Unhooks the object from its window: no further message reaches the handler.
  void Forget();

  HWND hwnd_ = nullptr;
  WNDPROC control_procedure_ = nullptr;  // set while subclassing a control
  WindowCallHost calls_;
  ThreadAffinity affinity_;
};

}  // namespace qs
