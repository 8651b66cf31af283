#include <gtest/gtest.h>

#include "SimulatedPlatform.h"
#include "engine/PumpWait.h"

TEST(PumpWait, SleepsOnceToItsEndWhenNoMessageComes)
{
    struct Case {
        uint32_t start;
        int16_t ms;
    };
    for (const Case c : { Case { 0, 20 }, Case { 1000, 250 }, Case { 0xFFFFFFF0u, 250 }, Case { 0xFFFFFFFFu, 20 } }) {
        SimulatedPlatform p;
        p.now = c.start;
        const uint32_t elapsed = PumpWait(p, c.ms);
        EXPECT_EQ(elapsed, static_cast<uint32_t>(c.ms)) << "start " << c.start;
        EXPECT_EQ(p.now - c.start, static_cast<uint32_t>(c.ms)) << "start " << c.start;
        EXPECT_EQ(p.dispatches, 1) << "start " << c.start;
    }
}

TEST(PumpWait, ZeroReturnsAtOnceWithoutDispatching)
{
    SimulatedPlatform p;
    bool ran = false;
    p.At(0, [&] { ran = true; });
    EXPECT_EQ(PumpWait(p, 0), 0u);
    EXPECT_EQ(p.dispatches, 0);
    EXPECT_FALSE(ran);
}

TEST(PumpWait, MessagesRunNestedInsideTheWait)
{
    SimulatedPlatform p;
    p.now = 0xFFFFFF00u; // the nested wait crosses the wrap
    std::vector<uint32_t> innerEnds;
    p.At(p.now + 100, [&] {
        PumpWait(p, 250);
        innerEnds.push_back(p.now);
    });
    const uint32_t start = p.now;
    const uint32_t elapsed = PumpWait(p, 250);
    ASSERT_EQ(innerEnds.size(), 1u);
    // The inner wait ran to its end inside the outer one, which then ended at once.
    EXPECT_EQ(innerEnds[0] - start, 100u + 250u);
    EXPECT_EQ(elapsed, 350u);
}

TEST(PumpWait, EachMessageWakesTheWaitWhichSleepsOnToTheSameEnd)
{
    SimulatedPlatform p;
    p.now = 0xFFFFFF20u; // the end lies past the wrap
    std::vector<uint32_t> ranAt;
    for (uint32_t offset : { 30u, 30u, 200u })
        p.At(p.now + offset, [&] { ranAt.push_back(p.now); });
    const uint32_t start = p.now;
    EXPECT_EQ(PumpWait(p, 250), 250u);
    EXPECT_EQ(ranAt, (std::vector<uint32_t> { start + 30, start + 30, start + 200 }));
    // One wake-up for the two messages due together, one for the third, one at the end.
    EXPECT_EQ(p.dispatches, 3);
}
