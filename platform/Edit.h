#pragma once

#include <QLineEdit>
#include <functional>

#include "platform/Classes.h"

using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

// The single-line edit. Every typed character -- printable ones, backspace, Enter, Escape
// and the control characters of Ctrl+letter -- passes through KeyPress before the editing
// logic sees it; navigation keys, Delete and the clipboard keys Shift+Insert, Ctrl+Insert
// and Shift+Delete are not typed characters and go straight to editing. A key pressed with
// Alt types nothing and changes nothing.
class TEdit : public QLineEdit {
public:
    explicit TEdit(QWidget* parent);

    QString Text() const { return text(); }
    // An unchanged text changes nothing and raises no OnChange.
    void SetText(const QString& text);
    // The caret position, or the lower end of the selection.
    int SelStart() const;
    int SelLength() const { return static_cast<int>(selectedText().size()); }
    void SetFocus() { setFocus(Qt::OtherFocusReason); }

    // Entering the field other than by a mouse click selects the whole text.
    bool AutoSelect = true;

    // Follows every change of the text, typed or set by the program.
    TNotifyEvent OnChange;
    TKeyPressEvent OnKeyPress;

protected:
    // Sees each typed character before editing and drops it when Key comes back as 0.
    // This one fires OnKeyPress; what escapes it reaches the error box and the character
    // is not inserted.
    virtual void KeyPress(char& Key);

    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};
