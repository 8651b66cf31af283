#include "engine/FlowPlay.h"

#include "engine/EnginePlatform.h"
#include "engine/PlaybackSettings.h"
#include "engine/PumpWait.h"
#include "engine/SequenceGuard.h"
#include "engine/Tone.h"

namespace {

void PlayKey(EnginePlatform& platform, int key, int32_t lengthMs)
{
    platform.FocusKey(key);
    Sound(platform, PlaybackSettings.NoteFrequency[key], lengthMs);
    PumpWait(platform, 20);
}

} // namespace

void FlowPlay(EnginePlatform& platform)
{
    const SequenceGuard guard;
    if (!guard.Admitted())
        return; // nested too deep: the click does nothing
    PlaybackSettings.StopRequested = 0;
    const int32_t lengthMs = NoteLength(); // read once: Delay changes wait for the next run

    for (int key = 1; key <= KeyCount; ++key) {
        PlayKey(platform, key, lengthMs);
        if (PlaybackSettings.StopRequested)
            break;
    }
    for (int key = KeyCount; key >= 1; --key) {
        PlayKey(platform, key, lengthMs);
        if (PlaybackSettings.StopRequested)
            return;
    }
}
