#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "sound/StreamClock.h"

namespace {

using Clock = StreamClock::Clock;
using std::chrono::microseconds;

constexpr unsigned Rate = 48000;

// A device seen from its thread: it starts `startUs` after the stream, then takes samples at
// Rate x (1 + ppm), `chunk` frames at a time (1: continuously, as a card's pointer moves),
// and is looked at every `lookUs`.
struct Device {
    double ppm;
    uint64_t chunk;
    int64_t startUs;
    int64_t lookUs;

    double TrueFrame(int64_t us) const
    {
        return us < startUs ? 0.0 : static_cast<double>(us - startUs) * 1e-6 * Rate * (1 + ppm * 1e-6);
    }
    uint64_t Seen(int64_t us) const
    {
        const auto frames = static_cast<uint64_t>(TrueFrame(us));
        return frames / chunk * chunk;
    }
};

} // namespace

// The clock follows the device's own rate and where it started, whatever the system clock
// says, and a server's cycles do not shake it: after a minute it is where the device is,
// within a fraction of a millisecond (or, for a server, within its cycle).
TEST(StreamClock, FollowsTheDeviceThroughDriftLateStartsAndServerCycles)
{
    struct Case {
        const char* what;
        Device device;
        double toleranceFrames;
    };
    const Case cases[] = {
        { "a card on time", { 0, 1, 0, 5333 }, 5 },
        { "a card 1000 ppm fast", { 1000, 1, 0, 5333 }, 24 },
        { "a card 1000 ppm slow", { -1000, 1, 0, 5333 }, 24 },
        { "a server that starts 30 ms late, 1024 frames a cycle", { 0, 1024, 30'000, 2667 }, 1024 },
        { "that server 1000 ppm slow", { -1000, 1024, 30'000, 2667 }, 1024 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamClock clock;
        const Clock::time_point start = Clock::time_point {} + std::chrono::hours(1);
        clock.Start(start, Rate);
        int64_t us = 0;
        for (; us <= 60'000'000; us += c.device.lookUs)
            clock.Observe(start + microseconds(us), c.device.Seen(us));
        const Clock::time_point now = start + microseconds(us);
        EXPECT_NEAR(clock.FrameAt(now), c.device.TrueFrame(us), c.toleranceFrames);
        // Where it says a frame plays is the other way round of the same.
        const double frame = clock.FrameAt(now) + 4800;
        EXPECT_NEAR(std::chrono::duration<double>(clock.TimeOf(frame) - now).count(), 0.1, 1e-6);
    }
}

// Until the device takes its first sample the stream stands at its start; the first sample
// taken puts it where the device is at once, as does a device that stood still or skipped.
TEST(StreamClock, StandsUntilTheDeviceMovesAndJumpsWithADeviceThatJumps)
{
    StreamClock clock;
    const Clock::time_point start = Clock::time_point {} + std::chrono::hours(1);
    clock.Start(start, Rate);
    clock.Observe(start + microseconds(20'000), 0);
    EXPECT_FALSE(clock.Moving());
    EXPECT_DOUBLE_EQ(clock.FrameAt(start + microseconds(20'000)), 0.0);
    EXPECT_LT(clock.FrameAt(start + microseconds(10'000)), 0.0) << "before its start, the stream is before frame 0";

    clock.Observe(start + microseconds(40'000), 1024);
    EXPECT_TRUE(clock.Moving());
    EXPECT_DOUBLE_EQ(clock.FrameAt(start + microseconds(40'000)), 1024.0);

    // Observed smoothly for a second, then the device is found 300 ms further on.
    int64_t us = 40'000;
    for (; us < 1'040'000; us += 5000)
        clock.Observe(start + microseconds(us), 1024 + static_cast<uint64_t>((us - 40'000) * Rate / 1'000'000));
    const uint64_t skipped = 1024 + static_cast<uint64_t>((us - 40'000) * Rate / 1'000'000) + Rate * 3 / 10;
    clock.Observe(start + microseconds(us), skipped);
    EXPECT_DOUBLE_EQ(clock.FrameAt(start + microseconds(us)), static_cast<double>(skipped));
}
