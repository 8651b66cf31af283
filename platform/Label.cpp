/*
 * Shows text literally, markup included, at the top left without filling its background; the
 * palette carries its colour.
 */
#include "platform/Label.h"

TLabel::TLabel(QWidget* parent)
    : QLabel(parent)
{
    setAutoFillBackground(false);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetFontColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}
