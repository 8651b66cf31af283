#include <gtest/gtest.h>

#include "engine/PlaybackSettings.h"

TEST(PlaybackSettings, StartsWithTheBuiltInTuningAndTiming)
{
    const TPlaybackSettings s;
    // clang-format off
    const int32_t expected[KeyCount + 1] = {
        1,                                                                  // no key
        262, 278, 294, 312, 330, 349, 371, 393, 416, 440, 470, 499,         // C4..B4
        523, 556, 587, 624, 659, 698, 742, 785, 832, 880, 940, 998,         // C5..B5
        1046, 1112, 1174, 1248, 1318, 1396, 1484, 1570, 1664, 1760, 1880, 1996, // C6..B6
    };
    // clang-format on
    for (int key = 0; key <= KeyCount; ++key)
        EXPECT_EQ(s.NoteFrequency[key], expected[key]) << "key " << key;
    for (int key = 1; key <= KeyCount; ++key) // every note is one the tone service accepts
        EXPECT_TRUE(s.NoteFrequency[key] >= 37 && s.NoteFrequency[key] <= 32767);

    struct Field {
        const char* name;
        int32_t value, expected;
    };
    for (const Field f : { Field { "StopRequested", s.StopRequested, 1 }, Field { "AutoTempo", s.AutoTempo, 1 },
             Field { "NoteDuration", s.NoteDuration, 100 }, Field { "BeatUnit", s.BeatUnit, 250 },
             Field { "Beat", s.Beat, 8 }, Field { "StepSpread", s.StepSpread, 5 },
             Field { "LowestKey", s.LowestKey, 1 }, Field { "HighestKey", s.HighestKey, 36 } })
        EXPECT_EQ(f.value, f.expected) << f.name;
}
