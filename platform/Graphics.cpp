/*
 * Turns the layout's colours, fonts, pens and brushes into the forms the device context and Qt
 * take. A canvas is first bound with SetHandle, which remembers the context's own pen, brush and
 * font. Drawing then goes through Handle, which selects the canvas's current objects, and
 * unbinding or binding elsewhere puts the remembered ones back.
 */
#include "platform/Graphics.h"

#include <QFontMetrics>
#include <algorithm>

#include "platform/SysUtils.h"

COLORREF ColorToRGB(TColor color)
{
    // The low byte is the index: 0x8000000F gives 15, the button face.
    if (color.IsSystem())
        return GetSysColor(static_cast<int>(color.Value() & 0xFF));
    return color.Value() & 0xFFFFFF;
}

QColor ColorToQColor(TColor color)
{
    const COLORREF c = ColorToRGB(color);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor::operator QColor() const { return ColorToQColor(*this); }

// Height -11 gives 11 pixels, height 20 gives 20 * 4 / 5 = 16, and height 0 leaves Qt's default
// size.
QFont LayoutFont(const QString& family, int height, unsigned style)
{
    QString installed = family;
    // Arial-compatible widths keep every caption inside the layout's sizes.
    if (family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        installed = QStringLiteral("Liberation Sans");
    QFont font(installed);
    font.setStyleHint(QFont::SansSerif);
    if (height < 0)
        font.setPixelSize(-height);
    else if (height > 0)
        font.setPixelSize(std::max(1, height * 4 / 5)); // the cell's internal leading is about a fifth
    font.setBold(style & fsBold);
    font.setItalic(style & fsItalic);
    font.setUnderline(style & fsUnderline);
    font.setStrikeOut(style & fsStrikeOut);
    return font;
}

TLogBrush TBrush::LogBrush() const { return TLogBrush { style_ == bsClear ? BS_NULL : BS_SOLID, ColorToRGB(color_) }; }

QFont TFont::ToQFont() const { return LayoutFont(Name, Height, Style); }

TFont TFont::FromQFont(const QFont& font, TColor color)
{
    TFont f;
    f.Name = font.family();
    // A font sized in points reports a pixel size of -1, so its measured ascent plus descent is
    // used instead.
    const int px = font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).ascent() + QFontMetrics(font).descent();
    f.Height = -px;
    f.Style = (font.bold() ? fsBold : 0u) | (font.italic() ? fsItalic : 0u) | (font.underline() ? fsUnderline : 0u)
        | (font.strikeOut() ? fsStrikeOut : 0u);
    f.Color = color;
    return f;
}

HDC TCanvas::Handle()
{
    if (!dc_)
        throw Exception("Canvas does not allow drawing");
    Select();
    return dc_;
}

void TCanvas::SetHandle(HDC dc)
{
    // Binding the same context again must not save its state, which may by now hold the canvas's
    // own objects.
    if (dc == dc_)
        return;
    if (dc_) {
        TDCState& s = dc_->State();
        s.Pen = unbound_.Pen;
        s.Brush = unbound_.Brush;
        s.Font = unbound_.Font;
    }
    dc_ = dc;
    if (dc_)
        unbound_ = dc_->State();
}

void TCanvas::Select()
{
    TDCState& s = dc_->State();
    s.Pen = TLogPen { Pen.Style() == psClear ? PS_NULL : PS_SOLID, Pen.Width(), ColorToRGB(Pen.Color()) };
    s.Brush = Brush.LogBrush();
    s.Font = Font.ToQFont();
    s.TextColor = ColorToRGB(Font.Color);
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) { ::Rectangle(Handle(), x1, y1, x2, y2); }

void TCanvas::FillRect(const TRect& rect)
{
    HDC dc = Handle();
    brush_ = Brush.LogBrush();
    ::FillRect(dc, &rect, &brush_);
}

int TCanvas::TextWidth(const QString& text) const { return QFontMetrics(Font.ToQFont()).horizontalAdvance(text); }

// The height depends on the font alone, so an empty text has it too.
int TCanvas::TextHeight(const QString& /*text*/) const { return QFontMetrics(Font.ToQFont()).height(); }
