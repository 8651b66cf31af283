/*
 * A Qt check box that fires OnClick from toggled, not clicked, so setting the state it already has
 * fires nothing.
 */
#include "platform/CheckBox.h"

TCheckBox::TCheckBox(QWidget* parent)
    : QCheckBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QCheckBox::toggled, this, [this] { Fire(OnClick, this); });
}

void TCheckBox::SetFontColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}
