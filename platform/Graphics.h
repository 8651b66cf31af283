#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>

#include "platform/Gdi.h"

// Colours: red in the low byte, then green, then blue; a system colour is its index with
// the top bit set, looked up in the fixed table of GetSysColor. Converts to QColor, so a
// colour from the layout goes straight to Qt.
class TColor {
public:
    constexpr TColor(uint32_t value = 0)
        : value_(value)
    {
    }
    constexpr uint32_t Value() const { return value_; }
    constexpr bool IsSystem() const { return value_ & 0x80000000u; }
    operator QColor() const;
    bool operator==(const TColor&) const = default;

private:
    uint32_t value_;
};

constexpr TColor SystemColor(int index) { return TColor(0x80000000u | static_cast<uint32_t>(index)); }

inline constexpr TColor clBlack { 0x000000 };
inline constexpr TColor clMaroon { 0x000080 };
inline constexpr TColor clGreen { 0x008000 };
inline constexpr TColor clOlive { 0x008080 };
inline constexpr TColor clNavy { 0x800000 };
inline constexpr TColor clPurple { 0x800080 };
inline constexpr TColor clTeal { 0x808000 };
inline constexpr TColor clGray { 0x808080 };
inline constexpr TColor clSilver { 0xC0C0C0 };
inline constexpr TColor clRed { 0x0000FF };
inline constexpr TColor clLime { 0x00FF00 };
inline constexpr TColor clYellow { 0x00FFFF };
inline constexpr TColor clBlue { 0xFF0000 };
inline constexpr TColor clFuchsia { 0xFF00FF };
inline constexpr TColor clAqua { 0xFFFF00 };
inline constexpr TColor clWhite { 0xFFFFFF };

inline constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
inline constexpr TColor clWindowFrame = SystemColor(COLOR_WINDOWFRAME);
inline constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
inline constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
inline constexpr TColor clBtnShadow = SystemColor(COLOR_BTNSHADOW);
inline constexpr TColor clGrayText = SystemColor(COLOR_GRAYTEXT);
inline constexpr TColor clBtnText = SystemColor(COLOR_BTNTEXT);
inline constexpr TColor clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT);
inline constexpr TColor cl3DDkShadow = SystemColor(COLOR_3DDKSHADOW);
inline constexpr TColor cl3DLight = SystemColor(COLOR_3DLIGHT);

COLORREF ColorToRGB(TColor color);
QColor ColorToQColor(TColor color);

enum TPenStyle { psSolid, psClear };
enum TBrushStyle { bsSolid, bsClear };

class TPen {
public:
    TColor Color() const { return color_; }
    void SetColor(TColor color) { color_ = color; }
    int Width() const { return width_; }
    void SetWidth(int width) { width_ = width; }
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle style) { style_ = style; }

private:
    TColor color_ = clBlack;
    int width_ = 1;
    TPenStyle style_ = psSolid;
};

class TBrush {
public:
    TColor Color() const { return color_; }
    // A colour on a clear brush makes it solid.
    void SetColor(TColor color)
    {
        color_ = color;
        if (style_ == bsClear)
            style_ = bsSolid;
    }
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle style) { style_ = style; }

    TLogBrush LogBrush() const;

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
};

enum TFontStyle : unsigned { fsNone = 0, fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font as the layout names it. A negative height is the character height in pixels
// without internal leading, a positive one the whole cell's; both become Qt pixel sizes,
// so the layout scales with the screen like every other logical pixel. Families the
// system lacks are mapped to an installed one of similar metrics.
QFont LayoutFont(const QString& family, int height, unsigned style = fsNone);

// A control's font: the layout's description plus its colour.
struct TFont {
    QString Name = QStringLiteral("MS Sans Serif");
    int Height = -11;
    unsigned Style = 0;
    TColor Color = clWindowText;

    QFont ToQFont() const;
    static TFont FromQFont(const QFont& font, TColor color);
    bool operator==(const TFont&) const = default;
};

// A drawing surface with its own pen, brush and font, bound to a device context only while
// it draws. Every drawing call first puts the current pen, brush and font into the context.
class TCanvas {
public:
    TPen Pen;
    TBrush Brush;
    TFont Font;

    // The bound context with the canvas's objects in it; drawing without one fails.
    HDC Handle();
    HDC BoundContext() const { return dc_; }
    // Binds to dc; nullptr unbinds, putting the context's own objects back.
    void SetHandle(HDC dc);

    void Lock() { ++lockCount_; }
    void Unlock()
    {
        if (lockCount_ > 0)
            --lockCount_;
    }
    int LockCount() const { return lockCount_; }

    void Rectangle(int x1, int y1, int x2, int y2);
    void FillRect(const TRect& rect);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;

private:
    void Select();

    HDC dc_ = nullptr;
    TDCState unbound_;
    TLogBrush brush_;
    int lockCount_ = 0;
};
