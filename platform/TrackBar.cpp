#include "platform/TrackBar.h"

#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <climits>

TTrackBar::TTrackBar(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // The class library's page size; Qt's own default of 10 would cross half the Joy/Sad
    // slider in one click.
    setPageStep(2);
    setAutoFillBackground(true);
    // The control face, not the form's colour.
    QPalette p = palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    setPalette(p);
    connect(this, &QSlider::valueChanged, this, [this] { Fire(OnChange, this); });
    // An action is announced with the new position before the value follows it; when the
    // two agree, no valueChanged comes, yet the user did move it.
    connect(this, &QSlider::actionTriggered, this, [this](int action) {
        if (action != SliderNoAction && sliderPosition() == value())
            Fire(OnChange, this);
    });
    connect(this, &QSlider::sliderReleased, this, [this] { Fire(OnChange, this); });
    UpdateTicks();
}

void TTrackBar::keyPressEvent(QKeyEvent* event)
{
    // Qt's slider moves towards Max on Up and Page Up; the class library's track bar counts
    // them as "line up" and "page up", towards Min, as Left.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        action = SliderSingleStepSub;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        action = SliderSingleStepAdd;
        break;
    case Qt::Key_PageUp:
        action = SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = SliderPageStepAdd;
        break;
    case Qt::Key_Home:
        action = SliderToMinimum;
        break;
    case Qt::Key_End:
        action = SliderToMaximum;
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    triggerAction(action);
    event->accept();
}

void TTrackBar::SetMin(int min)
{
    setMinimum(min);
    UpdateTicks();
}

void TTrackBar::SetMax(int max)
{
    setMaximum(max);
    UpdateTicks();
}

void TTrackBar::SetFrequency(int frequency)
{
    frequency_ = frequency;
    UpdateTicks();
}

void TTrackBar::SetTickStyle(TTickStyle style)
{
    tickStyle_ = style;
    UpdateTicks();
}

void TTrackBar::SetTickMarks(TTickMark marks)
{
    tickMarks_ = marks;
    UpdateTicks();
}

void TTrackBar::UpdateTicks()
{
    if (tickStyle_ == tsNone) {
        setTickPosition(NoTicks);
        return;
    }
    setTickPosition(tickMarks_ == tmBoth ? TicksBothSides : tickMarks_ == tmTopLeft ? TicksAbove : TicksBelow);
    // The slider draws a tick at the minimum and at every interval after it, the maximum
    // included when it falls on one.
    const int64_t span = std::clamp<int64_t>(int64_t(maximum()) - minimum(), 1, INT_MAX);
    setTickInterval(tickStyle_ == tsManual ? static_cast<int>(span) : std::max(frequency_, 1));
}
