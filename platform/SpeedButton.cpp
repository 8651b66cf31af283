/*
 * Forwards Qt's clicked signal to OnClick, passing the button itself.
 */
#include "platform/SpeedButton.h"

TSpeedButton::TSpeedButton(QWidget* parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] { Fire(OnClick, this); });
}
