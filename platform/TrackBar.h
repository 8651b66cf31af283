#pragma once

#include <QSlider>

#include "platform/Classes.h"

enum TTickStyle { tsNone, tsAuto, tsManual };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };

// A horizontal slider on the control face colour. OnChange fires for every movement the
// user makes, including one that cannot move it further (a step past an end, the release
// of the thumb), and when the program sets a new position; setting the position it already
// has fires nothing.
class TTrackBar : public QSlider {
public:
    explicit TTrackBar(QWidget* parent);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return value(); }
    int Frequency() const { return frequency_; }
    // What the arrow keys move it by: 1.
    int LineSize() const { return singleStep(); }
    // What a click beside the thumb and Page Up/Page Down move it by: 2.
    int PageSize() const { return pageStep(); }
    TTickStyle TickStyle() const { return tickStyle_; }
    TTickMark TickMarks() const { return tickMarks_; }
    void SetMin(int min);
    void SetMax(int max);
    void SetPosition(int position) { setValue(position); }
    void SetFrequency(int frequency);
    // tsAuto: a tick every Frequency values; tsManual: ticks at the two ends only.
    void SetTickStyle(TTickStyle style);
    void SetTickMarks(TTickMark marks);

    TNotifyEvent OnChange;

protected:
    // The class library's keys: Left and Up a line towards Min, Right and Down a line towards
    // Max, Page Up and Page Down a page the same ways, Home and End to the ends.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateTicks();

    int frequency_ = 1;
    TTickStyle tickStyle_ = tsAuto;
    TTickMark tickMarks_ = tmBottomRight;
};
