#include "app/MidiPlay.h"

#include <QPointer>

#include "app/AppPlatform.h"
#include "app/Unit1.h"
#include "app/Unit1KeyboardPlay.h"
#include "controls/ColorButton.h"
#include "engine/PlaybackSettings.h"

namespace {

void PlayKey(int key)
{
    // A window closed meanwhile left no key behind.
    const QPointer<TColorButton> button = KeyButtons[static_cast<size_t>(key)];
    if (!button)
        return;
    // Not sent back out: a patch bay that connects the output to the input would loop.
    Platform().playingMidiInput = true;
    PressLikeLeftMouse(*button);
    Platform().playingMidiInput = false;
    // A note-off does nothing, so the key is let go at once, as a short click lets go of it.
    if (button)
        ReleaseLikeLeftMouse(*button);
}

} // namespace

MidiPlay::MidiPlay()
    : client_(KeyRange { LowestNote, KeyCount })
    , wake_(client_.Notes().WakeFd(), QSocketNotifier::Read)
{
    QObject::connect(&wake_, &QSocketNotifier::activated, [this] { PlayWaiting(); });
}

MidiPlay::~MidiPlay() { Platform().keyOut = nullptr; }

bool MidiPlay::Open(std::string& reason)
{
    if (!client_.Open(reason))
        return false;
    SendKeysOut();
    return true;
}

void MidiPlay::OpenWith(std::unique_ptr<MidiBackEnd> backEnd)
{
    client_.OpenWith(std::move(backEnd));
    SendKeysOut();
}

void MidiPlay::SendKeysOut()
{
    Platform().keyOut = [this](int key, auto heard, auto ends) { client_.SendNote(LowestNote + key - 1, heard, ends); };
}

void MidiPlay::StartClosing()
{
    Platform().keyOut = nullptr;
    client_.StartClosing();
}

void MidiPlay::PlayWaiting()
{
    NoteQueue& notes = client_.Notes();
    notes.TakeWake();
    // A key blocks for its tone while the window answers; a note arriving meanwhile plays
    // from there, in turn.
    while (const auto key = notes.Pop())
        PlayKey(*key);
}
