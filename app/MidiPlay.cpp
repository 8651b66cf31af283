#include "app/MidiPlay.h"

#include <QPointer>

#include "app/Unit1.h"
#include "app/Unit1KeyboardPlay.h"
#include "controls/ColorButton.h"

namespace {

void PlayKey(int key)
{
    // A window closed meanwhile left no key behind.
    const QPointer<TColorButton> button = KeyButtons[static_cast<size_t>(key)];
    if (!button)
        return;
    PressLikeLeftMouse(*button);
    // A note-off does nothing, so the key is let go at once, as a short click lets go of it.
    if (button)
        ReleaseLikeLeftMouse(*button);
}

} // namespace

MidiPlay::MidiPlay()
    : input_([this](int key) {
        // The library's thread never touches the window.
        QMetaObject::invokeMethod(
            &receiver_, [key] { PlayKey(key); }, Qt::QueuedConnection);
    })
{
}
