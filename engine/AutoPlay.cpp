#include "engine/AutoPlay.h"

#include "engine/EnginePlatform.h"
#include "engine/PlaybackSettings.h"
#include "engine/PumpWait.h"
#include "engine/Random.h"
#include "engine/SequenceGuard.h"
#include "engine/Tone.h"

void AutoPlay(EnginePlatform& platform, const std::function<int32_t()>& playTimeSeconds)
{
    const SequenceGuard guard;
    if (!guard.Admitted())
        return; // nested too deep: the click does nothing
    TPlaybackSettings& s = PlaybackSettings;
    s.StopRequested = 0;
    ReseedRandom(platform);
    // Seconds to milliseconds wraps at 32 bits, and the limit is compared unsigned: a
    // negative time means about 49 days.
    const uint32_t limitMs = static_cast<uint32_t>(playTimeSeconds()) * 1000u;

    int32_t key = RandomBelow(10) + 7;
    int32_t lengthMs = NoteLength();
    std::optional<int16_t> rest; // none before the first note
    const uint32_t start = platform.TickCount();
    while (platform.TickCount() - start < limitMs) {
        // Seeded per note: the notes of one calendar second share their rest, step and
        // length, which gives the melody its even stretches.
        ReseedRandom(platform);
        platform.FocusKey(key);
        SoundAfter(platform, s.NoteFrequency[key], lengthMs, rest);
        rest = static_cast<int16_t>(RandomBelow(2) * s.BeatUnit);
        PumpWait(platform, *rest);
        if (s.StopRequested)
            return;

        key = RandomBelow(2 * s.StepSpread) + key - s.StepSpread;
        if (key < s.LowestKey)
            key = RandomBelow(10) + s.LowestKey;
        if (key > s.HighestKey)
            key = s.HighestKey - RandomBelow(10);
        // Read afresh: the box, the slider and the Delay field may change during the run.
        lengthMs = s.AutoTempo ? (RandomBelow(s.Beat) + 1) * s.BeatUnit : NoteLength();
    }
}
