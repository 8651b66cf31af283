#include "platform/Edit.h"

#include <QKeyEvent>
#include <optional>

namespace {

constexpr char Backspace = 8;

// The one-byte character a key press types, if it types one. Characters beyond one byte
// are judged as "?", the way a one-byte character set shows them. Control characters come
// only from the keys named here: on X11 the Delete key's text is U+007F too, but Delete
// edits, it does not type.
std::optional<char> TypedCharacter(const QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    if (key == Qt::Key_Backspace)
        return ctrl ? char(127) : Backspace;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return ctrl ? char(10) : char(13);
    if (key == Qt::Key_Escape)
        return char(27);
    if (ctrl) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return char(key - Qt::Key_A + 1);
        return std::nullopt;
    }
    if (key == Qt::Key_Tab)
        return char(9);
    const QString text = event->text();
    if (text.isEmpty())
        return std::nullopt;
    const char16_t c = text.front().unicode();
    if (c < 32 || c == 127)
        return std::nullopt;
    return c < 256 ? char(c) : '?';
}

} // namespace

TEdit::TEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // Composed text would arrive as one string and bypass KeyPress; typing stays per key.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(this, &QLineEdit::textChanged, this, [this] { Fire(OnChange, this); });
}

void TEdit::SetText(const QString& newText)
{
    if (newText != text())
        setText(newText);
}

int TEdit::SelStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }

void TEdit::KeyPress(char& Key)
{
    // Called directly, not through Fire: a failure here must also keep the character out.
    if (OnKeyPress)
        OnKeyPress(this, Key);
}

void TEdit::keyPressEvent(QKeyEvent* event)
{
    // Alt+key is an accelerator, never typing: the field leaves it to the window. AltGr
    // arrives without the Alt modifier on X11, so its characters are typed as usual.
    if (event->modifiers() & Qt::AltModifier) {
        event->ignore();
        return;
    }
    const std::optional<char> typed = TypedCharacter(event);
    if (!typed) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    char key = *typed;
    bool passed = false;
    CallHandler([&] {
        KeyPress(key);
        passed = true;
    });
    if (!passed || key == 0) {
        event->accept();
        return;
    }
    if (key == *typed) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // A handler put another character in its place.
    event->accept();
    if (key == Backspace)
        backspace();
    else if (static_cast<unsigned char>(key) >= 32 && key != 127)
        insert(QString(QChar(static_cast<unsigned char>(key))));
}

void TEdit::focusInEvent(QFocusEvent* event)
{
    const int cursor = cursorPosition();
    const int start = selectionStart();
    const int length = SelLength();
    QLineEdit::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    const bool entered
        = reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    if (AutoSelect && entered)
        selectAll();
    else if (!AutoSelect) {
        // Qt selects all on Tab by itself; without AutoSelect the old caret stays.
        if (length > 0)
            setSelection(start, length);
        else
            setCursorPosition(cursor);
    }
}
