// Dialogs built from an in-memory template, so the program needs no resource script.
#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

#include "core/base/thread_affinity.h"
#include "platform/win32/base/window_call.h"

namespace qs {

// The system control classes a template can name by atom.
enum class DialogControl : WORD {
  kButton = 0x0080,
  kEdit = 0x0081,
  kStatic = 0x0082,
  kListBox = 0x0083,
  kScrollBar = 0x0084,
  kComboBox = 0x0085,
};

// A position and size in dialog units.
struct DialogRect {
  short x = 0;
  short y = 0;
  short width = 0;
  short height = 0;
};

// Builds a DLGTEMPLATE with its DLGITEMTEMPLATEs in memory. The font is always MS Sans Serif
// 8 pt (DS_SETFONT). A plain value, built and used on one thread.
class DialogTemplate {
 public:
  static constexpr DWORD kDefaultStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

  DialogTemplate(std::wstring_view title, DialogRect rect, DWORD style = kDefaultStyle,
                 DWORD ex_style = 0);

  // Adds a control. Every control is WS_CHILD | WS_VISIBLE besides `style`.
  DialogTemplate& Add(DialogControl control, int id, std::wstring_view text, DialogRect rect,
                      DWORD style = 0, DWORD ex_style = 0);
  DialogTemplate& Add(std::wstring_view class_name, int id, std::wstring_view text, DialogRect rect,
                      DWORD style = 0, DWORD ex_style = 0);

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void AddItemHeader(int id, DialogRect rect, DWORD style, DWORD ex_style);
  void AddText(std::wstring_view text);
  void AddStruct(const void* data, size_t size);

  // WORDs keep the buffer and every field 2-byte aligned; items start on 4-byte boundaries.
  std::vector<WORD> words_;
};

// Dialog: base class for an object that runs one dialog, modal or modeless, and handles its
// messages in virtual methods. The object's address is kept in the dialog's DWLP_USER from
// WM_INITDIALOG on.
//
// Threading: create, use and destroy the object on one thread, which pumps its messages (a
// modeless dialog's loop should pass messages to IsDialogMessage); other threads reach the
// dialog only through Caller().
// Lifetime: a modeless dialog goes with the object, without calling the handlers; a modal one
// ends before RunModal returns. A dialog destroyed first leaves the object empty. Not copyable
// or movable; do not destroy the object while RunModal runs.
class Dialog {
 public:
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog until Close; returns Close's result, or -1 when the dialog could not be
  // made (or the object already has one).
  INT_PTR RunModal(const DialogTemplate& dialog_template, HWND owner);
  // Creates the dialog and returns at once; false when it could not be made.
  bool CreateModeless(const DialogTemplate& dialog_template, HWND owner);
  // Ends a modal dialog with `result` (EndDialog), or destroys a modeless one.
  void Close(INT_PTR result);

  HWND hwnd() const { return hwnd_; }
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
  // Runs callables on this dialog's thread from other threads; see window_call.h.
  WindowCaller Caller() const { return calls_.Caller(); }

 protected:
  Dialog() = default;
  // WM_INITDIALOG, with the controls made. True lets the system focus the first tab stop.
  virtual bool OnInit() { return true; }
  // WM_COMMAND. The default closes the dialog on IDOK and IDCANCEL with that id as result.
  virtual void OnCommand(int id, int notification, HWND control);
  // Any other message after WM_INITDIALOG, as a DLGPROC: TRUE when handled (a result for the
  // sender goes through DWLP_MSGRESULT).
  virtual INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  // The last call for a dialog, after WM_NCDESTROY: the object may delete itself here.
  virtual void OnFinalMessage() {}

 private:
  static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Dispatch(UINT message, WPARAM wparam, LPARAM lparam);
  void Forget();

  HWND hwnd_ = nullptr;
  bool modal_ = false;
  WindowCallHost calls_;
  ThreadAffinity affinity_;
};

}  // namespace qs
