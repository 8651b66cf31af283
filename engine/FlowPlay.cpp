/*
 * Plays the keys as a run up and back down, each as focus, tone, then a pause that dispatches
 * messages. A handler run in that pause can set StopRequested, which the loops read right after
 * it.
 */
#include "engine/FlowPlay.h"

#include "engine/EnginePlatform.h"
#include "engine/PlaybackSettings.h"
#include "engine/PumpWait.h"
#include "engine/SequenceGuard.h"
#include "engine/Tone.h"

namespace {

constexpr int16_t PauseMs = 20;

void PlayKey(EnginePlatform& platform, int key, int32_t lengthMs, bool first)
{
    platform.FocusKey(key);
    // No earlier tone exists to count the first pause from.
    SoundAfter(platform, PlaybackSettings.NoteFrequency[key], lengthMs,
        first ? std::nullopt : std::optional<int16_t>(PauseMs));
    PumpWait(platform, PauseMs);
}

} // namespace

void FlowPlay(EnginePlatform& platform)
{
    const SequenceGuard guard;
    if (!guard.Admitted())
        return; // nested too deep: the click does nothing
    // Cleared after admission, so a refused start leaves a pending stop alone.
    PlaybackSettings.StopRequested = 0;
    const int32_t lengthMs = NoteLength(); // read once: Delay changes wait for the next run

    for (int key = 1; key <= KeyCount; ++key) {
        PlayKey(platform, key, lengthMs, key == 1);
        if (PlaybackSettings.StopRequested)
            break;
    }
    for (int key = KeyCount; key >= 1; --key) {
        PlayKey(platform, key, lengthMs, false);
        if (PlaybackSettings.StopRequested)
            return;
    }
}
