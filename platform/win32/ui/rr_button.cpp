/*
 * Implements a window class of owner-drawn rounded buttons that also serve as links and static
 * labels. Each window keeps a RoundButtonState behind its window word, made at WM_NCCREATE and
 * freed at WM_NCDESTROY. The procedure first offers each message to HandleConfiguration's private
 * set and get messages, then handles painting, mouse, keyboard and focus. A button moves between
 * normal, hot and pressed: mouse moves and a hover timer drive hot, a left press or the space key
 * drive pressed, and a release inside sends BN_CLICKED to the parent. Painting draws the parent's
 * background, frame, image and text off-screen; the exported C functions register the class and
 * create buttons with preset looks.
 */
#include "platform/win32/ui/rr_button.h"

#include <windowsx.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/ui/round_button_layout.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"

namespace qs {
namespace {

namespace rb = round_button;

using GdiPalette = OwnedHandle<GdiObjectTraits<HPALETTE>>;

// The values matter: RRB_SET_STATIC_LOOK sets the state to the look minus one, so looks 1, 2 and 3
// pin normal, hot and pressed.
enum ButtonState : int { kNormal = 0, kHot = 1, kPressed = 2 };
// kPressedByKey keeps the pressed look through mouse moves until the space key comes up; with
// kPressedByMouse, moving out of the button drops the pressed look until the mouse comes back.
enum PressSource : int { kNotPressed = 0, kPressedByMouse = 1, kPressedByKey = 2 };

// Period of the hover timer; each tick checks whether the cursor has left the rounded region.
constexpr int kHoverTimerMs = 10;
// Icons are loaded at 16 by 16, and setting a normal image resets image width and height to 16 (or
// 0 without an image); bitmaps load at their own size.
constexpr int kLoadedImageSize = 16;
// image_name holds this many characters plus the terminator; snprintf cuts longer names.
constexpr size_t kImageNameLength = 40;
constexpr const char* kSharedControlsModule = "BPBCTRLS.DLL";

// An image of the button: a bitmap or an icon, destroyed with the button unless it was only
// lent (the standard set-image message).
class ButtonImage {
 public:
  ButtonImage() = default;
  ~ButtonImage() { Reset(); }
  ButtonImage(const ButtonImage&) = delete;
  ButtonImage& operator=(const ButtonImage&) = delete;

  // The old handle is destroyed only if it was owned, by the kind it was stored with, before the
  // new one is adopted; called without arguments it simply clears the image.
  void Reset(HANDLE handle = nullptr, UINT kind = IMAGE_BITMAP, bool owned = true) {
    if (handle_ != nullptr && owned_) {
      if (kind_ == IMAGE_ICON) {
        DestroyIcon(static_cast<HICON>(handle_));
      } else {
        DeleteObject(handle_);
      }
    }
    handle_ = handle;
    kind_ = kind;
    owned_ = owned;
  }
  // Gives the handle up without destroying it.
  HANDLE Release() {
    // kind and owned flag are left as they were; only the handle is handed over.
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }

  HANDLE handle() const { return handle_; }
  UINT kind() const { return kind_; }
  bool owned() const { return owned_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
  UINT kind_ = IMAGE_BITMAP;
  bool owned_ = true;
};

// Everything one button knows; its address is the window's only window word. Made at
// WM_NCCREATE, deleted at WM_NCDESTROY, used only on the button's thread.
struct RoundButtonState {
  HWND window = nullptr;
  int control_id = 0;
  HMODULE resource_module = nullptr;
  HWND parent = nullptr;
  GdiBrush face_brush;
  HFONT font = nullptr;  // from WM_SETFONT or own_font; the caller's fonts stay the caller's
  GdiFont own_font;      // a font the control made (the link look)
  GdiRegion hit_region;
  UINT_PTR hover_timer = 0;
  int corner_radius = 5;
  HCURSOR cursor = nullptr;
  bool cursor_shown = false;
  COLORREF face_colour = 0;
  int text_background_mode = TRANSPARENT;
  COLORREF text_background_colour = 0;
  COLORREF text_colour = 0;
  COLORREF pressed_text_colour = 0;
  COLORREF hot_text_colour = 0;
  int embossed = 0;
  int raised_when_idle = 0;
  int focusable = 1;
  int state = kNormal;
  int mouse_down = kNotPressed;
  int checked = 0;
  int static_look = 0;
  ButtonImage normal_image;
  ButtonImage hot_image;
  ButtonImage pressed_image;
  ButtonImage disabled_image;
  rb::Point image_point;
  int image_width = kLoadedImageSize;
  int image_height = kLoadedImageSize;
  int image_placement = RRB_MIDDLE_LEFT;
  int image_fixed = 0;
  rb::Margins image_margins;
  UINT text_format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  rb::Margins text_margins;
  GdiPalette palette;
  COLORREF last_system_face = CLR_INVALID;
  COLORREF last_system_text = CLR_INVALID;
  char image_name[kImageNameLength + 1] = {};
};

// Null before WM_NCCREATE has stored the state and after WM_NCDESTROY has cleared it; the
// procedure then falls back to DefWindowProc.
RoundButtonState* StateOf(HWND window) {
  return reinterpret_cast<RoundButtonState*>(GetWindowLongPtrA(window, 0));
}

// Any non-zero static look, negative too, makes a label: no one-pixel shift when pressed, no focus
// taken on a click and no hot look after release.
bool IsLabel(const RoundButtonState& s) { return s.static_look != 0; }

// ---- colours, brush, palette, region ------------------------------------------------------

bool ScreenUsesPalette() {
  WindowDC screen(nullptr);
  return (GetDeviceCaps(screen.get(), RASTERCAPS) & RC_PALETTE) != 0;
}

void RebuildFaceBrush(RoundButtonState& s) {
  s.face_brush.Reset(CreateSolidBrush(s.face_colour));
  // A screen without a palette needs none, so any earlier palette is dropped.
  if (!ScreenUsesPalette()) {
    s.palette.Reset();
    return;
  }
  // The four colours the button paints: its face, the face 16 darker per channel, and two system
  // colours.
  const COLORREF colours[] = {s.face_colour, rb::AddToChannels(s.face_colour, -0x10),
                              GetSysColor(COLOR_INFOBK), GetSysColor(COLOR_SCROLLBAR)};
  PALETTEENTRY entries[4]{};
  for (int i = 0; i < 4; ++i) {
    entries[i] = {GetRValue(colours[i]), GetGValue(colours[i]), GetBValue(colours[i]), 0};
  }
  // LOGPALETTE declares room for only one entry, so the buffer is sized for the header fields plus
  // all four.
  std::vector<BYTE> buffer(offsetof(LOGPALETTE, palPalEntry) + sizeof entries);
  LOGPALETTE header{0x300, 4, {}};
  // Only the fields before palPalEntry come from `header`; the entries are copied in after them.
  std::memcpy(buffer.data(), &header, offsetof(LOGPALETTE, palPalEntry));
  std::memcpy(buffer.data() + offsetof(LOGPALETTE, palPalEntry), entries, sizeof entries);
  s.palette.Reset(CreatePalette(reinterpret_cast<const LOGPALETTE*>(buffer.data())));
}

// Colours derived from the system's follow a change of the system colours (high contrast).
void FollowSystemColours(RoundButtonState& s) {
  const COLORREF system_face = GetSysColor(COLOR_BTNFACE);
  const COLORREF system_text = GetSysColor(COLOR_BTNTEXT);
  // Runs only when the system face colour changed since the last check; rb::FollowSystemFace maps
  // each colour given the old and the new system face.
  if (system_face != s.last_system_face) {
    // The old value is saved before last_system_face is overwritten, because both mappings need
    // it.
    const COLORREF old_face = s.last_system_face;
    s.face_colour = rb::FollowSystemFace(s.face_colour, old_face, system_face);
    s.text_background_colour =
        rb::FollowSystemFace(s.text_background_colour, old_face, system_face);
    s.last_system_face = system_face;
    // The brush and the palette carry the face colour, so both are rebuilt after it changes.
    RebuildFaceBrush(s);
  }
  if (system_text != s.last_system_text) {
    // The three text colours are mapped the same way against the old and new button-text colour.
    for (COLORREF* colour : {&s.text_colour, &s.hot_text_colour, &s.pressed_text_colour}) {
      *colour = rb::FollowSystemText(*colour, s.last_system_text, system_text);
    }
    s.last_system_text = system_text;
  }
}

void RebuildHitRegion(RoundButtonState& s) {
  RECT client{};
  GetClientRect(s.window, &client);
  // One pixel larger than the client on the right and bottom because regions leave out those
  // edges; it must be rebuilt after every size or radius change.
  s.hit_region.Reset(CreateRoundRectRgn(0, 0, client.right + 1, client.bottom + 1,
                                        s.corner_radius, s.corner_radius));
}

bool Inside(const RoundButtonState& s, POINT point) {
  // False until WM_CREATE has built the region, so mouse input before that is ignored.
  return s.hit_region && PtInRegion(s.hit_region.get(), point.x, point.y);
}

// ---- painting -----------------------------------------------------------------------------

// One rounded rectangle from (offset, offset) to (width - shrink, height - shrink): outlined
// in `pen_colour`, filled with `fill` or hollow.
void RoundedOutline(HDC dc, const RoundButtonState& s, SIZE size, int offset, int shrink,
                    COLORREF pen_colour, HBRUSH fill = nullptr) {
  GdiPen pen(CreatePen(PS_SOLID, 1, pen_colour));
  SelectObjectScope select_pen(dc, pen.get());
  SelectObjectScope select_brush(
      dc, fill != nullptr ? fill : static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
  // Example: an 80 by 24 button with offset 0 and shrink 1 gets the box (0, 0)-(79, 23), and with
  // offset 1 and shrink 0 the box (1, 1)-(80, 24); the raised and sunken looks pair these two for
  // their light and dark edges.
  RoundRect(dc, offset, offset, size.cx - shrink, size.cy - shrink, s.corner_radius,
            s.corner_radius);
}

void NotifyParent(const RoundButtonState& s, UINT notification) {
  if (s.parent != nullptr) {
    // wparam carries the button's window and lparam its control id, so the parent learns which
    // look a given button just drew.
    SendMessageA(s.parent, notification, reinterpret_cast<WPARAM>(s.window), s.control_id);
  }
}

// The three looks: raised (light top-left, shadow bottom-right), sunken (the other way round)
// and flat (the face alone). A focused button that takes the focus shows a ring inside.
void DrawFrame(HDC dc, const RoundButtonState& s, SIZE size) {
  // A button that passes the focus on never shows the ring, even while it holds the focus.
  const bool focused = s.focusable != 0 && GetFocus() == s.window;
  const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF ring = rb::FocusRingColour(s.face_colour);
  HBRUSH face = s.face_brush.get();
  switch (rb::ChooseLook(s.static_look, s.state, s.raised_when_idle != 0)) {
    case rb::Look::kRaised:
      // Light edge on the upper-left box, dark edge on the box one pixel lower right, then the
      // face filled inside both; the sunken look swaps the two edge colours.
      RoundedOutline(dc, s, size, 0, 1, highlight);
      RoundedOutline(dc, s, size, 1, 0, shadow);
      RoundedOutline(dc, s, size, 1, 1, s.face_colour, face);
      if (focused) RoundedOutline(dc, s, size, 2, 2, ring);
      NotifyParent(s, RRB_DRAWN_RAISED);
      break;
    case rb::Look::kSunken:
      RoundedOutline(dc, s, size, 1, 0, highlight);
      RoundedOutline(dc, s, size, 0, 1, shadow);
      RoundedOutline(dc, s, size, 1, 1, s.face_colour, face);
      if (focused) RoundedOutline(dc, s, size, 2, 2, ring);
      NotifyParent(s, RRB_DRAWN_SUNKEN);
      break;
    case rb::Look::kFlat:
      // A label's flat face covers the whole client; a button's leaves the bottom and right pixel
      // to the background.
      RoundedOutline(dc, s, size, 0, IsLabel(s) ? 0 : 1, s.face_colour, face);
      // The flat ring lies on the face's outer edge instead of two pixels in.
      if (focused) RoundedOutline(dc, s, size, 0, 1, ring);
      NotifyParent(s, RRB_DRAWN_FLAT);
      break;
  }
}

const ButtonImage& ImageForState(const RoundButtonState& s, bool enabled) {
  // Pressed falls back to the hot image and hot to the pressed one before the normal image; the
  // disabled image is used only in the normal state.
  auto first = [&s](const ButtonImage& a, const ButtonImage& b) -> const ButtonImage& {
    return a ? a : (b ? b : s.normal_image);
  };
  switch (s.state) {
    case kPressed: return first(s.pressed_image, s.hot_image);
    case kHot: return first(s.hot_image, s.pressed_image);
    default: return !enabled && s.disabled_image ? s.disabled_image : s.normal_image;
  }
}

void DrawImage(HDC dc, const RoundButtonState& s, SIZE size, bool enabled) {
  const ButtonImage& image = ImageForState(s, enabled);
  if (!image) return;
  rb::Point at = rb::PlaceImage(s.image_placement, s.image_point, size.cx, size.cy,
                                s.image_width, s.image_height, s.image_margins);
  // While pressed the image moves one pixel right and down, unless the button is a label or
  // RRB_SET_IMAGE_FIXED holds it in place.
  if (s.state == kPressed && !IsLabel(s) && s.image_fixed == 0) {
    ++at.x;
    ++at.y;
  }
  // A disabled button without an image of its own shows its normal image greyed out.
  const bool grey = !enabled && &image == &s.normal_image;
  if (image.kind() == IMAGE_ICON) {
    HICON icon = static_cast<HICON>(image.handle());
    if (grey) {
      DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, at.x, at.y,
                 s.image_width, s.image_height, DST_ICON | DSS_DISABLED);
    } else {
      DrawIconEx(dc, at.x, at.y, icon, s.image_width, s.image_height, 0, nullptr, DI_NORMAL);
    }
    return;
  }
  HBITMAP bitmap = static_cast<HBITMAP>(image.handle());
  BITMAP info{};
  // A handle that does not read as a bitmap draws nothing.
  if (GetObjectA(bitmap, sizeof info, &info) == 0) return;
  if (grey) {
    DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(bitmap), 0, at.x, at.y,
               info.bmWidth, info.bmHeight, DST_BITMAP | DSS_DISABLED);
    return;
  }
  // Bitmaps are copied at their own size; image_width and image_height size only icons, though
  // they also place bitmaps.
  MemoryDC source(dc);
  SelectObjectScope select_bitmap(source.get(), bitmap);
  BitBlt(dc, at.x, at.y, info.bmWidth, info.bmHeight, source.get(), 0, 0, SRCCOPY);
}

void DrawLabel(HDC dc, const RoundButtonState& s, SIZE size, bool enabled) {
  const int length = GetWindowTextLengthA(s.window);
  // Empty text draws nothing.
  if (length <= 0) return;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  GetWindowTextA(s.window, text.data(), length + 1);

  RECT area{s.text_margins.left, s.text_margins.top, size.cx - s.text_margins.right,
            size.cy - s.text_margins.bottom};
  // A pressed button shifts its text one pixel like its image; a label keeps it still.
  if (s.state == kPressed && !IsLabel(s)) OffsetRect(&area, 1, 1);
  // The state's colour wins, so a hot or pressed button ignores the disabled grey; only the normal
  // state of a disabled button uses the shadow colour.
  COLORREF colour = s.state == kPressed ? s.pressed_text_colour
                    : s.state == kHot   ? s.hot_text_colour
                    : enabled           ? s.text_colour
                                        : GetSysColor(COLOR_BTNSHADOW);
  SetBkMode(dc, s.text_background_mode);
  SetBkColor(dc, s.text_background_colour);
  // Embossed or disabled text first gets a highlight copy one pixel lower right, then the real
  // text over it, so it looks cut into the face.
  if (s.embossed != 0 || !enabled) {
    RECT raised = area;
    OffsetRect(&raised, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextA(dc, text.c_str(), -1, &raised, s.text_format);
  }
  SetTextColor(dc, colour);
  DrawTextA(dc, text.c_str(), -1, &area, s.text_format);
}

HFONT CurrentFont(const RoundButtonState& s) {
  return s.font != nullptr ? s.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// What shows around the rounded corners: the parent's answer to WM_CTLCOLORBTN, which is the
// system face unless the parent paints a colour of its own.
HBRUSH BackgroundBrush(const RoundButtonState& s, HDC dc) {
  HBRUSH brush = nullptr;
  if (s.parent != nullptr) {
    // The parent answers with a brush for the button's DC; a null answer means the system face
    // brush is used.
    brush = reinterpret_cast<HBRUSH>(SendMessageA(s.parent, WM_CTLCOLORBTN,
                                                  reinterpret_cast<WPARAM>(dc),
                                                  reinterpret_cast<LPARAM>(s.window)));
  }
  return brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE);
}

void Paint(RoundButtonState& s) {
  PaintDC paint(s.window);
  if (!paint) return;
  // System colours are checked on every paint, so WM_SYSCOLORCHANGE needs only to invalidate for
  // new colours to appear.
  FollowSystemColours(s);
  RECT client{};
  GetClientRect(s.window, &client);
  const SIZE size{client.right, client.bottom};
  // A zero-sized client paints nothing.
  if (size.cx <= 0 || size.cy <= 0) return;
  const bool enabled = IsWindowEnabled(s.window) != FALSE;

  // Everything is drawn into an off-screen bitmap and copied out with one BitBlt, so the layers do
  // not flicker; for the same reason WM_ERASEBKGND draws nothing.
  MemoryDC canvas_dc(paint.get());
  GdiBitmap canvas(CreateCompatibleBitmap(paint.get(), size.cx, size.cy));
  if (!canvas_dc || !canvas) return;
  HDC dc = canvas_dc.get();
  HPALETTE old_palette = nullptr;
  if (s.palette) {
    // The palette goes into the memory DC before the canvas and is put back only after the inner
    // scopes have restored bitmap and font.
    old_palette = SelectPalette(dc, s.palette.get(), FALSE);
    RealizePalette(dc);
  }
  {
    SelectObjectScope select_canvas(dc, canvas.get());
    SelectObjectScope select_font(dc, CurrentFont(s));
    FillRect(dc, &client, BackgroundBrush(s, dc));
    DrawFrame(dc, s, size);
    DrawImage(dc, s, size, enabled);
    DrawLabel(dc, s, size, enabled);
    BitBlt(paint.get(), 0, 0, size.cx, size.cy, dc, 0, 0, SRCCOPY);
  }
  if (old_palette != nullptr) SelectPalette(dc, old_palette, FALSE);
}

// ---- state changes ------------------------------------------------------------------------

void Redraw(const RoundButtonState& s) { InvalidateRect(s.window, nullptr, FALSE); }

void StartHoverTimer(RoundButtonState& s) {
  // At most one hover timer runs at a time; a second call while hot does nothing.
  if (s.hover_timer != 0) return;
  // The id is the control id, or 1 when the control id is 0, because hover_timer uses 0 for "no
  // timer".
  const UINT_PTR id = s.control_id != 0 ? static_cast<UINT_PTR>(s.control_id) : 1;
  if (SetTimer(s.window, id, kHoverTimerMs, nullptr) != 0) s.hover_timer = id;
}

void StopHoverTimer(RoundButtonState& s) {
  if (s.hover_timer == 0) return;
  KillTimer(s.window, s.hover_timer);
  s.hover_timer = 0;
}

void SetState(RoundButtonState& s, int state) {
  // Checked before the unchanged-state return, so a button set to hot gets its timer even if it
  // was already hot.
  if (state == kHot) StartHoverTimer(s);  // the timer notices when the mouse has gone
  if (s.state == state) return;
  s.state = state;
  Redraw(s);
}

void SendClick(RoundButtonState& s) {
  // Every click flips the checked flag that BM_GETCHECK reports, for plain buttons as well.
  s.checked ^= 1;
  if (s.parent != nullptr) {
    SendMessageA(s.parent, WM_COMMAND, MAKEWPARAM(s.control_id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(s.window));
  }
}

void ShowArrowCursor(RoundButtonState& s) {
  // The cursor is reset only if this button last set its own, so another window's cursor is left
  // alone.
  if (!s.cursor_shown) return;
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  s.cursor_shown = false;
}

// The mouse shows hot and pressed looks; a press by the space key stays until the key is up.
void OnMouseMove(RoundButtonState& s, POINT point) {
  const bool inside = Inside(s, point);
  if (s.mouse_down == kPressedByKey) {
    // While the space key holds the button down, the mouse changes only the cursor, never the
    // state.
    SetCursor(inside ? s.cursor : LoadCursorA(nullptr, IDC_ARROW));
    s.cursor_shown = inside;
    return;
  }
  if (!inside) {
    ShowArrowCursor(s);
    SetState(s, kNormal);
    return;
  }
  SetCursor(s.cursor);
  s.cursor_shown = true;
  // A non-focusable button never turns hot under the mouse, but shows pressed while the mouse
  // button is held inside it.
  if (s.focusable != 0) {
    SetState(s, s.mouse_down == kPressedByMouse ? kPressed : kHot);
  } else if (s.mouse_down == kPressedByMouse) {
    SetState(s, kPressed);
  }
}

void OnHoverTick(RoundButtonState& s) {
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return;
  ScreenToClient(s.window, &cursor);
  // While the cursor stays inside, the timer keeps running; once it leaves, the look returns to
  // normal unless the space key holds it pressed.
  if (Inside(s, cursor)) return;
  StopHoverTimer(s);
  s.cursor_shown = false;
  if (s.mouse_down != kPressedByKey) SetState(s, kNormal);
}

void OnLeftButtonDown(RoundButtonState& s, POINT point) {
  if (!Inside(s, point)) return;
  // The capture keeps WM_MOUSEMOVE and WM_LBUTTONUP coming after the mouse leaves, so a release
  // outside ends the press without a click.
  SetCapture(s.window);
  // Before pressing: taking the focus resets the state. Labels (links too) leave it alone.
  if (s.focusable != 0 && !IsLabel(s)) SetFocus(s.window);
  s.mouse_down = kPressedByMouse;
  SetState(s, kPressed);
}

void OnLeftButtonUp(RoundButtonState& s, POINT point) {
  // A click needs a mouse press and a release inside; e.g. press inside, drag out (normal), drag
  // back (pressed), release inside sends the click.
  const bool was_pressed = s.state == kPressed && s.mouse_down == kPressedByMouse;
  const bool inside = Inside(s, point);
  s.mouse_down = kNotPressed;
  if (GetCapture() == s.window) ReleaseCapture();
  // A button released inside stays hot under the cursor; labels and releases outside go back to
  // normal.
  SetState(s, was_pressed && inside && !IsLabel(s) ? kHot : kNormal);
  // A disabled button still changes its look but sends no click.
  if (was_pressed && inside && IsWindowEnabled(s.window)) SendClick(s);
}

// True when the key was handled.
bool OnKeyDown(RoundButtonState& s, WPARAM key, LPARAM flags) {
  // Keys do nothing during a mouse press or while disabled; false passes them on to DefWindowProc.
  if (s.mouse_down == kPressedByMouse || !IsWindowEnabled(s.window)) return false;
  // Enter clicks at once, without showing a pressed look.
  if (key == VK_RETURN) {
    SendClick(s);
    return true;
  }
  if (key == VK_SPACE) {
    // Bit 30 of the key flags marks auto-repeat; only the first press changes the state, repeats
    // are swallowed.
    const bool repeat = (flags & (1 << 30)) != 0;
    if (!repeat) {
      s.mouse_down = kPressedByKey;
      SetState(s, kPressed);
    }
    return true;
  }
  return false;
}

bool OnKeyUp(RoundButtonState& s, WPARAM key) {
  if (key != VK_SPACE || s.mouse_down != kPressedByKey) return false;
  // The click follows only if the state is still pressed when the key comes up.
  const bool was_pressed = s.state == kPressed;
  s.mouse_down = kNotPressed;
  SetState(s, kNormal);
  if (was_pressed && IsWindowEnabled(s.window)) SendClick(s);
  return true;
}

// True for a rounded button that passes the focus on.
bool RefusesFocus(HWND window) {
  char class_name[16] = {};
  GetClassNameA(window, class_name, sizeof class_name);
  // Only rounded buttons are asked; any other control keeps the focus it gets.
  return std::strcmp(class_name, RRBUTTON_CLASS) == 0 &&
         SendMessageA(window, RRB_GET_FOCUSABLE, 0, 0) == 0;
}

// The tab stop after (before) `from` that keeps the focus, or null when every other tab stop
// would pass it on as well.
HWND NextFocusTarget(HWND parent, HWND from, bool backwards) {
  HWND first = nullptr;  // the walk ends when it comes round to where it started
  // The walk stops at null, on coming back to `from`, or on meeting its first candidate again,
  // which ends a cycle that never passes `from`.
  for (HWND candidate = GetNextDlgTabItem(parent, from, backwards);
       candidate != nullptr && candidate != from && candidate != first;
       candidate = GetNextDlgTabItem(parent, candidate, backwards)) {
    if (first == nullptr) first = candidate;
    if (!RefusesFocus(candidate)) return candidate;
  }
  return nullptr;
}

void OnSetFocus(RoundButtonState& s) {
  // The look is reset whenever focus arrives, so a press or hot look does not carry over.
  SetState(s, kNormal);
  Redraw(s);
  // A non-focusable button hands the focus to the next tab stop that keeps it, walking backwards
  // while Shift is down so Shift+Tab keeps its direction.
  if (s.focusable != 0 || s.parent == nullptr) return;
  HWND next = NextFocusTarget(s.parent, s.window, GetKeyState(VK_SHIFT) < 0);
  if (next != nullptr) SetFocus(next);
}

void OnKillFocus(RoundButtonState& s) {
  // Losing the focus cancels a key or mouse press without a click.
  s.mouse_down = kNotPressed;
  SetState(s, kNormal);
  Redraw(s);
}

LRESULT OnGetDialogCode(const RoundButtonState& s, const MSG* message) {
  // Enter is claimed, as a key-down or character, by buttons and by focusable labels so it reaches
  // OnKeyDown as a click; everything else reports an ordinary push button.
  const bool wants_enter = (!IsLabel(s) || s.focusable != 0) && message != nullptr &&
                           (message->message == WM_KEYDOWN || message->message == WM_CHAR) &&
                           message->wParam == VK_RETURN;
  return wants_enter ? DLGC_WANTALLKEYS : DLGC_UNDEFPUSHBUTTON;
}

// ---- images -------------------------------------------------------------------------------

// Loads a bitmap or icon by resource name (or numeric id) from the button's resource module,
// or from a file when the name contains a dot; 3-D greys map to the system colours.
HANDLE LoadButtonImage(const RoundButtonState& s, UINT kind, const char* name) {
  if (name == nullptr) return nullptr;
  // Any kind other than an icon loads a bitmap.
  const UINT type = kind == IMAGE_ICON ? IMAGE_ICON : IMAGE_BITMAP;
  const int size = type == IMAGE_ICON ? kLoadedImageSize : 0;
  // A name with a dot is read as a file path; numeric ids are tested first with IS_INTRESOURCE, so
  // they are never read as strings.
  if (!IS_INTRESOURCE(name) && std::strchr(name, '.') != nullptr) {
    return LoadImageA(nullptr, name, type, size, size, LR_LOADFROMFILE | LR_LOADMAP3DCOLORS);
  }
  return LoadImageA(s.resource_module, name, type, size, size, LR_LOADMAP3DCOLORS);
}

void RememberImageName(RoundButtonState& s, const char* name) {
  if (name == nullptr) {
    s.image_name[0] = '\0';
  } else if (IS_INTRESOURCE(name)) {
    // Numeric ids are remembered as "#" and the number, e.g. id 12 becomes "#12".
    std::snprintf(s.image_name, sizeof s.image_name, "#%u",
                  static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
  } else {
    std::snprintf(s.image_name, sizeof s.image_name, "%s", name);
  }
}

void SetImageSize(RoundButtonState& s, bool present) {
  // Both sides become 16 when an image is present and 0 when not, replacing any size set by
  // RRB_SET_IMAGE_SIZE.
  s.image_width = s.image_height = present ? kLoadedImageSize : 0;
}

void SetNormalImageByName(RoundButtonState& s, UINT kind, const char* name) {
  s.normal_image.Reset(LoadButtonImage(s, kind, name), kind, true);
  // A failed load clears the remembered name.
  RememberImageName(s, s.normal_image ? name : nullptr);
  SetImageSize(s, static_cast<bool>(s.normal_image));
}

// The standard set-image message: the image is lent, never destroyed here. Returns the
// previous normal image if it was lent too; one the control loaded itself is destroyed (nobody
// else would free it) and 0 is returned.
HANDLE LendNormalImage(RoundButtonState& s, UINT kind, HANDLE image) {
  // Release takes a lent handle out so the Reset below cannot touch it; an owned one stays in
  // place and Reset destroys it.
  HANDLE previous = s.normal_image.owned() ? nullptr : s.normal_image.Release();
  s.normal_image.Reset(image, kind, false);
  SetImageSize(s, image != nullptr);
  return previous;
}

ButtonImage* ExtraImage(RoundButtonState& s, UINT message) {
  switch (message) {
    case RRB_SET_HOT_IMAGE: return &s.hot_image;
    case RRB_SET_PRESSED_IMAGE: return &s.pressed_image;
    case RRB_SET_DISABLED_IMAGE: return &s.disabled_image;
    default: return nullptr;
  }
}

// ---- configuration messages ---------------------------------------------------------------

int* MarginField(rb::Margins& margins, UINT index) {
  int* fields[] = {&margins.left, &margins.top, &margins.right, &margins.bottom};
  // `index` must be 0 to 3 for left, top, right and bottom; the callers check the message range
  // before calling.
  return fields[index];
}

// Plain fields that one message sets and another returns.
struct IntField {
  UINT set;
  UINT get;
  int RoundButtonState::*field;
};
// Each row pairs a set message and a get message with the field they touch; a get of 0 means the
// field cannot be read back.
constexpr IntField kIntFields[] = {
    {RRB_SET_TEXT_BACKGROUND_MODE, RRB_GET_TEXT_BACKGROUND_MODE,
     &RoundButtonState::text_background_mode},
    {RRB_SET_EMBOSSED, RRB_GET_EMBOSSED, &RoundButtonState::embossed},
    {RRB_SET_FOCUSABLE, RRB_GET_FOCUSABLE, &RoundButtonState::focusable},
    {RRB_SET_IMAGE_FIXED, 0, &RoundButtonState::image_fixed},
};
struct ColourField {
  UINT set;
  UINT get;
  COLORREF RoundButtonState::*field;
};
constexpr ColourField kColourFields[] = {
    {RRB_SET_TEXT_BACKGROUND_COLOUR, RRB_GET_TEXT_BACKGROUND_COLOUR,
     &RoundButtonState::text_background_colour},
    {RRB_SET_TEXT_COLOUR, RRB_GET_TEXT_COLOUR, &RoundButtonState::text_colour},
    {RRB_SET_PRESSED_TEXT_COLOUR, RRB_GET_PRESSED_TEXT_COLOUR,
     &RoundButtonState::pressed_text_colour},
    {RRB_SET_HOT_TEXT_COLOUR, RRB_GET_HOT_TEXT_COLOUR, &RoundButtonState::hot_text_colour},
};

// Handles the private set and get messages; false for any other message.
bool HandleConfiguration(RoundButtonState& s, UINT message, WPARAM wparam, LPARAM lparam,
                         LRESULT& result) {
  // result stays 0 for every set message.
  result = 0;
  for (const IntField& f : kIntFields) {
    if (message == f.set) {
      s.*f.field = static_cast<int>(wparam);
      Redraw(s);
      return true;
    }
    // The f.get != 0 test stops message number 0 from reading image_fixed.
    if (message == f.get && f.get != 0) {
      result = s.*f.field;
      return true;
    }
  }
  for (const ColourField& f : kColourFields) {
    if (message == f.set) {
      s.*f.field = static_cast<COLORREF>(wparam);
      Redraw(s);
      return true;
    }
    if (message == f.get) {
      result = static_cast<LRESULT>(s.*f.field);
      return true;
    }
  }
  // Four consecutive messages from RRB_SET_TEXT_MARGIN_LEFT set left, top, right and bottom; e.g.
  // RRB_SET_TEXT_MARGIN_LEFT + 2 sets the right margin.
  if (message >= RRB_SET_TEXT_MARGIN_LEFT && message <= RRB_SET_TEXT_MARGIN_LEFT + 3) {
    *MarginField(s.text_margins, message - RRB_SET_TEXT_MARGIN_LEFT) = static_cast<int>(wparam);
    Redraw(s);
    return true;
  }
  if (message >= RRB_GET_TEXT_MARGIN_LEFT && message <= RRB_GET_TEXT_MARGIN_LEFT + 3) {
    result = *MarginField(s.text_margins, message - RRB_GET_TEXT_MARGIN_LEFT);
    return true;
  }
  if (message >= RRB_SET_IMAGE_MARGIN_LEFT && message <= RRB_SET_IMAGE_MARGIN_LEFT + 3) {
    *MarginField(s.image_margins, message - RRB_SET_IMAGE_MARGIN_LEFT) = static_cast<int>(wparam);
    // Image margins repaint only when lparam is non-zero, so several margins can be set before one
    // repaint.
    if (lparam != 0) Redraw(s);
    return true;
  }
  if (message >= RRB_GET_IMAGE_MARGIN_LEFT && message <= RRB_GET_IMAGE_MARGIN_LEFT + 3) {
    result = *MarginField(s.image_margins, message - RRB_GET_IMAGE_MARGIN_LEFT);
    return true;
  }
  switch (message) {
    case RRB_SET_CORNER_RADIUS:
      // A negative radius is clamped to 0; the hit region is rebuilt so clicks follow the new
      // corners.
      s.corner_radius = std::max(static_cast<int>(wparam), 0);
      RebuildHitRegion(s);
      Redraw(s);
      return true;
    case RRB_GET_CORNER_RADIUS: result = s.corner_radius; return true;
    case RRB_SET_FACE_COLOUR:
      s.face_colour = static_cast<COLORREF>(wparam);
      RebuildFaceBrush(s);
      Redraw(s);
      // A non-zero lparam paints at once instead of waiting for WM_PAINT.
      if (lparam != 0) UpdateWindow(s.window);
      return true;
    case RRB_GET_FACE_COLOUR: result = static_cast<LRESULT>(s.face_colour); return true;
    // The brush stays owned by the button and is replaced when the face colour changes.
    case RRB_GET_FACE_BRUSH: result = reinterpret_cast<LRESULT>(s.face_brush.get()); return true;
    case RRB_SET_RAISED_WHEN_IDLE:
      s.raised_when_idle = wparam != 0 ? 1 : 0;
      Redraw(s);
      return true;
    case RRB_GET_RAISED_WHEN_IDLE: result = s.raised_when_idle; return true;
    case RRB_SET_STATIC_LOOK:
      s.static_look = static_cast<int>(wparam);
      // Any static look stops the button taking focus; setting the look back to 0 leaves focusable
      // at 0.
      if (s.static_look != 0) s.focusable = 0;
      // A look of 0 or below leaves the state normal.
      s.state = s.static_look > 0 ? s.static_look - 1 : kNormal;
      Redraw(s);
      return true;
    case RRB_GET_STATIC_LOOK: result = s.static_look; return true;
    case RRB_SET_CURSOR:
      // A cursor handle in lparam wins; otherwise wparam is the id of a system cursor.
      s.cursor = lparam != 0 ? reinterpret_cast<HCURSOR>(lparam)
                             : LoadCursorA(nullptr, MAKEINTRESOURCEA(wparam));
      return true;
    case RRB_REPAINT:
      Redraw(s);
      UpdateWindow(s.window);
      return true;
    case RRB_SET_TEXT_FORMAT:
      s.text_format = static_cast<UINT>(wparam);
      Redraw(s);
      return true;
    case RRB_GET_TEXT_FORMAT: result = static_cast<LRESULT>(s.text_format); return true;
    case RRB_SET_IMAGE_PLACEMENT:
      // Negative values are named placements; a non-negative wparam is the x of an explicit
      // position and lparam its y.
      if (static_cast<int>(wparam) < 0) {
        s.image_placement = static_cast<int>(wparam);
      } else {
        s.image_placement = rb::kExplicitPlacement;
        s.image_point = {static_cast<int>(wparam), static_cast<int>(lparam)};
      }
      Redraw(s);
      return true;
    case RRB_GET_IMAGE_PLACEMENT: result = s.image_placement; return true;
    case RRB_SET_IMAGE_SIZE:
      s.image_width = static_cast<int>(wparam);
      s.image_height = static_cast<int>(lparam);
      Redraw(s);
      return true;
    case RRB_GET_IMAGE_WIDTH: result = s.image_width; return true;
    case RRB_GET_IMAGE_HEIGHT: result = s.image_height; return true;
    case RRB_SET_NORMAL_IMAGE:
      SetNormalImageByName(s, static_cast<UINT>(wparam), reinterpret_cast<const char*>(lparam));
      Redraw(s);
      return true;
    case RRB_SET_HOT_IMAGE:
    case RRB_SET_PRESSED_IMAGE:
    case RRB_SET_DISABLED_IMAGE: {
      const UINT kind = static_cast<UINT>(wparam);
      // ExtraImage has a slot for each of these three messages, so the pointer is not null here.
      ExtraImage(s, message)->Reset(LoadButtonImage(s, kind, reinterpret_cast<const char*>(lparam)),
                                    kind, true);
      Redraw(s);
      return true;
    }
    case RRB_GET_IMAGE_NAME:
      // A null buffer asks only for the length; otherwise the buffer must hold the name and its
      // terminator.
      if (wparam != 0) std::strcpy(reinterpret_cast<char*>(wparam), s.image_name);
      result = static_cast<LRESULT>(std::strlen(s.image_name));
      return true;
    case BM_SETIMAGE:
      // The return is the previous image only if it too was lent; see LendNormalImage.
      result = reinterpret_cast<LRESULT>(
          LendNormalImage(s, static_cast<UINT>(wparam), reinterpret_cast<HANDLE>(lparam)));
      Redraw(s);
      return true;
    case BM_GETIMAGE: result = reinterpret_cast<LRESULT>(s.normal_image.handle()); return true;
    case BM_GETCHECK: result = s.checked != 0 ? BST_CHECKED : BST_UNCHECKED; return true;
    default: return false;
  }
}

// ---- window procedure ---------------------------------------------------------------------

bool CreateState(HWND window, const CREATESTRUCTA& create) {
  auto s = std::make_unique<RoundButtonState>();
  s->window = window;
  // The child id, passed as the menu handle, becomes the control id in notifications and the hover
  // timer's id.
  s->control_id = static_cast<int>(reinterpret_cast<INT_PTR>(create.hMenu));
  HMODULE shared = GetModuleHandleA(kSharedControlsModule);
  // Images and the hand cursor come from the shared controls module when it is loaded in the
  // process, otherwise from the creating instance.
  s->resource_module = shared != nullptr ? shared : create.hInstance;
  s->parent = create.hwndParent;
  s->cursor = LoadCursorA(nullptr, IDC_ARROW);
  s->last_system_face = GetSysColor(COLOR_BTNFACE);
  s->last_system_text = GetSysColor(COLOR_BTNTEXT);
  s->face_colour = rb::InitialFace(s->last_system_face);
  s->text_background_colour = s->face_colour;
  // All three text colours start as the system button-text colour, so FollowSystemColours can
  // track them.
  s->text_colour = s->pressed_text_colour = s->hot_text_colour = s->last_system_text;
  RebuildFaceBrush(*s);
  // Ownership moves to the window word; DestroyState takes it back at WM_NCDESTROY.
  SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(s.release()));
  return true;
}

void DestroyState(HWND window) {
  std::unique_ptr<RoundButtonState> s(StateOf(window));
  // The word is cleared before the state is freed, so any later message finds null and goes to
  // DefWindowProc.
  SetWindowLongPtrA(window, 0, 0);
  if (s) StopHoverTimer(*s);
}  // the owners free brush, fonts, region, palette and owned images

LRESULT CALLBACK RoundButtonProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    CreateState(window, *reinterpret_cast<const CREATESTRUCTA*>(lparam));
    // The state is stored before default handling goes on with creation, so every later message
    // finds it.
    return DefWindowProcA(window, message, wparam, lparam);
  }
  RoundButtonState* state = StateOf(window);
  if (state == nullptr) return DefWindowProcA(window, message, wparam, lparam);
  RoundButtonState& s = *state;
  const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};

  LRESULT result = 0;
  // Private messages and BM_SETIMAGE, BM_GETIMAGE and BM_GETCHECK are answered before the switch
  // below.
  if (HandleConfiguration(s, message, wparam, lparam, result)) return result;
  switch (message) {
    // The hit region depends on the client size, so it is made at creation and remade after each
    // resize.
    case WM_CREATE: RebuildHitRegion(s); return 0;
    case WM_SIZE: RebuildHitRegion(s); return 0;
    case WM_PAINT: Paint(s); return 0;
    // Non-zero reports the background as erased; Paint fills it off-screen instead.
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      // The font is only borrowed; the caller must keep it alive while the button uses it.
      s.font = reinterpret_cast<HFONT>(wparam);
      if (lparam != 0) {
        Redraw(s);
        UpdateWindow(window);
      }
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s.font);
    case WM_SETTEXT: {
      // The default handler stores the new text before the redraw reads it.
      const LRESULT set = DefWindowProcA(window, message, wparam, lparam);
      Redraw(s);
      return set;
    }
    case WM_ENABLE:
    // Only invalidates; Paint picks up new system colours itself.
    case WM_SYSCOLORCHANGE: Redraw(s); return 0;
    case WM_SETCURSOR:
      // In the client area the button's cursor shows only over the rounded region and the arrow
      // over the cut-off corners; other hit-test codes go to DefWindowProc.
      if (LOWORD(lparam) == HTCLIENT) {
        POINT cursor{};
        GetCursorPos(&cursor);
        ScreenToClient(window, &cursor);
        SetCursor(Inside(s, cursor) ? s.cursor : LoadCursorA(nullptr, IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE: OnMouseMove(s, point); return 0;
    case WM_TIMER:
      // Only the hover timer is handled here; other timer ids go to the default handling.
      if (wparam == s.hover_timer && s.hover_timer != 0) {
        OnHoverTick(s);
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    // A double-click counts as a new press, so a fast second click is not lost.
    case WM_LBUTTONDBLCLK: OnLeftButtonDown(s, point); return 0;
    case WM_LBUTTONUP: OnLeftButtonUp(s, point); return 0;
    case WM_CAPTURECHANGED:
      // When another window takes the capture during a mouse press, the press ends without a
      // click.
      if (reinterpret_cast<HWND>(lparam) != window && s.mouse_down == kPressedByMouse) {
        s.mouse_down = kNotPressed;
        SetState(s, kNormal);
      }
      return 0;
    case WM_KEYDOWN:
      if (OnKeyDown(s, wparam, lparam)) return 0;
      break;
    case WM_KEYUP:
      if (OnKeyUp(s, wparam)) return 0;
      break;
    case WM_SETFOCUS: OnSetFocus(s); return 0;
    case WM_KILLFOCUS: OnKillFocus(s); return 0;
    case WM_GETDLGCODE: return OnGetDialogCode(s, reinterpret_cast<const MSG*>(lparam));
    case BM_CLICK:
      if (IsWindowEnabled(window)) SendClick(s);
      return 0;
    case WM_COMMAND:
    case WM_NOTIFY:
      // Commands and notifications that reach the button are passed on to its parent.
      return s.parent != nullptr ? SendMessageA(s.parent, message, wparam, lparam) : 0;
    case WM_NCDESTROY: {
      // Default handling runs first, while the state still exists.
      const LRESULT done = DefWindowProcA(window, message, wparam, lparam);
      DestroyState(window);
      return done;
    }
    default: break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  // Finds the module that holds this procedure, without adding a reference, so the class is
  // registered under the module of its code.
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&RoundButtonProcedure), &module);
  return module;
}

// Dialog units of `parent` to pixels; a parent that is not a dialog maps with the system's
// dialog base units.
RECT DialogUnitsToPixels(HWND parent, RECT rect) {
  RECT mapped = rect;
  // MapDialogRect fails for a window that is not a dialog; x then maps in quarters and y in
  // eighths of the base units, e.g. with base units 8 and 16, 40 units across become 80 pixels and
  // 12 down become 24.
  if (MapDialogRect(parent, &mapped)) return mapped;
  const LONG units = GetDialogBaseUnits();
  const int base_x = LOWORD(units);
  const int base_y = HIWORD(units);
  return {MulDiv(rect.left, base_x, 4), MulDiv(rect.top, base_y, 8),
          MulDiv(rect.right, base_x, 4), MulDiv(rect.bottom, base_y, 8)};
}

void ApplyImages(HWND button, const char* text, const char* normal_image) {
  if (normal_image == nullptr) return;
  // With text the icon sits at the middle left, four pixels in; with no text it is centred.
  if (text != nullptr && text[0] != '\0') {
    SendMessageA(button, RRB_SET_IMAGE_PLACEMENT, static_cast<WPARAM>(RRB_MIDDLE_LEFT), 0);
    SendMessageA(button, RRB_SET_IMAGE_MARGIN_LEFT, 4, 0);
  } else {
    SendMessageA(button, RRB_SET_IMAGE_PLACEMENT, static_cast<WPARAM>(RRB_CENTRE), 0);
  }
  // The name is always loaded as a 16 by 16 icon, from the resource module or from a file.
  SendMessageA(button, RRB_SET_NORMAL_IMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(normal_image));
}

void LoadExtraIcon(HWND button, UINT message, const char* name) {
  if (name != nullptr) SendMessageA(button, message, IMAGE_ICON, reinterpret_cast<LPARAM>(name));
}

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

void ApplyStandardButtonLook(HWND button, HICON icon, int icon_margin) {
  // Preset look: radius 10, embossed text, red hot and pressed text, a fixed face colour and the
  // given icon.
  SendMessageA(button, RRB_SET_CORNER_RADIUS, 10, 0);
  SendMessageA(button, RRB_SET_EMBOSSED, 1, 0);
  SendMessageA(button, RRB_SET_HOT_TEXT_COLOUR, RGB(255, 0, 0), 0);
  SendMessageA(button, RRB_SET_PRESSED_TEXT_COLOUR, RGB(255, 0, 0), 0);
  SendMessageA(button, RRB_SET_FACE_COLOUR, RGB(230, 210, 230), 0);
  // BM_SETIMAGE only lends the icon: the caller keeps owning it and must keep it alive.
  SendMessageA(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
  // lparam 1 makes this last change repaint the button.
  SendMessageA(button, RRB_SET_IMAGE_MARGIN_LEFT, static_cast<WPARAM>(icon_margin), 1);
}

}  // namespace qs

extern "C" {

BOOL WINAPI InitRRButtonClass() {
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  // CS_GLOBALCLASS lets any module of the process create the class by name; CS_DBLCLKS delivers
  // WM_LBUTTONDBLCLK, which the procedure treats as a press.
  window_class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_GLOBALCLASS;
  window_class.lpfnWndProc = &qs::RoundButtonProcedure;
  // One window word holds the state pointer.
  window_class.cbWndExtra = sizeof(LONG_PTR);
  window_class.hInstance = qs::ThisModule();
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = qs::RRBUTTON_CLASS;
  return RegisterClassExA(&window_class) != 0;  // fails harmlessly once registered
}

HWND WINAPI CreateRRButton(HWND parent, int id, const char* text, int x, int y, int width,
                           int height, DWORD style, DWORD ex_style, BOOL dialog_units,
                           BOOL scale_pixels) {
  // Registration runs on every creation; repeats fail without effect.
  InitRRButtonClass();
  RECT rect{x, y, x + width, y + height};
  if (dialog_units) {
    // With scale_pixels the coordinates are first scaled from the screen's pixels per inch back to
    // 96, e.g. 150 at 144 becomes 100, before the dialog-unit mapping.
    if (scale_pixels) {
      qs::WindowDC screen(nullptr);
      const int dpi_x = GetDeviceCaps(screen.get(), LOGPIXELSX);
      const int dpi_y = GetDeviceCaps(screen.get(), LOGPIXELSY);
      rect = {MulDiv(rect.left, 96, dpi_x), MulDiv(rect.top, 96, dpi_y),
              MulDiv(rect.right, 96, dpi_x), MulDiv(rect.bottom, 96, dpi_y)};
    }
    rect = qs::DialogUnitsToPixels(parent, rect);
  }
  // The button takes its parent's instance, or the program's own when there is no parent or it has
  // none.
  HINSTANCE instance = parent != nullptr
                           ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE))
                           : nullptr;
  if (instance == nullptr) instance = GetModuleHandleA(nullptr);
  // WS_CHILD is always added; the id travels as the menu handle and becomes control_id at
  // WM_NCCREATE.
  return CreateWindowExA(ex_style, qs::RRBUTTON_CLASS, text != nullptr ? text : "",
                         style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

HWND WINAPI MakeRRButton(HWND parent, int id, const char* text, int x, int y, int width,
                         int height, DWORD style, DWORD ex_style, const char* normal_image,
                         const char* hot_image, BOOL dialog_units) {
  HWND button = CreateRRButton(parent, id, text, x, y, width, height, style, ex_style,
                               dialog_units, FALSE);
  if (button == nullptr) return nullptr;
  SendMessageA(button, qs::RRB_SET_CORNER_RADIUS, 5, 0);
  SendMessageA(button, qs::RRB_SET_FOCUSABLE, 1, 0);
  qs::ApplyImages(button, text, normal_image);
  // Text beside an icon is drawn in an area starting 12 pixels in.
  if (normal_image != nullptr && qs::HasText(text)) {
    SendMessageA(button, qs::RRB_SET_TEXT_MARGIN_LEFT, 12, 0);
  }
  qs::LoadExtraIcon(button, qs::RRB_SET_HOT_IMAGE, hot_image);
  return button;
}

HWND WINAPI MakeRRButtonURL(HWND parent, int id, const char* text, int x, int y, int width,
                            int height, DWORD style, DWORD ex_style, const char* normal_image,
                            const char* pressed_image, const char* disabled_image,
                            BOOL dialog_units) {
  HWND button = CreateRRButton(parent, id, text, x, y, width, height, style, ex_style,
                               dialog_units, FALSE);
  if (button == nullptr) return nullptr;
  // The state is changed directly because no message sets own_font.
  qs::RoundButtonState& s = *qs::StateOf(button);
  // A cursor named HAND in the resource module wins over the system hand cursor.
  HCURSOR hand = LoadCursorA(s.resource_module, "HAND");
  if (hand == nullptr) hand = LoadCursorA(nullptr, IDC_HAND);
  SendMessageA(button, qs::RRB_SET_CURSOR, 0, reinterpret_cast<LPARAM>(hand));
  // Static look 1 pins the normal state and clears focusable, so the next line must set focusable
  // again for the link to take the focus.
  SendMessageA(button, qs::RRB_SET_STATIC_LOOK, 1, 0);
  SendMessageA(button, qs::RRB_SET_FOCUSABLE, 1, 0);
  SendMessageA(button, qs::RRB_SET_FACE_COLOUR, GetSysColor(COLOR_BTNFACE), 0);
  SendMessageA(button, qs::RRB_SET_TEXT_COLOUR, RGB(0, 0, 255), 0);
  SendMessageA(button, qs::RRB_SET_HOT_TEXT_COLOUR, RGB(0, 0, 255), 0);
  SendMessageA(button, qs::RRB_SET_PRESSED_TEXT_COLOUR, RGB(255, 0, 0), 0);
  LOGFONTA bold{};
  GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof bold, &bold);
  bold.lfWeight = FW_BOLD;
  // A bold copy of the default GUI font, owned by the button and freed with its state.
  s.own_font.Reset(CreateFontIndirectA(&bold));
  s.font = s.own_font.get();
  qs::ApplyImages(button, text, normal_image);
  if (normal_image != nullptr && qs::HasText(text)) {
    // A link with an icon draws its text in an area starting 20 pixels in.
    SendMessageA(button, qs::RRB_SET_TEXT_MARGIN_LEFT, 20, 0);
  }
  // Pressed and disabled icons load only when named; the hot state then falls back to the pressed
  // icon.
  qs::LoadExtraIcon(button, qs::RRB_SET_PRESSED_IMAGE, pressed_image);
  qs::LoadExtraIcon(button, qs::RRB_SET_DISABLED_IMAGE, disabled_image);
  return button;
}

}  // extern "C"
