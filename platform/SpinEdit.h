#pragma once

#include "platform/Edit.h"

class QToolButton;

// An integer field: a single-line edit with a small up/down button pair at its right edge.
// Its value is its text, read strictly and without limits; only leaving the field, writing
// Value and stepping apply the limits, so a half-typed number stays as typed until then.
// Typed printable characters other than digits and a sign are refused; control characters
// (backspace, the clipboard and undo shortcuts) pass, and pasted text is not judged.
class TCSpinEdit : public TEdit {
public:
    explicit TCSpinEdit(QWidget* parent);

    // The text as an integer. A text that is not one is replaced by MinValue, which raises
    // OnChange before this returns MinValue.
    int Value();
    // Sets the text to the value brought within the limits.
    void SetValue(int value);

    // The limits apply unless the two are equal.
    int MinValue = 0;
    int MaxValue = 0;
    int Increment = 1;

protected:
    void KeyPress(char& Key) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int CheckValue(int value) const;
    void Step(int direction);

    QToolButton* up_;
    QToolButton* down_;
};
