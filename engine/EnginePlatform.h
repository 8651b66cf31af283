#pragma once

#include <cstdint>

// Everything the engine needs from the outside world. The program implements it over the
// real window and sound card; tests implement it on a simulated clock.
class EnginePlatform {
public:
    virtual ~EnginePlatform() = default;

    // Sounds one tone and returns when it has ended. A sequence's tone says how long the
    // pause before it is, counted from the end of its previous tone, so the sound can keep
    // the sequence's rhythm though this call comes a moment late; the first of a sequence
    // says ToneOpensSequence, so the sound leaves room for the next to come late; a tone
    // asked for on its own (a key, Play) says ToneOnItsOwn, and is heard as soon as it can.
    static constexpr uint32_t ToneOnItsOwn = UINT32_MAX;
    static constexpr uint32_t ToneOpensSequence = UINT32_MAX - 1;
    virtual void Tone(uint32_t frequencyHz, uint32_t durationMs, uint32_t pauseBeforeMs) = 0;
    // Milliseconds, wrapping at 2^32.
    virtual uint32_t TickCount() = 0;
    // Dispatches all pending window messages; handlers may run nested from here. With none
    // pending it sleeps until one arrives, but no later than the moment the tick count has
    // moved `maxIdleMs` past `fromTick`, so a wait costs one wake-up instead of a poll.
    virtual void ProcessMessages(uint32_t fromTick, uint32_t maxIdleMs) = 0;
    // Moves the keyboard focus to key 1..36, which marks it as playing.
    virtual void FocusKey(int key) = 0;
    // Calendar time in whole seconds.
    virtual int64_t CalendarSeconds() = 0;
};
