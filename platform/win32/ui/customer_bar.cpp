/*
 * Builds and runs the customer's bar as a modeless dialog. Open builds the template with its icon
 * and labels and shows it without activating it. OnInit fills texts and fonts, makes the rounded
 * buttons, takes the lock key, joins the clipboard chain and places the bar topmost.
 * UpdateCustomerStatus redraws the status lines and the Lock and Halt buttons from
 * ChooseCustomerBarStatus. Clicks, the lock hot key, display changes, dropped files and close
 * requests go to CustomerCommands or the option hooks through OnCommand and HandleMessage, while
 * the brush, fonts and status stay as members so the colour messages reuse them on every paint.
 */
#include "platform/win32/ui/customer_bar.h"

#include <string>
#include <utility>

#include "core/base/version.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/resource_names.h"
#include "platform/win32/ui/rr_button.h"

namespace qs {

namespace {

constexpr int BAR_PROGRAM_ICON_ID = 1001;
constexpr COLORREF CAPTION_TEXT = RGB(0, 0, 0);
constexpr COLORREF VERSION_TEXT = RGB(64, 64, 64);
constexpr COLORREF BUTTON_HOT_TEXT = RGB(255, 0, 0);
constexpr int BUTTON_CORNER_RADIUS = 8;
constexpr int BUTTON_ICON_SIZE = 16;
constexpr int BUTTON_ICON_MARGIN = 5;
constexpr int BUTTON_TEXT_MARGIN = 16;


// Maps a button icon to its resource name, some through ResourceNumber and the others as names;
// kNone gives null, so SetButtonIcon gives the button no image.
const char* IconResource(BarIcon icon) {
  switch (icon) {
    case BarIcon::kSwitchView: return ResourceNumber(ICON_SWITCH_VIEW);
    case BarIcon::kViewerPosition: return ICON_EYE;
    case BarIcon::kLock: return ICON_HAND_LOCK;
    case BarIcon::kUnlock: return ICON_HAND_UNLOCK;
    case BarIcon::kHalt: return ResourceNumber(ICON_HALT);
    case BarIcon::kResume: return ResourceNumber(ICON_RESUME);
    case BarIcon::kQuit: return ICON_CANCEL;
    case BarIcon::kNone: break;
  }
  return nullptr;
}

// Screen size in pixels from the whole-screen DC, which Open keeps as the reference for later
// display changes.
ScreenSize CurrentScreenSize() {
  WindowDC screen(nullptr);
  return {GetDeviceCaps(screen.get(), HORZRES), GetDeviceCaps(screen.get(), VERTRES)};
}

}  // namespace

CustomerBar::CustomerBar(CustomerCommands& commands, const LocalizedTexts& texts,
                         CustomerBarOptions options)
    : commands_(commands), texts_(texts), options_(std::move(options)) {}

// The body runs before any member is destroyed, so the locked indicator goes first.
CustomerBar::~CustomerBar() { indicator_.reset(); }

bool CustomerBar::Open() {
  // Recorded before the window exists, so WM_DISPLAYCHANGE can compare the new size with the size
  // the bar started with.
  screen_at_start_ = CurrentScreenSize();
  DialogTemplate bar(L"", {0, 0, CUSTOMER_BAR_WIDTH, CUSTOMER_BAR_HEIGHT},
                     WS_POPUP | WS_BORDER | WS_CLIPCHILDREN,
                     WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_ACCEPTFILES);
  bar.Add(DialogControl::kStatic, BAR_PROGRAM_ICON_ID, L"", {12, 3, 24, 24}, SS_ICON);
  for (const BarLabel& label : CUSTOMER_BAR_LABELS) {
    // The session number's label reaches under the first button: its text starts at the left.
    const DWORD align = label.kind == BarLabelKind::kSession ? SS_LEFT | SS_CENTERIMAGE
                                                             : SS_LEFTNOWORDWRAP;
    bar.Add(DialogControl::kStatic, label.id, L"",
            {static_cast<short>(label.rect.x), static_cast<short>(label.rect.y),
             static_cast<short>(label.rect.width), static_cast<short>(label.rect.height)},
            align | SS_NOPREFIX);
  }
  if (!CreateModeless(bar, nullptr)) return false;
  // SW_SHOWNOACTIVATE shows the bar without taking the focus from the customer's foreground
  // window.
  ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
  return true;
}

bool CustomerBar::OnInit() {
  SetWindowTextA(hwnd(), options_.caption.c_str());
  back_brush_.Reset(CreateSolidBrush(options_.back_colour));
  caption_font_ = MakeArialFont(10, true);
  version_font_ = MakeArialFont(8, false);
  // The status fonts come in both weights because each status line picks bold or regular for its
  // state.
  status_bold_font_ = MakeArialFont(9, true);
  status_regular_font_ = MakeArialFont(9, false);
  session_font_ = MakeArialFont(20, true);
  button_font_ = MakeArialFont(9, true);

  if (HICON icon = LoadProgramIcon(ICON_MAIN, 32)) {
    SendMessageW(Item(BAR_PROGRAM_ICON_ID), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  }
  const std::string version = "Version " + std::string(PROGRAM_VERSION);
  SetDlgItemTextA(hwnd(), BAR_LABEL_CAPTION, options_.caption.c_str());
  SetDlgItemTextA(hwnd(), BAR_LABEL_VERSION, version.c_str());
  SetDlgItemTextA(hwnd(), BAR_LABEL_SESSION, std::to_string(options_.session_id).c_str());
  SetDlgItemTextA(hwnd(), BAR_LABEL_TRANSMISSION, "Inactive");
  SetDlgItemTextA(hwnd(), BAR_LABEL_CONTROL, "No control");
  auto set_font = [this](int id, const GdiFont& font) {
    SendMessageW(Item(id), WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  };
  set_font(BAR_LABEL_CAPTION, caption_font_);
  set_font(BAR_LABEL_VERSION, version_font_);
  set_font(BAR_LABEL_SESSION, session_font_);
  MakeButtons();
  // Without F11 (another program owns it) the Lock button remains; nothing is shown.
  lock_key_.Register(hwnd());
  // Joining makes the system send WM_DRAWCLIPBOARD at once, which HandleMessage routes to the
  // viewer and on to ClipboardChanged.
  clipboard_viewer_.Join(hwnd());

  RECT window;
  GetWindowRect(hwnd(), &window);
  // Placement comes from the primary screen width and the bar's own outer size; SWP_NOSIZE keeps
  // that size and HWND_TOPMOST reasserts the topmost order.
  const WindowPlacement place = CustomerBarPlacement(
      GetSystemMetrics(SM_CXSCREEN), window.right - window.left, window.bottom - window.top);
  SetWindowPos(hwnd(), HWND_TOPMOST, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  // Not halted with control enabled, the same state as the member initializer, replacing the
  // placeholder status texts set above.
  UpdateCustomerStatus(false, true);
  return false;  // no button takes the focus: the bar must not steal it
}

void CustomerBar::MakeButtons() {
  for (const BarButton& button : CUSTOMER_BAR_BUTTONS) {
    // Text 0 means an icon-only button, and the empty text makes SetButtonIcon centre the icon.
    const std::string text = button.text != 0 ? texts_.TextB(button.text) : std::string();
    HWND control = CreateRRButton(hwnd(), button.id, text.c_str(), button.rect.x, button.rect.y,
                                  button.rect.width, button.rect.height,
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, TRUE, FALSE);
    // A button that cannot be made is skipped and the rest are still made.
    if (control == nullptr) continue;
    StyleRoleButton(control, button_font_.get(), options_.back_colour, BUTTON_HOT_TEXT,
                    BUTTON_CORNER_RADIUS);
    SetButtonIcon(button.id, button.icon);
    // BarButtonEnabled decides per button id from allow_switch and control_forbidden.
    EnableWindow(control, BarButtonEnabled(button.id, options_.allow_switch,
                                           options_.control_forbidden));
  }
}

void CustomerBar::SetButtonIcon(int id, BarIcon icon) {
  HWND control = Item(id);
  if (control == nullptr) return;
  const char* resource = IconResource(icon);
  HICON image = resource != nullptr ? LoadProgramIcon(resource, BUTTON_ICON_SIZE) : nullptr;
  SendMessageW(control, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(image));
  // Placement depends on the button's current text: with both an icon and text the icon sits left
  // with a 5-pixel margin and the text starts 16 pixels in; otherwise the icon is centred with no
  // text margin.
  const bool has_text = GetWindowTextLengthW(control) > 0;
  if (image != nullptr && has_text) {
    SendMessageW(control, RRB_SET_IMAGE_PLACEMENT, static_cast<WPARAM>(RRB_MIDDLE_LEFT), 0);
    SendMessageW(control, RRB_SET_IMAGE_MARGIN_LEFT, BUTTON_ICON_MARGIN, 0);
    SendMessageW(control, RRB_SET_TEXT_MARGIN_LEFT, BUTTON_TEXT_MARGIN, 0);
  } else {
    SendMessageW(control, RRB_SET_IMAGE_PLACEMENT, static_cast<WPARAM>(RRB_CENTRE), 0);
    SendMessageW(control, RRB_SET_TEXT_MARGIN_LEFT, 0, 0);
  }
}

void CustomerBar::UpdateCustomerStatus(bool halted, bool control_enabled) {
  // With no window there is nothing to update, and status_ keeps its previous state.
  if (hwnd() == nullptr) return;
  // The status takes whether the screen is transmitted, so halted is inverted here.
  status_ = ChooseCustomerBarStatus(!halted, control_enabled);
  auto show_line = [this](int id, const BarStatusLine& line) {
    SetDlgItemTextA(hwnd(), id, texts_.TextB(line.text).c_str());
    const HFONT font = line.bold ? status_bold_font_.get() : status_regular_font_.get();
    SendMessageW(Item(id), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  };
  show_line(BAR_LABEL_TRANSMISSION, status_.transmission);
  show_line(BAR_LABEL_CONTROL, status_.control);
  // The Lock text is set before SetButtonIcon reads its length to choose the icon placement.
  SetDlgItemTextA(hwnd(), BAR_BUTTON_LOCK, texts_.TextB(status_.lock_text).c_str());
  SetButtonIcon(BAR_BUTTON_LOCK, status_.lock_icon);
  SetButtonIcon(BAR_BUTTON_HALT, status_.halt_icon);
  // Erasing and repainting all children makes every label ask WM_CTLCOLORSTATIC again, which picks
  // up the new colours through LabelColour.
  RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Text colour of a static label by control id, used in WM_CTLCOLORSTATIC; any other id, the
// caption included, gets black.
COLORREF CustomerBar::LabelColour(int id) const {
  switch (id) {
    case BAR_LABEL_TRANSMISSION: return status_.transmission.colour;
    case BAR_LABEL_CONTROL: return status_.control.colour;
    case BAR_LABEL_SESSION: return BAR_SESSION_GREEN;
    case BAR_LABEL_VERSION: return VERSION_TEXT;
    default: return CAPTION_TEXT;
  }
}

void CustomerBar::ShowInputLockedIndicator() {
  // One indicator at a time: a call while one is shown, or before the bar exists, does nothing.
  if (indicator_ || hwnd() == nullptr) return;
  auto indicator = std::make_unique<LockedIndicator>(options_.indicator_target);
  // Kept only when Show succeeds, so a failed show leaves indicator_ null and a later call tries
  // again.
  if (indicator->Show(hwnd())) indicator_ = std::move(indicator);
}

void CustomerBar::RemoveInputLockedIndicator() { indicator_.reset(); }

HWND CustomerBar::indicator() const { return indicator_ ? indicator_->hwnd() : nullptr; }

bool CustomerBar::PumpMessages(std::chrono::milliseconds wait) {
  return PumpRoleWindow(hwnd(), wait, PumpKeys::kDialogNavigation);
}

// Toggles the view indicator: an open one is closed; otherwise one opens only when a picture
// source exists, and is dropped again if it cannot open.
void CustomerBar::ToggleViewIndicator() {
  if (view_indicator() != nullptr) {
    view_indicator_.reset();
    return;
  }
  if (!options_.view_sources.picture) return;
  view_indicator_ = std::make_unique<ViewIndicator>(options_.view_sources);
  if (!view_indicator_->Open(hwnd(), texts_.TextB(TEXT_VIEWER_SCROLL_POSITION))) {
    view_indicator_.reset();
  }
}

void CustomerBar::OnCommand(int id, int /*notification*/, HWND /*control*/) {
  switch (id) {
    case BAR_BUTTON_SWITCH_VIEW:
      commands_.SwitchView();
      break;
    case BAR_BUTTON_VIEWER_POSITION:
      ToggleViewIndicator();
      // The hook runs after every click, whether the indicator opened or closed.
      if (options_.viewer_position) options_.viewer_position();
      break;
    case BAR_BUTTON_LOCK:
      commands_.ToggleControl();
      break;
    case BAR_BUTTON_HALT:
      commands_.ToggleHalt();
      break;
    case BAR_BUTTON_QUIT:
      // Closed once the button has finished with its click: it goes with the bar.
      commands_.Quit();
      // WM_CLOSE below also drops the indicator and ends the dialog with 0.
      PostMessageW(hwnd(), WM_CLOSE, 0, 0);
      break;
    default:
      break;  // Enter and Escape do not end the session
  }
}

// Hands the bar's screen rectangle to the placed hook, or null when hiding, when the bar is
// invisible or when GetWindowRect fails.
void CustomerBar::ReportPlace(bool hiding) {
  if (!options_.placed) return;
  RECT place;
  if (hiding || !IsWindowVisible(hwnd()) || !GetWindowRect(hwnd(), &place)) {
    options_.placed(nullptr);
  } else {
    options_.placed(&place);
  }
}

INT_PTR CustomerBar::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Clipboard chain messages are answered here in full and never reach the switch below.
  if (clipboard_viewer_.Handle(message, wparam, lparam,
                               [this] { commands_.ClipboardChanged(); })) {
    return TRUE;
  }
  switch (message) {
    case WM_CTLCOLORDLG:
      // The dialog's background is painted with the back colour brush.
      return reinterpret_cast<INT_PTR>(back_brush_.get());
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, LabelColour(GetDlgCtrlID(reinterpret_cast<HWND>(lparam))));
      // Transparent text over the same brush lets the labels blend into the bar.
      SetBkMode(dc, TRANSPARENT);
      SetBkColor(dc, options_.back_colour);
      return reinterpret_cast<INT_PTR>(back_brush_.get());
    }
    case WM_HOTKEY:
      // Only the registered lock key acts, and it goes through WM_COMMAND so F11 does exactly what
      // the Lock button does; any other hot key is swallowed.
      if (lock_key_.registered() && wparam == lock_key_.id()) {
        SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(BAR_BUTTON_LOCK, 0), 0);
      }
      return TRUE;
    case WM_DISPLAYCHANGE:
      // lparam holds the new width in its low word and height in its high word, so 1920 x 1080
      // gives {1920, 1080}, passed with the starting size.
      commands_.DisplayChanged({LOWORD(lparam), HIWORD(lparam)}, screen_at_start_);
      return TRUE;
    case WM_DROPFILES: {
      const std::vector<std::string> paths = TakeDroppedFiles(reinterpret_cast<HDROP>(wparam));
      // The paths are taken from the drop handle whether or not the hook is set.
      if (options_.files_dropped) options_.files_dropped(paths);
      return TRUE;
    }
    case WM_WINDOWPOSCHANGED:
    case WM_SHOWWINDOW:
      // Hiding is reported only for WM_SHOWWINDOW with wparam FALSE; moves and showing read the
      // rectangle again, and FALSE lets default handling go on.
      ReportPlace(message == WM_SHOWWINDOW && wparam == FALSE);
      return FALSE;
    case WM_DESTROY:
      // Released while the window still exists, as the lock key and the viewer chain need.
      lock_key_.Release();
      clipboard_viewer_.Leave();
      if (options_.placed) options_.placed(nullptr);
      return FALSE;
    case WM_CLOSE:
      // Any close request ends the session through Quit, drops the indicator and ends the dialog
      // with 0; TRUE stops default handling.
      commands_.Quit();
      indicator_.reset();
      Close(0);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace qs
