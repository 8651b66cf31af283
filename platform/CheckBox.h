#pragma once

#include <QCheckBox>

#include "platform/Classes.h"

// A two-state check box. OnClick follows every change of the checked state, whether the
// user toggled it or the program set a new state; the box already shows the new state.
class TCheckBox : public QCheckBox {
public:
    explicit TCheckBox(QWidget* parent);

    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked) { setChecked(checked); }
    void SetCaption(const QString& caption) { setText(caption); }
    void SetFontColor(const QColor& color);

    TNotifyEvent OnClick;
};
