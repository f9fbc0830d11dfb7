// CustomerBar: the customer's window during a customer role, a narrow always-on-top bar at the
// top edge of the screen. It shows the caption, the version, whether the screen is transmitted
// and input controlled, and the session number; its rounded buttons give the customer's local
// commands (switch view, viewer position, lock, halt, quit). It holds the lock key F11 while it
// exists, which works like its Lock button, and watches the clipboard for the customer's
// commands. While remote input is locked it also shows the input-locked indicator.
// Threading: made, pumped and destroyed on the main thread.
// Lifetime: the commands, texts and indicator target must outlive it; destroying it closes the
// bar and the indicator.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/app/customer_bar_port.h"
#include "core/input/customer_commands.h"
#include "core/ui/localized_texts.h"
#include "core/ui/role_window_layout.h"
#include "platform/win32/base/dialog.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/ui/clipboard_viewer.h"
#include "platform/win32/ui/lock_key.h"
#include "platform/win32/ui/locked_indicator.h"
#include "platform/win32/ui/role_window_support.h"
#include "platform/win32/ui/view_indicator.h"

namespace qs {

struct CustomerBarOptions {
  int32_t session_id = 0;
  std::string caption;               // gCaption
  uint32_t back_colour = 0x33CCFF;   // Settings BackColor, 0x00BBGGRR
  bool allow_switch = true;          // Settings AllowSwitch != 0
  bool control_forbidden = false;    // gControlForbidden
  const LockedIndicatorTarget* indicator_target = nullptr;  // null: the indicator stays put
  // Button 1008 opens and closes the view indicator over these (no indicator without them) and
  // then tells `viewer_position`.
  ViewIndicatorSources view_sources;
  std::function<void()> viewer_position;
  DroppedFilesHook files_dropped;         // files dropped on the bar; nothing without it
  // Where the bar is on the screen while it is shown, null once it is hidden or gone (called on
  // the bar's thread whenever that changes).
  std::function<void(const RECT*)> placed;
};

class CustomerBar final : public CustomerBarPort, public Dialog {
 public:
  CustomerBar(CustomerCommands& commands, const LocalizedTexts& texts, CustomerBarOptions options);
  ~CustomerBar() override;

  // Makes and shows the bar; false when it could not be made.
  bool Open();

  // CustomerBarPort.
  void UpdateCustomerStatus(bool halted, bool control_enabled) override;
  void ShowInputLockedIndicator() override;
  void RemoveInputLockedIndicator() override;
  bool PumpMessages(std::chrono::milliseconds wait) override;

  // The indicator's window while it is shown, else null.
  HWND indicator() const;
  // Whether the bar holds the lock key (false when another program owns F11).
  bool holds_lock_key() const { return lock_key_.registered(); }
  // The view indicator's window while it is open, else null.
  HWND view_indicator() const { return view_indicator_ ? view_indicator_->hwnd() : nullptr; }

 protected:
  bool OnInit() override;
  void OnCommand(int id, int notification, HWND control) override;
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void MakeButtons();
  void ToggleViewIndicator();
  void ReportPlace(bool hiding);
  void SetButtonIcon(int id, BarIcon icon);
  COLORREF LabelColour(int id) const;

  CustomerCommands& commands_;
  const LocalizedTexts& texts_;
  CustomerBarOptions options_;
  ScreenSize screen_at_start_{};
  GdiBrush back_brush_;
  GdiFont caption_font_;
  GdiFont version_font_;
  GdiFont status_bold_font_;
  GdiFont status_regular_font_;
  GdiFont session_font_;
  GdiFont button_font_;
  CustomerBarStatus status_ = ChooseCustomerBarStatus(true, true);
  std::unique_ptr<LockedIndicator> indicator_;
  std::unique_ptr<ViewIndicator> view_indicator_;
  LockKey lock_key_;                   // released before the window goes
  ClipboardViewer clipboard_viewer_;  // leaves the chain before the window goes
};

}  // namespace qs
