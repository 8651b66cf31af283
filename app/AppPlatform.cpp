#include "app/AppPlatform.h"

#include "app/Unit1.h"
#include "controls/ColorButton.h"
#include "platform/Application.h"
#include "platform/Beep.h"
#include "platform/StayResponsive.h"
#include "platform/WinApi.h"
#include "sound/ToneRecording.h"

void AppPlatform::Tone(uint32_t frequencyHz, uint32_t durationMs, uint32_t pauseBeforeMs)
{
    if (toneSink) {
        if (recording)
            recording->Tone(frequencyHz, durationMs);
        toneSink(frequencyHz, durationMs);
        return;
    }
    // Handed over by this thread, at once: the thread that waits for the tone starts later,
    // on a busy machine much later, and the rhythm is this thread's.
    const BeepTicket ticket = AskBeep(frequencyHz, durationMs,
        pauseBeforeMs == ToneOnItsOwn ? std::nullopt : std::optional(std::chrono::milliseconds(pauseBeforeMs)));
    // Where the sound places it: a sequence's note asked for a moment late keeps its beat in
    // the file too.
    if (recording)
        recording->Tone(frequencyHz, durationMs, ticket.end - std::chrono::milliseconds(durationMs));
    CallStayingResponsive([&] { AwaitBeep(ticket); });
}

uint32_t AppPlatform::TickCount() { return GetTickCount(); }

void AppPlatform::ProcessMessages(uint32_t fromTick, uint32_t maxIdleMs)
{
    Application->ProcessMessages(TickDeadline(fromTick, maxIdleMs));
}

void AppPlatform::FocusKey(int key)
{
    if (key >= 1 && key <= KeyCount && KeyButtons[key])
        KeyButtons[key]->SetFocus();
}

int64_t AppPlatform::CalendarSeconds() { return ::CalendarSeconds(); }

AppPlatform& Platform()
{
    static AppPlatform platform;
    return platform;
}
