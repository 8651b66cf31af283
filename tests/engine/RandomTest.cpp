#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "SimulatedPlatform.h"
#include "engine/Random.h"

namespace {

std::vector<int32_t> Draws(SimulatedPlatform& p, int32_t n, int count)
{
    ReseedRandom(p);
    std::vector<int32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(RandomBelow(n));
    return values;
}

} // namespace

TEST(Random, EqualSecondsGiveEqualSequencesAndOtherSecondsOtherOnes)
{
    SimulatedPlatform p;
    p.epochSeconds = 1'234'567'890;
    const auto first = Draws(p, 1000, 50);
    const auto again = Draws(p, 1000, 50);
    EXPECT_EQ(first, again);
    p.now = 999; // still the same calendar second
    EXPECT_EQ(Draws(p, 1000, 50), first);
    p.now = 1000;
    EXPECT_NE(Draws(p, 1000, 50), first);
}

TEST(Random, BelowZeroOrLessIsZeroWithoutDrawing)
{
    SimulatedPlatform p;
    ReseedRandom(p);
    const uint32_t before = RandomState;
    for (const int32_t n : { 0, -1, -250 }) {
        EXPECT_EQ(RandomBelow(n), 0) << n;
        EXPECT_EQ(RandomState, before) << n;
    }
    EXPECT_EQ(RandomBelow(1), 0);
    EXPECT_NE(RandomState, before);
}

// Each note reseeds from the calendar second and takes its rest from the first draw and its
// start key from the first draw too, so the first draw of neighbouring seconds must vary.
TEST(Random, FirstDrawAfterNeighbouringSecondsCoversEveryValue)
{
    SimulatedPlatform p;
    for (const int32_t n : { 2, 10, 20 }) {
        std::vector<int> counts(n);
        const int seconds = 2000;
        for (int i = 0; i < seconds; ++i) {
            p.epochSeconds = 1'700'000'000 + i;
            ReseedRandom(p);
            const int32_t v = RandomBelow(n);
            ASSERT_TRUE(v >= 0 && v < n) << v;
            ++counts[v];
        }
        for (int v = 0; v < n; ++v) // loose bounds: only a badly skewed generator fails
            EXPECT_GT(counts[v], seconds / n / 2) << "n " << n << " value " << v;
    }
}
