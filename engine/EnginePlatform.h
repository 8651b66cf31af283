#pragma once

#include <cstdint>

// Everything the engine needs from the outside world. The program implements it over the
// real window and sound card; tests implement it on a simulated clock.
class EnginePlatform {
public:
    virtual ~EnginePlatform() = default;

    // Sounds one tone and returns when it has ended.
    virtual void Tone(uint32_t frequencyHz, uint32_t durationMs) = 0;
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
