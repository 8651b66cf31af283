#include "app/AppPlatform.h"

#include <thread>

#include "app/Unit1.h"
#include "controls/ColorButton.h"
#include "platform/Application.h"
#include "platform/Beep.h"
#include "platform/StayResponsive.h"
#include "platform/WinApi.h"
#include "sound/ToneRecording.h"

void AppPlatform::Tone(uint32_t frequencyHz, uint32_t durationMs, uint32_t pauseBeforeMs)
{
    const int key = playingMidiInput || !keyOut ? 0 : keyOfNextTone;
    keyOfNextTone = 0;
    const std::chrono::milliseconds length(durationMs);
    if (toneSink) {
        if (recording)
            recording->Tone(frequencyHz, durationMs);
        if (key) {
            const auto now = std::chrono::steady_clock::now();
            keyOut(key, now, now + length);
        }
        toneSink(frequencyHz, durationMs);
        return;
    }
    if (!soundKeys) {
        // As with no sound device: silent, as long as asked, and heard (by a synthesizer) now.
        const auto now = std::chrono::steady_clock::now();
        if (key)
            keyOut(key, now, now + length);
        CallStayingResponsive([&] { std::this_thread::sleep_until(now + length); });
        return;
    }
    // Handed over by this thread, at once: the thread that waits for the tone starts later,
    // on a busy machine much later, and the rhythm is this thread's.
    const BeepPlace place = pauseBeforeMs == ToneOnItsOwn ? BeepPlace::OnItsOwn
        : pauseBeforeMs == ToneOpensSequence              ? BeepPlace::FirstOfSequence
                                                          : BeepPlace::AfterPause;
    const BeepTicket ticket = AskBeep(frequencyHz, durationMs, place, std::chrono::milliseconds(pauseBeforeMs));
    const auto asked = ticket.end - length;
    // Where the sound places it: a sequence's note asked for a moment late keeps its beat in
    // the file too.
    if (recording)
        recording->Tone(frequencyHz, durationMs, asked);
    CallStayingResponsive([&] {
        // Sent once the sound has placed the tone, so it goes out as the tone is heard.
        if (key) {
            const auto heard = BeepHeardAt(ticket).value_or(asked);
            keyOut(key, heard, heard + length);
        }
        AwaitBeep(ticket);
    });
}

uint32_t AppPlatform::TickCount() { return GetTickCount(); }

void AppPlatform::ProcessMessages(uint32_t fromTick, uint32_t maxIdleMs)
{
    Application->ProcessMessages(TickDeadline(fromTick, maxIdleMs));
}

void AppPlatform::FocusKey(int key)
{
    keyOfNextTone = key;
    if (key >= 1 && key <= KeyCount && KeyButtons[key])
        KeyButtons[key]->SetFocus();
}

int64_t AppPlatform::CalendarSeconds() { return ::CalendarSeconds(); }

AppPlatform& Platform()
{
    static AppPlatform platform;
    return platform;
}
