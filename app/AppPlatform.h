#pragma once

#include <functional>

#include "engine/EnginePlatform.h"

class ToneRecording;

// The engine's view of the running program: the sound card, the system clock, the
// application's message queue and the on-screen keys.
class AppPlatform : public EnginePlatform {
public:
    void Tone(uint32_t frequencyHz, uint32_t durationMs, uint32_t pauseBeforeMs) override;
    uint32_t TickCount() override;
    void ProcessMessages(uint32_t fromTick, uint32_t maxIdleMs) override;
    void FocusKey(int key) override;
    int64_t CalendarSeconds() override;

    // When set, tones go here instead of the sound card: window tests record what a click
    // would have played without waiting for it.
    std::function<void(uint32_t frequencyHz, uint32_t durationMs)> toneSink;
    // Where every tone asked for is also recorded, sink or not; main's, or a test's.
    ToneRecording* recording = nullptr;
};

// The one instance the window's handlers hand to the engine.
AppPlatform& Platform();
