#pragma once

#include <chrono>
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

    using KeyOut = std::function<void(
        int key, std::chrono::steady_clock::time_point heard, std::chrono::steady_clock::time_point ends)>;
    // Where each tone of a piano key goes as it is placed in the sound: when it is heard and
    // when it ends (the MIDI output, while one is open).
    KeyOut keyOut;
    // The piano key the next tone plays: marked by the key's handler and by FocusKey (a
    // sequence's key), taken by the tone. A tone no key marked (Play's) is no key's.
    int keyOfNextTone = 0;
    // Set while a note from the MIDI input plays its key: that tone goes out no more.
    bool playingMidiInput = false;
    // False: tones are silent, keeping their length, and still go out through keyOut.
    bool soundKeys = true;
};

// The one instance the window's handlers hand to the engine.
AppPlatform& Platform();
