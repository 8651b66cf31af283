#pragma once

#include <QToolButton>

#include "platform/Classes.h"

// A button that never takes the keyboard focus: clicking it leaves the focused field
// focused, and unlimited.
class TSpeedButton : public QToolButton {
public:
    explicit TSpeedButton(QWidget* parent);

    void SetCaption(const QString& caption) { setText(caption); }

    TNotifyEvent OnClick;
};
