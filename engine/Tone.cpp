/*
 * Turns signed lengths and optional pauses into the unsigned arguments of the platform's blocking
 * Tone call.
 */
#include "engine/Tone.h"

#include <algorithm>

#include "engine/EnginePlatform.h"
#include "engine/PlaybackSettings.h"

void Sound(EnginePlatform& platform, int32_t frequencyHz, int32_t durationMs)
{
    platform.Tone(static_cast<uint32_t>(frequencyHz), static_cast<uint32_t>(std::max(durationMs, 0)),
        EnginePlatform::ToneOnItsOwn);
}

void SoundAfter(EnginePlatform& platform, int32_t frequencyHz, int32_t durationMs, std::optional<int16_t> pauseMs)
{
    // A rest of 0 stays a real pause; cast unchecked, -1 would become UINT32_MAX, which is
    // ToneOnItsOwn.
    const uint32_t pause
        = pauseMs && *pauseMs >= 0 ? static_cast<uint32_t>(*pauseMs) : EnginePlatform::ToneOpensSequence;
    platform.Tone(static_cast<uint32_t>(frequencyHz), static_cast<uint32_t>(std::max(durationMs, 0)), pause);
}

// Clamps only the returned copy: 5 gives 100, while NoteDuration keeps 5.
int32_t NoteLength() { return std::clamp(PlaybackSettings.NoteDuration, 100, 10000); }
