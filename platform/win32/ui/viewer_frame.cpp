/*
 * Hosts the remote picture in a modeless frame: a child viewer fills the client area under a panel
 * of role buttons, a status strip and a collapse toggle. The constructor wires the viewer's
 * callbacks to the frame, the remote screen and the support commands. Open creates the frame, and
 * OnInit builds the icons, fonts, viewer and panel, then centres and lays out. Resizing,
 * maximise/restore and the full-screen button go through LayOut, the viewer's sizing limits and
 * SetFullScreen. The cross-thread entry points post lambdas through Caller(). Data arrival and a
 * silence timer drive liveness_, whose notices land in the status strip.
 */
#include "platform/win32/ui/viewer_frame.h"

#include <algorithm>
#include <utility>

#include "core/ui/role_window_layout.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/resource_names.h"
#include "platform/win32/ui/rr_button.h"

namespace qs {

namespace {

// The panel, in pixels at 96 DPI: a row of buttons with the status line under it.
constexpr int PANEL_MARGIN = 6;
constexpr int PANEL_BUTTON_HEIGHT = 26;
constexpr int PANEL_BUTTON_WIDTH = 74;
constexpr int PANEL_BUTTON_GAP = 6;
constexpr int PANEL_STATUS_HEIGHT = 18;
// That is 6 + 26 + 4 + 18 + 4 = 58 pixels at 96 DPI, or 87 at 144 DPI.
constexpr int PANEL_HEIGHT = PANEL_MARGIN + PANEL_BUTTON_HEIGHT + 4 + PANEL_STATUS_HEIGHT + 4;
constexpr int PANEL_CORNER_RADIUS = 8;
// The narrow button at the panel's right edge, and the strip the collapsed panel leaves.
constexpr int PANEL_TOGGLE_WIDTH = 14;
constexpr int PANEL_COLLAPSED_HEIGHT = 14;

constexpr COLORREF PANEL_COLOUR = RGB(226, 231, 238);
constexpr COLORREF PANEL_EDGE = RGB(170, 178, 190);
constexpr COLORREF BUTTON_FACE = RGB(248, 249, 251);
constexpr COLORREF BUTTON_LATCHED_FACE = RGB(170, 196, 236);
constexpr COLORREF BUTTON_HOT_TEXT = RGB(0, 70, 170);
constexpr COLORREF STATUS_TEXT = RGB(30, 40, 60);
constexpr COLORREF ATTENTION_TEXT = RGB(200, 0, 0);

int ScreenDpi() {
  // The screen's DC is queried on every call, so Scaled always follows the current DPI.
  WindowDC screen(nullptr);
  return GetDeviceCaps(screen.get(), LOGPIXELSY);
}

int Scaled(int pixels_at_96dpi) {
  // MulDiv rounds to nearest: a 74-pixel button at 120 DPI gives 8880 / 96 = 92.5, which becomes
  // 93.
  return MulDiv(pixels_at_96dpi, ScreenDpi(), 96);
}

ScreenSize SizeOf(const RECT& rect) {
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

ViewerFrame::ViewerFrame(RemoteScreen& screen, SupportCommands& commands,
                         const LocalizedTexts& texts, ViewerFrameOptions options)
    : screen_(screen),
      commands_(commands),
      texts_(texts),
      options_(std::move(options)),
      viewer_(screen.image(),
              {.frame_extra = [this] { return FrameExtra(); },
               .place_frame = [this](const WindowPlacement& place) { PlaceFrame(place); },
               .view_changed = [this] { screen_.SendViewRect(); },
               .ready = [this] { commands_.ViewerPainted(); },
               .cursor =
                   [this] { return options_.remote_cursor ? options_.remote_cursor() : HCURSOR{}; },
               .input = [this](const InputEvent& event) { return commands_.SendInput(event); },
               .clipboard_changed = [this] { commands_.ClipboardChanged(); }}) {}

ViewerFrame::~ViewerFrame() = default;

bool ViewerFrame::Open() {
  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                           WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
  DialogTemplate frame(L"", {0, 0, VIEWER_FRAME_WIDTH, VIEWER_FRAME_HEIGHT}, kStyle,
                       WS_EX_ACCEPTFILES | WS_EX_APPWINDOW);
  // The template holds only the status strip; the viewer and the panel buttons are created in
  // OnInit.
  frame.Add(DialogControl::kStatic, VIEWER_STATUS_STRIP_ID, L"", {0, 0, 10, 10},
            SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_NOPREFIX);
  if (!CreateModeless(frame, nullptr)) return false;
  // Hidden, minimised, shown and restored: the way to the front above other programs.
  ShowWindow(hwnd(), SW_HIDE);
  ShowWindow(hwnd(), SW_MINIMIZE);
  ShowWindow(hwnd(), SW_SHOW);
  ShowWindow(hwnd(), SW_RESTORE);
  return true;
}

bool ViewerFrame::OnInit() {
  SetWindowTextA(hwnd(), options_.caption.c_str());
  if (HICON big = LoadProgramIcon(ICON_MAIN, GetSystemMetrics(SM_CXICON))) {
    SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  }
  if (HICON small = LoadProgramIcon(ICON_MAIN, GetSystemMetrics(SM_CXSMICON))) {
    SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  }
  // The brush and fonts are kept in members so they outlive the controls that draw with them.
  panel_brush_ = GdiBrush(CreateSolidBrush(PANEL_COLOUR));
  status_font_ = MakeArialFont(9, false);
  button_font_ = MakeArialFont(9, true);
  SendMessageW(Item(VIEWER_STATUS_STRIP_ID), WM_SETFONT,
               reinterpret_cast<WPARAM>(status_font_.get()), FALSE);
  // The viewer must exist before LayOut, which moves viewer_.hwnd().
  viewer_.Create(hwnd());
  MakePanel();

  RECT window;
  GetWindowRect(hwnd(), &window);
  const WindowPlacement place =
      CentredPlacement(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                       window.right - window.left, window.bottom - window.top);
  SetWindowPos(hwnd(), nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  LayOut();
  // A session starts zoomed; the status line starts with the active-link text.
  viewer_.SetScaled(true);
  SetLatched(PANEL_ZOOM, true);
  // During playback this button means "slower", so it is never latched there.
  SetLatched(PANEL_HICOL_OR_SLOWER, !commands_.playing_back() && commands_.hi_color());
  if (commands_.playing_back()) ShowPauseButton();
  // The frame is already on its own thread here, so SetStatus is called directly instead of
  // posting through ShowStatus.
  SetStatus(texts_.TextB(TEXT_CONNECTION_ACTIVE), false);
  UpdateFullScreenOffer();
  SetFocus(viewer_.hwnd());
  return false;  // the picture has the focus
}

void ViewerFrame::MakePanel() {
  int x = Scaled(PANEL_MARGIN);
  for (const ViewerPanelButton& button : ViewerPanelButtons(commands_.playing_back())) {
    const std::string text =
        button.text != 0 ? texts_.TextB(button.text) : std::string(button.literal);
    HWND control = CreateRRButton(hwnd(), button.id, text.c_str(), x, Scaled(PANEL_MARGIN),
                                  Scaled(PANEL_BUTTON_WIDTH), Scaled(PANEL_BUTTON_HEIGHT),
                                  WS_CHILD | WS_VISIBLE, 0, FALSE, FALSE);
    // x advances even when a button fails to be created, so later buttons keep their places: the
    // second button starts at 6 + 80 = 86 at 96 DPI.
    x += Scaled(PANEL_BUTTON_WIDTH + PANEL_BUTTON_GAP);
    if (control == nullptr) continue;
    StyleRoleButton(control, button_font_.get(), BUTTON_FACE, BUTTON_HOT_TEXT, PANEL_CORNER_RADIUS);
    // Buttons that cannot take the focus leave the keys with the viewer.
    SendMessageW(control, RRB_SET_FOCUSABLE, 0, 0);
    if (button.id == PANEL_FILE) EnableWindow(control, options_.open_file_transfer != nullptr);
  }
  // The toggle is created at 0,0; LayOut moves it to the right edge.
  if (HWND toggle =
          CreateRRButton(hwnd(), VIEWER_PANEL_TOGGLE_ID, "-", 0, 0, Scaled(PANEL_TOGGLE_WIDTH),
                         Scaled(PANEL_BUTTON_HEIGHT), WS_CHILD | WS_VISIBLE, 0, FALSE, FALSE)) {
    StyleRoleButton(toggle, button_font_.get(), BUTTON_FACE, BUTTON_HOT_TEXT, 4);
    SendMessageW(toggle, RRB_SET_FOCUSABLE, 0, 0);
  }
}

int ViewerFrame::PanelHeight() const {
  return Scaled(panel_collapsed_ ? PANEL_COLLAPSED_HEIGHT : PANEL_HEIGHT);
}

void ViewerFrame::SetPanelCollapsed(bool collapsed) {
  panel_collapsed_ = collapsed;
  // This hides the same id list MakePanel created, as long as playing_back() has not changed
  // since. The toggle stays visible and shows what a click will do.
  for (const ViewerPanelButton& button : ViewerPanelButtons(commands_.playing_back())) {
    ShowWindow(Item(button.id), collapsed ? SW_HIDE : SW_SHOW);
  }
  ShowWindow(Item(VIEWER_STATUS_STRIP_ID), collapsed ? SW_HIDE : SW_SHOW);
  SetDlgItemTextA(hwnd(), VIEWER_PANEL_TOGGLE_ID, collapsed ? "+" : "-");
  LayOut();
}

void ViewerFrame::LayOut() {
  RECT client;
  GetClientRect(hwnd(), &client);
  const int panel = PanelHeight();
  // The strip sits under the button row, at 36 pixels at 96 DPI, whether or not the panel is
  // collapsed.
  const int status_top = Scaled(PANEL_MARGIN + PANEL_BUTTON_HEIGHT + 4);
  MoveWindow(Item(VIEWER_STATUS_STRIP_ID), Scaled(PANEL_MARGIN) + 2, status_top,
             std::max(0, static_cast<int>(client.right) - 2 * Scaled(PANEL_MARGIN)),
             Scaled(PANEL_STATUS_HEIGHT), TRUE);
  const int toggle_height =
      Scaled(panel_collapsed_ ? PANEL_COLLAPSED_HEIGHT - 2 : PANEL_BUTTON_HEIGHT);
  MoveWindow(Item(VIEWER_PANEL_TOGGLE_ID),
             std::max(0, static_cast<int>(client.right) - Scaled(PANEL_TOGGLE_WIDTH + 2)),
             panel_collapsed_ ? 0 : Scaled(PANEL_MARGIN), Scaled(PANEL_TOGGLE_WIDTH), toggle_height,
             TRUE);
  // The system owns the region once it is set, and a new one is made each time because the
  // toggle's height changes when the panel collapses.
  SetWindowRgn(Item(VIEWER_PANEL_TOGGLE_ID),
               CreateRoundRectRgn(0, 0, Scaled(PANEL_TOGGLE_WIDTH) + 1, toggle_height + 1, 4, 4),
               TRUE);
  MoveWindow(viewer_.hwnd(), 0, panel, client.right,
             std::max(0, static_cast<int>(client.bottom) - panel), TRUE);
  const RECT strip{0, 0, client.right, panel};
  // Erasing the strip makes WM_ERASEBKGND repaint the panel at its new height.
  InvalidateRect(hwnd(), &strip, TRUE);
}

ScreenSize ViewerFrame::FrameExtra() const {
  RECT window;
  RECT viewer;
  GetWindowRect(hwnd(), &window);
  GetWindowRect(viewer_.hwnd(), &viewer);
  const ScreenSize outer = SizeOf(window);
  const ScreenSize inner = SizeOf(viewer);
  // The difference covers the caption, borders and panel, which lets the viewer turn a picture
  // size into a frame size.
  return {outer.width - inner.width, outer.height - inner.height};
}

void ViewerFrame::PlaceFrame(const WindowPlacement& place) {
  // While full screen, the viewer's placement requests are ignored so the screen stays covered,
  // but the full-screen offer is still rechecked.
  if (!full_screen_) {
    SetWindowPos(hwnd(), HWND_TOP, place.x, place.y, place.width, place.height, 0);
    SetForegroundWindow(hwnd());
  }
  UpdateFullScreenOffer();
}

INT_PTR ViewerFrame::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      // The panel only: the viewer covers the rest.
      HDC dc = reinterpret_cast<HDC>(wparam);
      RECT panel;
      GetClientRect(hwnd(), &panel);
      panel.bottom = PanelHeight();
      FillRect(dc, &panel, panel_brush_.get());
      GdiBrush edge(CreateSolidBrush(PANEL_EDGE));
      RECT line{panel.left, panel.bottom - 1, panel.right, panel.bottom};
      FillRect(dc, &line, edge.get());
      // A dialog procedure returns a message's result through DWLP_MSGRESULT, so nonzero here
      // reports the background as erased.
      SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, 1);
      return TRUE;
    }
    case WM_SIZE:
      LayOut();
      return TRUE;
    case WM_SIZING: {
      auto* proposed = reinterpret_cast<RECT*>(lparam);
      // The viewer clips the proposed rectangle for the edge being dragged, and the result is
      // written back into the same RECT.
      const ScreenRect limited = viewer_.view().LimitSizing(
          static_cast<SizingEdge>(wparam),
          {proposed->left, proposed->top, proposed->right, proposed->bottom}, FrameExtra());
      *proposed = {limited.left, limited.top, limited.right, limited.bottom};
      SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_SYSCOMMAND: {
      // The low four bits of a system command are used by the system, so they are masked off
      // before comparing.
      const UINT command = static_cast<UINT>(wparam & 0xFFF0);
      // Maximise becomes this frame's own full screen, and Restore is taken over only while full
      // screen; everything else goes to default handling.
      if (command == SC_MAXIMIZE || (command == SC_RESTORE && full_screen_)) {
        SetFullScreen(command == SC_MAXIMIZE);
        SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_TIMER:
      if (wparam != VIEWER_SILENCE_TIMER) return FALSE;
      OnSilenceTimer();
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      // The status strip is the template's only static, and it turns red while the current status
      // asks for attention.
      SetTextColor(dc, status_attention_ ? ATTENTION_TEXT : STATUS_TEXT);
      SetBkColor(dc, PANEL_COLOUR);
      return reinterpret_cast<INT_PTR>(panel_brush_.get());
    }
    case WM_CTLCOLORBTN:
      return reinterpret_cast<INT_PTR>(panel_brush_.get());
    case WM_DROPFILES: {
      const std::vector<std::string> paths = TakeDroppedFiles(reinterpret_cast<HDROP>(wparam));
      // Without a files_dropped callback, the dropped paths are read and discarded.
      if (options_.files_dropped) options_.files_dropped(paths);
      return TRUE;
    }
    case WM_DESTROY:
      KillTimer(hwnd(), VIEWER_SILENCE_TIMER);
      return FALSE;
    default:
      return FALSE;
  }
}

void ViewerFrame::OnCommand(int id, int /*notification*/, HWND /*control*/) {
  const bool playback = commands_.playing_back();
  switch (id) {
    case PANEL_SWITCH_OR_PAUSE:
      if (playback) {
        // The button says what it does next and looks pressed while the playback waits.
        commands_.TogglePause();
        ShowPauseButton();
      } else {
        commands_.SwitchView();
      }
      break;
    case PANEL_ZOOM:
      // ToggleZoom returns the new state, and the zoom affects whether full screen is offered.
      SetLatched(PANEL_ZOOM, viewer_.ToggleZoom());
      UpdateFullScreenOffer();
      break;
    case PANEL_HICOL_OR_SLOWER: {
      const bool on = commands_.HiColor();
      if (!playback) SetLatched(PANEL_HICOL_OR_SLOWER, on);
      break;
    }
    case PANEL_FASTER:
      commands_.Faster();
      break;
    case PANEL_FULL_SCREEN:
      SetFullScreen(!full_screen_);
      break;
    case PANEL_FILE:
      if (options_.open_file_transfer) options_.open_file_transfer();
      break;
    case VIEWER_PANEL_TOGGLE_ID:
      SetPanelCollapsed(!panel_collapsed_);
      break;
    case PANEL_QUIT:
    // IDCANCEL comes from Escape and the close box, so both close the frame the way Quit does.
    case IDCANCEL:
      Close(IDCANCEL);
      break;
    default:
      break;
  }
  // Focus goes back to the picture after every command, so the keys keep reaching the remote side.
  SetFocus(viewer_.hwnd());
}

bool ViewerFrame::latched(int button_id) const {
  return std::find(latched_.begin(), latched_.end(), button_id) != latched_.end();
}

void ViewerFrame::SetLatched(int button_id, bool on) {
  // Erasing first keeps each id at most once in latched_.
  std::erase(latched_, button_id);
  if (on) latched_.push_back(button_id);
  if (HWND button = Item(button_id)) {
    SendMessageW(button, RRB_SET_FACE_COLOUR, on ? BUTTON_LATCHED_FACE : BUTTON_FACE, 1);
  }
}

void ViewerFrame::ShowPauseButton() {
  const bool paused = commands_.playback_paused();
  SetDlgItemTextA(hwnd(), PANEL_SWITCH_OR_PAUSE, paused ? "Play" : "Pause");
  SetLatched(PANEL_SWITCH_OR_PAUSE, paused);
}

void ViewerFrame::UpdateFullScreenOffer() {
  const ScreenSize desktop{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // Full screen is offered before the remote size is known, that is while the width is still 0, or
  // when the view says the desktop suits it. Leaving full screen comes first when the offer is
  // withdrawn.
  const bool offered =
      viewer_.view().remote_width() <= 0 || viewer_.view().FullScreenOffered(desktop);
  if (!offered && full_screen_) SetFullScreen(false);
  const LONG style = GetWindowLongW(hwnd(), GWL_STYLE);
  const LONG wanted = offered ? (style | WS_MAXIMIZEBOX) : (style & ~WS_MAXIMIZEBOX);
  if (wanted != style) {
    SetWindowLongW(hwnd(), GWL_STYLE, wanted);
    // A style change shows only after SWP_FRAMECHANGED, and the style is written only when the
    // maximise box actually changes.
    SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  EnableWindow(Item(PANEL_FULL_SCREEN), offered);
}

void ViewerFrame::SetFullScreen(bool on) {
  if (on == full_screen_) return;
  constexpr LONG kFrame = WS_CAPTION | WS_THICKFRAME;
  const LONG style = GetWindowLongW(hwnd(), GWL_STYLE);
  if (on) {
    // The framed rectangle is saved before the frame is removed, and it is restored exactly on the
    // way back.
    GetWindowRect(hwnd(), &restored_place_);
    SetWindowLongW(hwnd(), GWL_STYLE, style & ~kFrame);
    // SM_CXSCREEN and SM_CYSCREEN give the primary monitor's size, so full screen covers that
    // monitor.
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN), SWP_FRAMECHANGED);
  } else {
    SetWindowLongW(hwnd(), GWL_STYLE, style | kFrame);
    const ScreenSize size = SizeOf(restored_place_);
    SetWindowPos(hwnd(), HWND_NOTOPMOST, restored_place_.left, restored_place_.top, size.width,
                 size.height, SWP_FRAMECHANGED);
  }
  full_screen_ = on;
  SetLatched(PANEL_FULL_SCREEN, on);
  // The viewport size has changed, so the scroll position starts over.
  viewer_.ResetScroll();
}

LinkLiveness::Clock::time_point ViewerFrame::Now() const {
  // When options_.clock is set, it replaces Clock::now for every liveness decision and timer
  // delay.
  return options_.clock ? options_.clock() : LinkLiveness::Clock::now();
}

void ViewerFrame::ShowNotice(std::optional<LinkNotice> notice) {
  // When there is no notice, the status strip keeps its text.
  if (notice) SetStatus(texts_.TextB(notice->text), notice->attention);
}

void ViewerFrame::OnDataArrived() {
  ShowNotice(liveness_.DataArrived(Now(), commands_.halted()));
  ArmSilenceTimer();
}

void ViewerFrame::OnSilenceTimer() {
  ShowNotice(liveness_.Tick(Now(), commands_.halted()));
  ArmSilenceTimer();
}

void ViewerFrame::ArmSilenceTimer() {
  const auto due = liveness_.silence_due();
  if (!due) {
    KillTimer(hwnd(), VIEWER_SILENCE_TIMER);
    return;
  }
  // The delay is the time left plus 1 ms, clamped from USER_TIMER_MINIMUM up to the timeout plus
  // 1. For example, 2500.3 ms left truncates to 2500 and arms 2501; a time already past arms the
  // minimum. Setting the same id replaces the earlier timer.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Now());
  SetTimer(hwnd(), VIEWER_SILENCE_TIMER,
           static_cast<UINT>(std::clamp<int64_t>(left.count() + 1, USER_TIMER_MINIMUM,
                                                 LINK_SILENCE_TIMEOUT.count() + 1)),
           nullptr);
}

void ViewerFrame::DataArrived() {
  // The cross-thread entry points do no window work themselves; each posts a lambda through
  // Caller() with its arguments copied in.
  Caller().Post([this] { OnDataArrived(); });
}

void ViewerFrame::PointerMoved(int16_t x, int16_t y) {
  Caller().Post([this, x, y] { viewer_.PointerMoved(x, y); });
}

void ViewerFrame::TileShown(const TileRect& rect) {
  Caller().Post([this, rect] { viewer_.TileShown(rect); });
}

void ViewerFrame::FormatChanged(int width, int height) {
  Caller().Post([this, width, height] { viewer_.FormatChanged(width, height); });
}

void ViewerFrame::ShowStatus(std::string_view text, bool attention) {
  // The text is copied into a std::string because the caller's view may not outlive the post.
  Caller().Post([this, line = std::string(text), attention] { SetStatus(line, attention); });
}

void ViewerFrame::SetStatus(const std::string& text, bool attention) {
  // The flag is stored before the repaint, because WM_CTLCOLORSTATIC reads it while the strip
  // redraws.
  status_attention_ = attention;
  SetWindowTextA(Item(VIEWER_STATUS_STRIP_ID), text.c_str());
  InvalidateRect(Item(VIEWER_STATUS_STRIP_ID), nullptr, TRUE);
}

void ViewerFrame::PlaybackEnded() {
  // The status line keeps what the playback showed last: "Playback finished", or the damaged
  // entry it stopped at. Pausing and the speed no longer do anything.
  SetLatched(PANEL_SWITCH_OR_PAUSE, false);
  // The three playback controls are disabled, but Zoom, Full screen, the panel toggle and Quit
  // keep working.
  for (const int id : {PANEL_SWITCH_OR_PAUSE, PANEL_HICOL_OR_SLOWER, PANEL_FASTER}) {
    EnableWindow(Item(id), FALSE);
  }
}

bool ViewerFrame::PumpMessages(std::chrono::milliseconds wait) {
  // The support user's keys are the customer's, whichever control has the focus.
  return PumpRoleWindow(hwnd(), wait, PumpKeys::kToTarget, viewer_.hwnd());
}

}  // namespace qs
