#include <gtest/gtest.h>

#include "SimulatedPlatform.h"
#include "engine/AutoPlay.h"
#include "engine/FlowPlay.h"
#include "engine/PlaybackSettings.h"
#include "engine/SequenceGuard.h"

// Clicks on "Auto Play" and "Flow Play" by turns, each landing in the newest run's pause,
// well past the depth limit; then one Stop. Starts beyond the limit do nothing at all, every
// admitted run ends on the Stop, and the next click starts normally again.
TEST(SequenceGuard, StartsBeyondTheDepthLimitDoNothingAndEveryRunEndsOnStop)
{
    ResetEngineState();
    SimulatedPlatform p;
    constexpr int attempts = MaxNestedSequences + 40;
    int started = 0, returned = 0, refused = 0, deepest = 0;
    bool posted = false, stopped = false;
    p.onTone = [&](const SimulatedPlatform::Note&) {
        deepest = std::max(deepest, SequenceGuard::Depth());
        if (posted || stopped)
            return;
        posted = true;
        if (started == attempts) {
            p.At(p.now, [&] {
                PlaybackSettings.StopRequested = 1;
                stopped = true;
            });
            return;
        }
        p.At(p.now, [&] {
            posted = false;
            const bool full = SequenceGuard::Depth() == MaxNestedSequences;
            const size_t notes = p.notes.size();
            const uint32_t at = p.now;
            PlaybackSettings.StopRequested = 7; // a start clears it
            if (++started % 2)
                AutoPlay(p, [] { return -1; });
            else
                FlowPlay(p);
            ++returned;
            if (full) {
                ++refused;
                EXPECT_EQ(p.notes.size(), notes);
                EXPECT_EQ(p.now, at);
                EXPECT_EQ(PlaybackSettings.StopRequested, 7);
                PlaybackSettings.StopRequested = 0;
            }
        });
    };
    AutoPlay(p, [] { return -1; });

    EXPECT_TRUE(stopped);
    EXPECT_EQ(started, attempts);
    EXPECT_EQ(returned, attempts);
    EXPECT_EQ(deepest, MaxNestedSequences);
    EXPECT_EQ(refused, attempts + 1 - MaxNestedSequences);
    EXPECT_EQ(SequenceGuard::Depth(), 0);
    EXPECT_EQ(p.Pending(), 0u);

    p.onTone = nullptr;
    p.notes.clear();
    FlowPlay(p);
    EXPECT_EQ(p.notes.size(), 72u) << "a fresh start after the deep nesting";
}
