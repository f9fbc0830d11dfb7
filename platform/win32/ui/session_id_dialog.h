// The session-ID dialog: asks for the five-digit number the support engineer gave, optionally
// warns that the screen will be shared, and sets the transfer log's file flag from the SHIFT key
// at Connect.
// Threading: runs modally on the calling thread (the main thread). Lifetime: one run per object.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/ui/localized_texts.h"
#include "platform/win32/base/dialog.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/base/window.h"
#include "platform/win32/ui/dialog_builder.h"

namespace qs {

// An edit field whose Return key sends the command `command_id` to its dialog.
class ReturnAsCommandEdit : public Window {
 public:
  explicit ReturnAsCommandEdit(int command_id) : command_id_(command_id) {}

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  const int command_id_;
};

struct SessionIdDialogParams {
  const LocalizedTexts* texts = nullptr;
  std::string caption;
  bool warning = false;         // ask text A 24 before connecting
  HINSTANCE resources = nullptr;
  GdiBitmap logo;               // may be empty
  std::function<bool()> shift_down;
};

class SessionIdDialog : public LayoutDialog {
 public:
  explicit SessionIdDialog(SessionIdDialogParams params);

  // The number entered, or nothing when the user cancelled.
  std::optional<int32_t> Run(HWND owner);

 protected:
  bool OnLayoutReady() override;
  void OnCommand(int id, int notification, HWND control) override;
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Connect();

  SessionIdDialogParams params_;
  ReturnAsCommandEdit edit_;
  std::optional<int32_t> session_id_;
};

}  // namespace qs
