/*
 * Pins the values a newly constructed TPlaybackSettings holds, so a changed default shows up here
 * by field name.
 */
#include <gtest/gtest.h>

#include "engine/PlaybackSettings.h"

// The tuning table is held to the notes the keys sound in Keyboard.EachKeySoundsTheNoteItIsNamed.
TEST(PlaybackSettings, StartsWithTheBuiltInTiming)
{
    // A local object keeps the check independent of what other tests left in the global settings.
    const TPlaybackSettings s;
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
