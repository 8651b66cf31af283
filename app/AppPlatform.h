#pragma once

#include "engine/EnginePlatform.h"

// The engine's view of the running program: the sound card, the system clock, the
// application's message queue and the on-screen keys.
class AppPlatform : public EnginePlatform {
public:
    void Tone(uint32_t frequencyHz, uint32_t durationMs) override;
    uint32_t TickCount() override;
    void ProcessMessages() override;
    void FocusKey(int key) override;
    int64_t CalendarSeconds() override;
};

// The one instance the window's handlers hand to the engine.
AppPlatform& Platform();
