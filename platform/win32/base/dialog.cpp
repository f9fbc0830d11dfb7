/*
 * Builds dialog templates as a flat WORD buffer and runs dialog objects on top of them. The header
 * goes in first with a zero control count, and each added control raises that count in place. The
 * finished buffer goes unchanged to the indirect dialog functions. Procedure binds a window to its
 * object through DWLP_USER at WM_INITDIALOG. Dispatch offers each message to the cross-thread call
 * host before the virtual handlers.
 */
#include "platform/win32/base/dialog.h"

#include <cstddef>
#include <cstring>

namespace qs {

namespace {

constexpr WORD kFontPoints = 8;
constexpr std::wstring_view kFontFace = L"MS Sans Serif";
// Index of the header's cdit in words_: in the packed 18-byte header it sits at byte 8, so index
// 4.
constexpr size_t kItemCountWord = offsetof(DLGTEMPLATE, cdit) / sizeof(WORD);

static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18,
              "the template headers are packed to 2 bytes");

}  // namespace

DialogTemplate::DialogTemplate(std::wstring_view title, DialogRect rect, DWORD style,
                               DWORD ex_style) {
  DLGTEMPLATE header{};
  // DS_SETFONT makes the system read the point size and face that follow the title.
  header.style = style | DS_SETFONT;
  header.dwExtendedStyle = ex_style;
  header.x = rect.x;
  header.y = rect.y;
  header.cx = rect.width;
  header.cy = rect.height;
  AddStruct(&header, sizeof header);
  words_.push_back(0);  // no menu
  words_.push_back(0);  // the system dialog class
  AddText(title);
  words_.push_back(kFontPoints);
  AddText(kFontFace);
}

DialogTemplate& DialogTemplate::Add(DialogControl control, int id, std::wstring_view text,
                                    DialogRect rect, DWORD style, DWORD ex_style) {
  AddItemHeader(id, rect, style, ex_style);
  // 0xFFFF followed by an atom names one of the predefined control classes.
  words_.push_back(0xFFFF);  // class by atom
  words_.push_back(static_cast<WORD>(control));
  AddText(text);
  words_.push_back(0);  // no creation data
  return *this;
}

DialogTemplate& DialogTemplate::Add(std::wstring_view class_name, int id, std::wstring_view text,
                                    DialogRect rect, DWORD style, DWORD ex_style) {
  AddItemHeader(id, rect, style, ex_style);
  AddText(class_name);
  AddText(text);
  words_.push_back(0);  // no creation data
  return *this;
}

void DialogTemplate::AddItemHeader(int id, DialogRect rect, DWORD style, DWORD ex_style) {
  // Each DLGITEMTEMPLATE must start on a 4-byte boundary. An odd word count means the next byte is
  // 2 off, and one zero word fixes that: 33 words end at byte 66, so padding moves the item to 68.
  if (words_.size() % 2 != 0) words_.push_back(0);
  DLGITEMTEMPLATE item{};
  item.style = style | WS_CHILD | WS_VISIBLE;
  item.dwExtendedStyle = ex_style;
  item.x = rect.x;
  item.y = rect.y;
  item.cx = rect.width;
  item.cy = rect.height;
  item.id = static_cast<WORD>(id);
  AddStruct(&item, sizeof item);
  ++words_[kItemCountWord];
}

void DialogTemplate::AddText(std::wstring_view text) {
  words_.insert(words_.end(), text.begin(), text.end());
  words_.push_back(0);
}

void DialogTemplate::AddStruct(const void* data, size_t size) {
  const size_t at = words_.size();
  words_.resize(at + size / sizeof(WORD));
  std::memcpy(&words_[at], data, size);
}

Dialog::~Dialog() {
  if (hwnd_ == nullptr) return;
  QS_ASSERT_OWNER_THREAD(affinity_);
  HWND hwnd = hwnd_;
  // Forget runs before DestroyWindow, so the WM_NCDESTROY that follows finds no object and calls
  // no handler on one being destroyed.
  Forget();
  DestroyWindow(hwnd);
}

INT_PTR Dialog::RunModal(const DialogTemplate& dialog_template, HWND owner) {
  QS_ASSERT_OWNER_THREAD(affinity_);
  // An object that already has a dialog gets -1, the same value the dialog call returns when it
  // fails.
  if (hwnd_ != nullptr) return -1;
  modal_ = true;
  // The object pointer travels as the init parameter, and Procedure picks it up at WM_INITDIALOG.
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog_template.get(), owner,
                                 &Dialog::Procedure, reinterpret_cast<LPARAM>(this));
}

bool Dialog::CreateModeless(const DialogTemplate& dialog_template, HWND owner) {
  QS_ASSERT_OWNER_THREAD(affinity_);
  if (hwnd_ != nullptr) return false;
  modal_ = false;
  return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialog_template.get(), owner,
                                    &Dialog::Procedure, reinterpret_cast<LPARAM>(this)) != nullptr;
}

void Dialog::Close(INT_PTR result) {
  QS_ASSERT_OWNER_THREAD(affinity_);
  if (hwnd_ == nullptr) return;
  if (modal_) {
    EndDialog(hwnd_, result);
  } else {
    // A modeless dialog is destroyed at once; its WM_NCDESTROY then clears hwnd_ through Forget.
    DestroyWindow(hwnd_);
  }
}

void Dialog::OnCommand(int id, int /*notification*/, HWND /*control*/) {
  if (id == IDOK || id == IDCANCEL) Close(id);
}

INT_PTR Dialog::HandleMessage(UINT /*message*/, WPARAM /*wparam*/, LPARAM /*lparam*/) {
  return FALSE;
}

void Dialog::Forget() {
  calls_.Detach();
  // With DWLP_USER cleared, Procedure returns FALSE for any later message instead of reaching this
  // object.
  SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
  hwnd_ = nullptr;
  affinity_.Release();
}

INT_PTR CALLBACK Dialog::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Dialog* dialog = nullptr;
  if (message == WM_INITDIALOG) {
    dialog = reinterpret_cast<Dialog*>(lparam);
    dialog->hwnd_ = hwnd;
    // Stored before the dispatch, so messages sent while OnInit runs already find the object.
    SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
    dialog->calls_.Attach(hwnd);
  } else {
    dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  if (dialog == nullptr) return FALSE;  // messages before WM_INITDIALOG
  return dialog->Dispatch(message, wparam, lparam);
}

INT_PTR Dialog::Dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = hwnd_;
  LRESULT result = 0;
  if (calls_.Handle(message, wparam, lparam, result)) {
    // The call may have destroyed the dialog and this object: only locals from here.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
  }
  switch (message) {
    case WM_INITDIALOG:
      return OnInit() ? TRUE : FALSE;
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      // WM_COMMAND is reported handled whatever OnCommand does.
      return TRUE;
    case WM_NCDESTROY: {
      // The handler sees the message while hwnd_ is still set. OnFinalMessage comes after Forget,
      // so the object may delete itself there and nothing touches it afterwards.
      const INT_PTR handled = HandleMessage(message, wparam, lparam);
      Forget();
      OnFinalMessage();
      return handled;
    }
    default:
      return HandleMessage(message, wparam, lparam);
  }
}

}  // namespace qs
