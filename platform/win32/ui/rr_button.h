// The rounded button control, window class "RRBUTTON": an owner-painted push button with
// rounded corners, hover and pressed looks, an optional image on a 3 x 3 grid or at a point,
// configurable colours and text placement, and a mode in which it is a flat, raised or sunken
// label. Every button of the program's windows is one. It is configured by the private
// messages below; the program exports the four creation functions for other callers.
// Threading: a button belongs to the thread that created it, like any window.
// Lifetime: the control frees its state, brush, region and the images and fonts it made when it
// is destroyed; a font given by WM_SETFONT and an image lent by BM_SETIMAGE stay the caller's.
#pragma once

#include <windows.h>

namespace qs {

inline constexpr const char* RRBUTTON_CLASS = "RRBUTTON";

// Set and get messages (a "get" returns the field). wParam carries the value unless noted.
enum RoundButtonMessage : UINT {
  RRB_SET_CORNER_RADIUS = 1025,         // rebuilds the hit region and repaints
  RRB_SET_FACE_COLOUR = 1026,           // lParam != 0 redraws
  RRB_SET_TEXT_BACKGROUND_MODE = 1028,
  RRB_SET_TEXT_BACKGROUND_COLOUR = 1029,
  RRB_SET_TEXT_COLOUR = 1030,
  RRB_SET_PRESSED_TEXT_COLOUR = 1031,
  RRB_SET_HOT_TEXT_COLOUR = 1032,
  RRB_SET_EMBOSSED = 1033,
  RRB_SET_RAISED_WHEN_IDLE = 1034,
  RRB_SET_STATIC_LOOK = 1035,           // 0 interactive, 1 flat, 2 raised, 3 sunken label
  RRB_SET_CURSOR = 1036,                // lParam: cursor; 0: system cursor id wParam
  RRB_SET_FOCUSABLE = 1037,
  RRB_REPAINT = 1038,
  RRB_SET_TEXT_FORMAT = 1044,
  RRB_SET_TEXT_MARGIN_LEFT = 1047,      // ... top 1048, right 1049, bottom 1050
  RRB_SET_IMAGE_PLACEMENT = 1064,       // wParam < 0: grid -1..-9; else x = wParam, y = lParam
  RRB_SET_IMAGE_SIZE = 1065,            // width wParam, height lParam
  RRB_SET_IMAGE_FIXED = 1066,
  RRB_SET_IMAGE_MARGIN_LEFT = 1067,     // ... top 1068, right 1069, bottom 1070; lParam redraws
  RRB_SET_NORMAL_IMAGE = 1071,          // wParam kind (0 bitmap, 1 icon), lParam name or path
  RRB_SET_HOT_IMAGE = 1072,
  RRB_SET_PRESSED_IMAGE = 1073,
  RRB_SET_DISABLED_IMAGE = 1074,

  RRB_GET_CORNER_RADIUS = 1125,
  RRB_GET_FACE_COLOUR = 1126,
  RRB_GET_FACE_BRUSH = 1127,
  RRB_GET_TEXT_BACKGROUND_MODE = 1128,
  RRB_GET_TEXT_BACKGROUND_COLOUR = 1129,
  RRB_GET_TEXT_COLOUR = 1130,
  RRB_GET_PRESSED_TEXT_COLOUR = 1131,
  RRB_GET_HOT_TEXT_COLOUR = 1132,
  RRB_GET_EMBOSSED = 1133,
  RRB_GET_RAISED_WHEN_IDLE = 1134,
  RRB_GET_STATIC_LOOK = 1135,
  RRB_GET_FOCUSABLE = 1136,
  RRB_GET_TEXT_FORMAT = 1144,
  RRB_GET_TEXT_MARGIN_LEFT = 1147,      // ... 1150
  RRB_GET_IMAGE_PLACEMENT = 1164,
  RRB_GET_IMAGE_WIDTH = 1165,
  RRB_GET_IMAGE_HEIGHT = 1166,
  RRB_GET_IMAGE_MARGIN_LEFT = 1167,     // ... 1170
  RRB_GET_IMAGE_NAME = 1171,            // copies the name (at most 40 characters) to wParam
};
// Also understood: BM_SETIMAGE (lends the normal image; returns the previous one if that was
// lent too, 0 otherwise), BM_GETIMAGE, BM_GETCHECK (flipped by every click) and BM_CLICK. The
// corners outside the rounding show the brush the parent returns for WM_CTLCOLORBTN (the
// system face by default).

// Notifications to the parent while painting: wParam the button window, lParam its id.
enum RoundButtonNotification : UINT {
  RRB_DRAWN_RAISED = 1254,
  RRB_DRAWN_SUNKEN = 1255,
  RRB_DRAWN_FLAT = 1256,
};

// Image placements on the 3 x 3 grid; 0 is an explicit point.
enum RoundButtonPlacement : int {
  RRB_TOP_LEFT = -1, RRB_TOP_CENTRE = -2, RRB_TOP_RIGHT = -3,
  RRB_MIDDLE_LEFT = -4, RRB_CENTRE = -5, RRB_MIDDLE_RIGHT = -6,
  RRB_BOTTOM_LEFT = -7, RRB_BOTTOM_CENTRE = -8, RRB_BOTTOM_RIGHT = -9,
};

// The standard look of the program's dialog buttons: radius 10, embossed text, red hot and
// pressed text, face RGB(230, 210, 230), and `icon` (not owned) at the left with `icon_margin`.
void ApplyStandardButtonLook(HWND button, HICON icon, int icon_margin);

}  // namespace qs

// The exported functions (by these names, C linkage). The program creates its buttons with
// CreateRRButton and configures them by message.
extern "C" {
__declspec(dllexport) BOOL WINAPI InitRRButtonClass();
// With `dialog_units` the four coordinates are dialog units of the parent dialog; with
// `scale_pixels` as well they are first scaled by 96 / the screen's pixels per inch.
__declspec(dllexport) HWND WINAPI CreateRRButton(HWND parent, int id, const char* text, int x,
                                                 int y, int width, int height, DWORD style,
                                                 DWORD ex_style, BOOL dialog_units,
                                                 BOOL scale_pixels);
__declspec(dllexport) HWND WINAPI MakeRRButton(HWND parent, int id, const char* text, int x, int y,
                                               int width, int height, DWORD style, DWORD ex_style,
                                               const char* normal_image, const char* hot_image,
                                               BOOL dialog_units);
__declspec(dllexport) HWND WINAPI MakeRRButtonURL(HWND parent, int id, const char* text, int x,
                                                  int y, int width, int height, DWORD style,
                                                  DWORD ex_style, const char* normal_image,
                                                  const char* pressed_image,
                                                  const char* disabled_image, BOOL dialog_units);
}
