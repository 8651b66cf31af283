#include "platform/SpinEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QToolButton>
#include <algorithm>
#include <climits>

#include "platform/SysUtils.h"

namespace {

constexpr int ButtonWidth = 15;

} // namespace

TCSpinEdit::TCSpinEdit(QWidget* parent)
    : TEdit(parent)
    , up_(new QToolButton(this))
    , down_(new QToolButton(this))
{
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : { up_, down_ }) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setCursor(Qt::ArrowCursor);
        // Like typing, stepping happens in the field: it takes the focus first.
        connect(b, &QToolButton::pressed, this, [this] {
            if (!hasFocus())
                setFocus(Qt::MouseFocusReason);
        });
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    setTextMargins(0, 0, ButtonWidth, 0);
    SetText(QStringLiteral("0"));
}

int TCSpinEdit::CheckValue(int value) const
{
    if (MinValue == MaxValue)
        return value;
    return value < MinValue ? MinValue : value > MaxValue ? MaxValue : value;
}

int TCSpinEdit::Value()
{
    int32_t value = 0;
    if (TryStrToInt(Text(), value))
        return value;
    SetText(QString::number(MinValue));
    return MinValue;
}

void TCSpinEdit::SetValue(int value) { SetText(QString::number(CheckValue(value))); }

void TCSpinEdit::Step(int direction)
{
    // Stepping past the ends of int saturates, also when no limits apply.
    const int64_t next = int64_t(Value()) + int64_t(direction) * Increment;
    SetValue(static_cast<int>(std::clamp<int64_t>(next, INT_MIN, INT_MAX)));
}

void TCSpinEdit::KeyPress(char& Key)
{
    TEdit::KeyPress(Key);
    const unsigned char c = Key;
    const bool editing = c < 32 || c == 127;
    if (!editing && !(c >= '0' && c <= '9') && c != '+' && c != '-')
        Key = 0;
}

void TCSpinEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        event->accept();
        Step(event->key() == Qt::Key_Up ? +1 : -1);
        return;
    }
    TEdit::keyPressEvent(event);
}

void TCSpinEdit::focusOutEvent(QFocusEvent* event)
{
    TEdit::focusOutEvent(event);
    // Only a move of the focus to another control leaves the field; another window coming
    // up, a menu, or the window closing do not.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    const int value = Value();
    if (CheckValue(value) != value)
        SetValue(value);
}

void TCSpinEdit::resizeEvent(QResizeEvent* event)
{
    TEdit::resizeEvent(event);
    // Inside the frame, at the right edge, one above the other.
    const int inner = height() - 2;
    const int upper = inner / 2;
    up_->setGeometry(width() - 1 - ButtonWidth, 1, ButtonWidth, upper);
    down_->setGeometry(width() - 1 - ButtonWidth, 1 + upper, ButtonWidth, inner - upper);
}
