#include "platform/Button.h"

#include <QMouseEvent>

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { Fire(OnClick, this); });
}

void TButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !hasFocus()) {
        SetFocus();
        if (!hasFocus())
            return;
    }
    QPushButton::mousePressEvent(event);
    TMouseButton button = mbLeft;
    if (event->button() == Qt::RightButton)
        button = mbRight;
    else if (event->button() == Qt::MiddleButton)
        button = mbMiddle;
    else if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    Fire(OnMouseDown, this, button, ShiftStateOf(event), pos.x(), pos.y());
}

TShiftState ShiftStateOf(const QMouseEvent* event)
{
    TShiftState s = 0;
    const Qt::KeyboardModifiers m = event->modifiers();
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    const Qt::MouseButtons b = event->buttons();
    if (b & Qt::LeftButton)
        s |= ssLeft;
    if (b & Qt::RightButton)
        s |= ssRight;
    if (b & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}
