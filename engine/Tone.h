#pragma once

#include <cstdint>
#include <optional>

class EnginePlatform;

// Every tone of the program goes through here. A negative length is silence, not the
// ~49-day tone its unsigned reading would be.
void Sound(EnginePlatform& platform, int32_t frequencyHz, int32_t durationMs);
// The same for a sequence's tone that follows its previous one after a wait of `pauseMs`
// (PumpWait's count); none yet, or a negative wait, which PumpWait reads as about 49 days,
// makes it the first of a sequence.
void SoundAfter(EnginePlatform& platform, int32_t frequencyHz, int32_t durationMs, std::optional<int16_t> pauseMs);

// NoteDuration as a note length: the Delay field's range, 100..10000 ms. The field copies
// a half-typed value ("5", "99999") into NoteDuration before it applies its limits.
int32_t NoteLength();
