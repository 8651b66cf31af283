/*
 * Draws rectangles, button frames, text and focus rings through the QPainter behind a device
 * context. Pen, brush, font and text colour live in the context's state, which callers set first
 * because the drawing functions read it at the moment of the call. SaveDC and RestoreDC keep
 * copies of that state as a numbered stack. A null context is reported by a false or 0 result, not
 * by an exception.
 */
#include "platform/Gdi.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Indexed directly by the COLOR_ constants, so the rows must stay in the order of their values:
// COLOR_BTNFACE is 15 and picks the sixteenth row.
constexpr std::array<COLORREF, COLOR_COUNT> SystemColors {
    RGB(212, 208, 200), // scroll bar
    RGB(58, 110, 165), // desktop
    RGB(10, 36, 106), // active caption
    RGB(128, 128, 128), // inactive caption
    RGB(212, 208, 200), // menu
    RGB(255, 255, 255), // window
    RGB(0, 0, 0), // window frame
    RGB(0, 0, 0), // menu text
    RGB(0, 0, 0), // window text
    RGB(255, 255, 255), // caption text
    RGB(212, 208, 200), // active border
    RGB(212, 208, 200), // inactive border
    RGB(128, 128, 128), // application workspace
    RGB(10, 36, 106), // highlight
    RGB(255, 255, 255), // highlight text
    RGB(212, 208, 200), // button face
    RGB(128, 128, 128), // button shadow
    RGB(128, 128, 128), // grey text
    RGB(0, 0, 0), // button text
    RGB(212, 208, 200), // inactive caption text
    RGB(255, 255, 255), // button highlight
    RGB(64, 64, 64), // 3-D dark shadow
    RGB(212, 208, 200), // 3-D light
    RGB(0, 0, 0), // tooltip text
    RGB(255, 255, 225), // tooltip background
};

// Red sits in the low byte: 0x00C8D0D4 becomes red 212, green 208, blue 200.
QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

void Fill(QPainter& p, int left, int top, int right, int bottom, COLORREF color)
{
    // Insets that meet or cross draw nothing, so Rectangle can ask for the inside of a shape that
    // is all outline.
    if (right > left && bottom > top)
        p.fillRect(left, top, right - left, bottom - top, ToQColor(color));
}

// One ring of a frame, one pixel wide, on the outermost pixels of r.
void Ring(QPainter& p, const TRect& r, COLORREF topLeft, COLORREF bottomRight)
{
    // The top and left strips stop one pixel short, leaving the top-right and bottom-left corners
    // to the bottomRight colour.
    Fill(p, r.Left, r.Top, r.Right - 1, r.Top + 1, topLeft);
    Fill(p, r.Left, r.Top, r.Left + 1, r.Bottom - 1, topLeft);
    Fill(p, r.Left, r.Bottom - 1, r.Right, r.Bottom, bottomRight);
    Fill(p, r.Right - 1, r.Top, r.Right, r.Bottom, bottomRight);
}

QString TextOf(const char* text, int count)
{
    if (!text)
        return {};
    // The count is in bytes of the local 8-bit encoding, not in characters; a negative one needs a
    // terminating zero.
    const qsizetype length = count < 0 ? static_cast<qsizetype>(std::strlen(text)) : count;
    return QString::fromLocal8Bit(text, length);
}

} // namespace

COLORREF GetSysColor(int index)
{
    if (index < 0 || index >= COLOR_COUNT)
        return RGB(0, 0, 0);
    return SystemColors[static_cast<size_t>(index)];
}

// Each edge moves outward, so the width grows by twice dx; negative amounts shrink the rectangle.
bool InflateRect(TRect* rect, int dx, int dy)
{
    if (!rect)
        return false;
    rect->Left -= dx;
    rect->Top -= dy;
    rect->Right += dx;
    rect->Bottom += dy;
    return true;
}

bool OffsetRect(TRect* rect, int dx, int dy)
{
    if (!rect)
        return false;
    rect->Left += dx;
    rect->Right += dx;
    rect->Top += dy;
    rect->Bottom += dy;
    return true;
}

TDeviceContext::TDeviceContext(QPainter& painter)
    : painter_(painter)
    , state_(StockState())
{
}

TDCState TDeviceContext::StockState()
{
    // Only the font needs setting here; the rest comes from the member defaults of TDCState.
    TDCState s;
    s.Font = QApplication::font();
    return s;
}

int SaveDC(HDC dc)
{
    if (!dc)
        return 0;
    dc->saved_.push_back(dc->state_);
    return dc->SavedLevels();
}

bool RestoreDC(HDC dc, int savedDC)
{
    if (!dc)
        return false;
    // With three saves, -1 gives 3 + 1 - 1 = 3, the last one, and -3 gives 1. Both 0 and -4 end at
    // level 0, which is refused below.
    const int level = savedDC < 0 ? dc->SavedLevels() + 1 + savedDC : savedDC;
    if (level < 1 || level > dc->SavedLevels())
        return false;
    // The copy must come before the resize, which destroys this entry. Restoring level 2 of 3
    // keeps one entry, so the next save is level 2 again.
    dc->state_ = dc->saved_[static_cast<size_t>(level - 1)];
    dc->saved_.resize(static_cast<size_t>(level - 1));
    return true;
}

int SetBkMode(HDC dc, int mode)
{
    // 0 is neither of the two modes, so it can only mean failure.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    const int old = dc->State().BkMode;
    dc->State().BkMode = mode;
    return old;
}

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    if (!dc)
        return 0;
    const COLORREF old = dc->State().TextColor;
    dc->State().TextColor = color;
    return old;
}

bool Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    if (!dc || right <= left || bottom <= top)
        return false;
    QPainter& p = dc->Painter();
    const TLogPen& pen = dc->State().Pen;
    const TLogBrush& brush = dc->State().Brush;
    if (pen.Style == PS_NULL) {
        // Without an outline the fill stops one pixel short on the right and bottom.
        if (brush.Style != BS_NULL)
            Fill(p, left, top, right - 1, bottom - 1, brush.Color);
        return true;
    }
    // A width of 0 or less still draws a one-pixel outline.
    const int w = std::max(pen.Width, 1);
    // The fill stays inside the outline: from 0 to 10 with width 1 it covers pixels 1 to 8, and
    // the outline takes 0 and 9.
    if (brush.Style != BS_NULL)
        Fill(p, left + w, top + w, right - w, bottom - w, brush.Color);
    Fill(p, left, top, right, top + w, pen.Color);
    Fill(p, left, bottom - w, right, bottom, pen.Color);
    Fill(p, left, top, left + w, bottom, pen.Color);
    Fill(p, right - w, top, right, bottom, pen.Color);
    return true;
}

int FillRect(HDC dc, const TRect* rect, HBRUSH brush)
{
    if (!dc || !rect || !brush)
        return 0;
    // A BS_NULL brush paints nothing but still counts as success. The brush comes from the
    // argument, not from the context's state.
    if (brush->Style != BS_NULL)
        Fill(dc->Painter(), rect->Left, rect->Top, rect->Right, rect->Bottom, brush->Color);
    return 1;
}

bool DrawFrameControl(HDC dc, TRect* rect, unsigned type, unsigned state)
{
    if (!dc || !rect || type != DFC_BUTTON || !(state & DFCS_BUTTONPUSH))
        return false;
    QPainter& p = dc->Painter();
    const bool inactive = state & DFCS_INACTIVE;
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    // When inactive, both lower-right shades move one step lighter. The inner one becomes
    // COLOR_3DLIGHT, which has the same value as the button face in the table, so the inner ring
    // blends into it.
    const COLORREF dark = GetSysColor(inactive ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW);
    const COLORREF shadow = GetSysColor(inactive ? COLOR_3DLIGHT : COLOR_BTNSHADOW);
    // Works on a copy, so the caller's rectangle changes only with DFCS_ADJUSTRECT: 0, 0, 75, 25
    // then comes back as 2, 2, 73, 23.
    TRect r = *rect;
    Ring(p, r, light, dark);
    InflateRect(&r, -1, -1);
    Ring(p, r, GetSysColor(COLOR_3DLIGHT), shadow);
    InflateRect(&r, -1, -1);
    Fill(p, r.Left, r.Top, r.Right, r.Bottom, GetSysColor(COLOR_BTNFACE));
    if (state & DFCS_ADJUSTRECT)
        *rect = r;
    return true;
}

int DrawTextA(HDC dc, const char* text, int count, TRect* rect, unsigned format)
{
    if (!dc || !rect || format != (DT_CENTER | DT_VCENTER | DT_SINGLELINE))
        return 0;
    QPainter& p = dc->Painter();
    const TDCState& st = dc->State();
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    const QRect box(rect->Left, rect->Top, rect->Width(), rect->Height());
    QString shown = TextOf(text, count);
    // Qt would start a second line at a newline, since the flags do not include
    // Qt::TextSingleLine.
    shown.replace(u'\n', u' ');
    p.save();
    p.setFont(st.Font);
    // Intersecting keeps a clip the caller has already set in force.
    p.setClipRect(box, Qt::IntersectClip);
    // Measured after setFont, so the height belongs to the font that draws the text.
    const QRect used = p.boundingRect(box, flags, shown);
    p.setPen(ToQColor(st.TextColor));
    p.drawText(box, flags, shown);
    p.restore();
    return shown.isEmpty() ? 0 : used.height();
}

bool DrawStateA(HDC dc, HBRUSH /*brush*/, DRAWSTATEPROC output, intptr_t lData, uintptr_t wData, int x, int y, int cx,
    int cy, unsigned flags)
{
    if (!dc || output || flags != (DST_TEXT | DSS_DISABLED))
        return false;
    const auto* text = reinterpret_cast<const char*>(lData);
    const QString s = TextOf(text, wData == 0 ? -1 : static_cast<int>(wData));
    QPainter& p = dc->Painter();
    // Measures with the context's font, the same one the painter is given below, so the sizes fit
    // the drawn text.
    const QFontMetrics metrics(dc->State().Font);
    if (cx == 0)
        cx = metrics.horizontalAdvance(s);
    if (cy == 0)
        cy = metrics.height();
    // TextDontClip lets glyphs run past cx and cy. Without TextShowMnemonic an ampersand is drawn
    // as it stands, unlike in DrawTextA.
    auto draw = [&](int dx, int dy, COLORREF color) {
        p.setPen(ToQColor(color));
        p.drawText(QRect(x + dx, y + dy, cx, cy), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, s);
    };
    p.save();
    p.setFont(dc->State().Font);
    draw(1, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    draw(0, 0, GetSysColor(COLOR_BTNSHADOW));
    p.restore();
    return true;
}

bool DrawFocusRect(HDC dc, const TRect* rect)
{
    if (!dc || !rect || rect->Right <= rect->Left || rect->Bottom <= rect->Top)
        return false;
    const TRect& r = *rect;
    QPolygon dots;
    auto dot = [&](int x, int y) {
        // Parity counts from the rectangle's own corner, so the pattern moves with it. A rectangle
        // 4 wide and 3 high at the origin gets (0,0), (2,0), (0,2), (2,2) and (3,1).
        if (((x - r.Left) + (y - r.Top)) % 2 == 0)
            dots << QPoint(x, y);
    };
    // Each edge pixel once, corners included, so no pixel is inverted twice.
    for (int x = r.Left; x < r.Right; ++x) {
        dot(x, r.Top);
        // In a rectangle one pixel high, top and bottom are the same row, and a second dot would
        // undo the first.
        if (r.Bottom - 1 > r.Top)
            dot(x, r.Bottom - 1);
    }
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
        dot(r.Left, y);
        if (r.Right - 1 > r.Left)
            dot(r.Right - 1, y);
    }
    QPainter& p = dc->Painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // This mode inverts what is already there and ignores the source, so the pen's black never
    // shows.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 1));
    p.drawPoints(dots);
    p.restore();
    return true;
}
