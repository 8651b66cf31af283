#pragma once

#include <array>
#include <cstdint>

inline constexpr int KeyCount = 36;

// The one record shared by the window's handlers and the sequences. Handlers can run
// nested inside a sequence's waits, so readers re-read fields instead of caching them.
struct TPlaybackSettings {
    // Entry 0 belongs to no key. A fixed table, deliberately not equal temperament.
    // clang-format off
    std::array<int32_t, KeyCount + 1> NoteFrequency{
        1,
        262,  278,  294,  312,  330,  349,  371,  393,  416,  440,  470,  499,
        523,  556,  587,  624,  659,  698,  742,  785,  832,  880,  940,  998,
        1046, 1112, 1174, 1248, 1318, 1396, 1484, 1570, 1664, 1760, 1880, 1996,
    };
    // clang-format on
    uint8_t StopRequested = 1;
    uint8_t AutoTempo = 1;
    int32_t NoteDuration = 100; // ms
    int32_t BeatUnit = 250; // ms
    int32_t Beat = 8;
    int32_t StepSpread = 5;
    int32_t LowestKey = 1;
    int32_t HighestKey = 36;
};

extern TPlaybackSettings PlaybackSettings;

// Everything of the engine that lives as long as the program (these settings and the random
// generator's state) back to its start-up value: for tests, which run the engine many times
// in one process.
void ResetEngineState();
