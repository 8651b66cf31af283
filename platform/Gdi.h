#pragma once

#include <QFont>
#include <cstdint>
#include <vector>

class QPainter;

// The drawing services: a device context over a QPainter and the few calls the owner-drawn
// controls need. Coordinates are the painter's; rectangles exclude their right and bottom
// edges.

using COLORREF = uint32_t; // 0x00BBGGRR

constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>(r & 0xFF) | static_cast<COLORREF>(g & 0xFF) << 8
        | static_cast<COLORREF>(b & 0xFF) << 16;
}

// System colour indexes.
enum : int {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10,
    COLOR_INACTIVEBORDER = 11,
    COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_COUNT = 25
};

// The system colours come from one fixed table (a classic grey scheme), not from the
// desktop theme, so the controls look the same everywhere. An unknown index gives black.
COLORREF GetSysColor(int index);

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

bool InflateRect(TRect* rect, int dx, int dy);
bool OffsetRect(TRect* rect, int dx, int dy);

enum : int { PS_SOLID = 0, PS_NULL = 5 };
enum : int { BS_SOLID = 0, BS_NULL = 1 };

struct TLogPen {
    int Style = PS_SOLID;
    int Width = 1;
    COLORREF Color = RGB(0, 0, 0);
    bool operator==(const TLogPen&) const = default;
};

struct TLogBrush {
    int Style = BS_SOLID;
    COLORREF Color = RGB(255, 255, 255);
    bool operator==(const TLogBrush&) const = default;
};
using HBRUSH = const TLogBrush*;

// The state that SaveDC keeps and RestoreDC brings back.
struct TDCState {
    TLogPen Pen;
    TLogBrush Brush;
    QFont Font;
    COLORREF TextColor = RGB(0, 0, 0);
    int BkMode = 2; // OPAQUE
    bool operator==(const TDCState&) const = default;
};

// A device context: the current pen, brush, font and text modes, drawn through a painter
// that the caller keeps alive for the context's whole life.
class TDeviceContext {
public:
    explicit TDeviceContext(QPainter& painter);

    QPainter& Painter() { return painter_; }
    TDCState& State() { return state_; }
    const TDCState& State() const { return state_; }
    int SavedLevels() const { return static_cast<int>(saved_.size()); }

    // The objects a context starts with: black pen, white brush, the application font.
    static TDCState StockState();

private:
    friend int SaveDC(TDeviceContext* dc);
    friend bool RestoreDC(TDeviceContext* dc, int savedDC);

    QPainter& painter_;
    TDCState state_;
    std::vector<TDCState> saved_;
};
using HDC = TDeviceContext*;

// Returns the new save level (1 for the first save).
int SaveDC(HDC dc);
// Restores the state saved at level savedDC and drops it and every later one; a negative
// value counts back from the last save (-1 = the last one).
bool RestoreDC(HDC dc, int savedDC);

enum : int { TRANSPARENT = 1, OPAQUE = 2 };
// The one caller draws its text transparent and then puts the old mode back, so text is
// always drawn transparent here; the mode is kept only to be handed back.
int SetBkMode(HDC dc, int mode);
COLORREF SetTextColor(HDC dc, COLORREF color);

// Current pen outlines, current brush fills the inside; the outline lies on the rectangle's
// outermost pixels.
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
int FillRect(HDC dc, const TRect* rect, HBRUSH brush);

enum : unsigned { DFC_BUTTON = 4 };
enum : unsigned {
    DFCS_BUTTONPUSH = 0x0010,
    DFCS_INACTIVE = 0x0100,
    DFCS_ADJUSTRECT = 0x2000,
};
// A two-pixel raised push-button frame (greyed when inactive) around a face filled with the
// button face colour. With DFCS_ADJUSTRECT the rectangle shrinks to the inside of the frame.
bool DrawFrameControl(HDC dc, TRect* rect, unsigned type, unsigned state);

enum : unsigned { DT_CENTER = 0x0001, DT_VCENTER = 0x0004, DT_SINGLELINE = 0x0020 };
// Draws one line of text centred both ways in the rectangle and clipped to it, in the
// current font and text colour; "&x" shows x underlined. That format,
// DT_CENTER | DT_VCENTER | DT_SINGLELINE, is the only one it knows: any other draws nothing.
// count -1 means up to the terminating zero. Returns the height of the text drawn.
int DrawTextA(HDC dc, const char* text, int count, TRect* rect, unsigned format);

enum : unsigned { DST_TEXT = 0x0001, DSS_DISABLED = 0x0020 };
using DRAWSTATEPROC = bool (*)(HDC, intptr_t, uintptr_t, int, int);
// Embossed text only (DST_TEXT | DSS_DISABLED): highlight one pixel down and right, then
// shadow on top. lData points to the text, wData is its length (0: up to the zero); cx, cy
// of 0 are measured. Returns false for what it does not draw.
bool DrawStateA(HDC dc, HBRUSH brush, DRAWSTATEPROC output, intptr_t lData, uintptr_t wData, int x, int y, int cx,
    int cy, unsigned flags);

// Inverts every other pixel along the rectangle's edges, starting at its top-left corner,
// so drawing it twice leaves the picture as it was.
bool DrawFocusRect(HDC dc, const TRect* rect);
