// Playing the piano keys from the computer keyboard.
#include "app/Unit1KeyboardPlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <array>
#include <map>

#include "app/Unit1.h"
#include "controls/ColorButton.h"

namespace {

// One band: a row of white keys and, on the row above, the black keys between them. A key
// of the upper row lies half a key to the left of the lower one with the same index, so the
// one at index i sits between whites i and i + 1 (S between Z and X, 2 between Q and W).
struct Band {
    uint32_t whiteRow; // X11 key code of the row's first key
    uint32_t blackRow;
    int firstKey; // a white key
    int whiteCount;
};

constexpr Band Bands[] = {
    { 52, 39, 1, 10 }, // Z X C V B N M , . /  under  S D . G H J . L ;
    { 24, 11, 18, 11 }, // Q W E R T Y U I O P [  under  2 3 4 . 6 7 . 9 0 -
};

constexpr bool IsWhite(int key)
{
    const int semitone = (key - 1) % 12;
    return semitone != 1 && semitone != 3 && semitone != 6 && semitone != 8 && semitone != 10;
}

// The band's i-th white key.
int WhiteKey(const Band& band, uint32_t i)
{
    int key = band.firstKey;
    for (uint32_t n = 0; n < i; ++n)
        do
            ++key;
        while (!IsWhite(key));
    return key;
}

// Sees every key event of the application; acts only on those for the form.
class KeyboardPlay : public QObject {
public:
    explicit KeyboardPlay(TMain& form)
        : QObject(&form)
        , form_(form)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // The release of a key held now goes to another window: let go of its piano key here.
        if (type == QEvent::WindowDeactivate && watched == &form_) {
            ReleaseAll();
            return false;
        }
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (type == QEvent::KeyRelease)
            return Release(*key);
        // Only the first delivery, to the focused control (or to the window without one),
        // not the copies a control that ignores the key passes on to its parents.
        QWidget* focus = QApplication::focusWidget();
        QWidget* target = static_cast<QWidget*>(watched);
        if (target != (focus ? focus : &form_) || target->window() != &form_)
            return false;
        const int piano = PianoKeyOfScanCode(key->nativeScanCode());
        // Text fields take every key, digits included; Alt, AltGr, Ctrl and Meta
        // combinations belong to the desktop and to the controls' own shortcuts.
        constexpr Qt::KeyboardModifiers Chords
            = Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::GroupSwitchModifier;
        if (!piano || qobject_cast<QLineEdit*>(focus) || (key->modifiers() & Chords))
            return false;
        // A held key plays once.
        if (key->isAutoRepeat())
            return true;
        Press(piano, key->nativeScanCode());
        return true;
    }

private:
    void Press(int piano, uint32_t scanCode)
    {
        TColorButton* button = KeyButtons[static_cast<size_t>(piano)];
        if (!button)
            return;
        held_[scanCode] = button;
        PressLikeLeftMouse(*button);
    }

    // Letting go of the key lets go of the piano key, as the mouse button's release does.
    bool Release(const QKeyEvent& key)
    {
        const auto held = held_.find(key.nativeScanCode());
        if (held == held_.end())
            return false;
        if (key.isAutoRepeat())
            return true;
        const QPointer<TColorButton> button = held->second;
        held_.erase(held);
        LetGo(button);
        return true;
    }

    void ReleaseAll()
    {
        const auto held = std::move(held_);
        held_.clear();
        for (const auto& [scanCode, button] : held)
            LetGo(button);
    }

    static void LetGo(const QPointer<TColorButton>& button)
    {
        if (button)
            ReleaseLikeLeftMouse(*button);
    }

    TMain& form_;
    std::map<uint32_t, QPointer<TColorButton>> held_;
};

} // namespace

void PressLikeLeftMouse(TColorButton& key)
{
    const QPoint at = key.rect().center();
    // The very message a left mouse press on the key sends: focus, handler, tone.
    TWMMouse press { WM_LBUTTONDOWN, MK_LBUTTON, static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()) };
    key.Perform(press);
}

void ReleaseLikeLeftMouse(TColorButton& key)
{
    const QPointF at = key.rect().center();
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, key.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&key, &release);
}

int PianoKeyOfScanCode(uint32_t scanCode)
{
    for (const Band& band : Bands) {
        const auto whites = static_cast<uint32_t>(band.whiteCount);
        if (scanCode >= band.whiteRow && scanCode < band.whiteRow + whites)
            return WhiteKey(band, scanCode - band.whiteRow);
        if (scanCode >= band.blackRow && scanCode + 1 < band.blackRow + whites) {
            const uint32_t i = scanCode - band.blackRow;
            const int left = WhiteKey(band, i);
            if (WhiteKey(band, i + 1) == left + 2)
                return left + 1;
        }
    }
    return 0;
}

void InstallKeyboardPlay(TMain& form) { qApp->installEventFilter(new KeyboardPlay(form)); }
