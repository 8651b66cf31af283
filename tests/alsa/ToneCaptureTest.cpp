#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "AlsaFixture.h"
#include "Signal.h"
#include "sound/AlsaTone.h"

using namespace alsa_fixture;
using namespace signal_check;

namespace {

constexpr unsigned Rate = 48000; // the test devices take the rate the tone asks for

std::vector<int16_t> PlayAndCapture(uint32_t frequencyHz, uint32_t durationMs, double* elapsedMs = nullptr)
{
    std::filesystem::remove(Path("capture.raw"));
    AlsaTone tone("capture");
    const double ms = TimeMs([&] { tone.Play(frequencyHz, durationMs); });
    if (elapsedMs)
        *elapsedMs = ms;
    if (tone.IsOpen()) {
        EXPECT_EQ(tone.DeviceSetup().rate, Rate);
    }
    // Read while the device is still open: the whole tone must be out when Play returns.
    const std::vector<int16_t> capture = ReadSamples(Path("capture.raw"));
    if (durationMs == 0) {
        EXPECT_TRUE(capture.empty());
        return capture;
    }
    const std::vector<std::vector<int16_t>> tones
        = SplitTones(capture, { (size_t { durationMs } * Rate + 500) / 1000 });
    return tones.empty() ? std::vector<int16_t> {} : tones[0];
}

} // namespace

TEST(AlsaTone, PlaysACleanSineOfExactlyTheRequestedLength)
{
    struct Case {
        uint32_t hz;
        uint32_t ms;
        size_t samples;
    };
    for (const Case c : { Case { 262, 250, 12000 }, Case { 440, 100, 4800 }, Case { 1996, 300, 14400 },
             Case { 37, 300, 14400 }, Case { 8000, 50, 2400 } }) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.ms << " ms");
        double elapsed = 0;
        const std::vector<int16_t> s = PlayAndCapture(c.hz, c.ms, &elapsed);
        EXPECT_GE(elapsed, c.ms);
        EXPECT_LE(elapsed, c.ms + 100) << "a tone on a device that takes it at once";
        ASSERT_EQ(s.size(), c.samples);

        EXPECT_NEAR(Frequency(s, Rate, Rate / 100), c.hz, 0.5);
        const int peak = Peak(s);
        EXPECT_GT(peak, 32768 / 4) << "too quiet to hear";
        // Faded in and out: silent at both ends, and well below full level for the first
        // and last half millisecond.
        EXPECT_LE(std::abs(s.front()), peak / 100);
        EXPECT_LE(std::abs(s.back()), peak / 100);
        EXPECT_LE(Peak(s, 0, 24), peak * 15 / 100);
        EXPECT_LE(Peak(s, s.size() - 24), peak * 15 / 100);
        // No click anywhere, also where one chunk of samples meets the next.
        const double sineStep = 2 * peak * std::sin(std::numbers::pi * c.hz / Rate);
        EXPECT_LE(LargestStep(s), sineStep + peak / 100 + 2);
    }
}

TEST(AlsaTone, FrequenciesTheRateCannotCarryAreSilenceOfTheSameLength)
{
    struct Case {
        uint32_t hz;
        uint32_t ms;
        size_t samples;
        bool audible;
    };
    for (const Case c : { Case { 24000, 100, 4800, false }, Case { 24001, 60, 2880, false },
             Case { 32767, 100, 4800, false }, Case { 0x80000000u, 50, 2400, false }, Case { 0, 80, 3840, false },
             Case { 23999, 100, 4800, true }, Case { 440, 0, 0, false } }) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.ms << " ms");
        double elapsed = 0;
        const std::vector<int16_t> s = PlayAndCapture(c.hz, c.ms, &elapsed);
        EXPECT_GE(elapsed, c.ms);
        EXPECT_EQ(s.size(), c.samples);
        if (c.audible)
            EXPECT_GT(Peak(s), 1000);
        else
            EXPECT_EQ(Peak(s), 0);
    }
}

TEST(AlsaTone, KeepsTheDeviceOpenAndLosesNothingBetweenTones)
{
    std::filesystem::remove(Path("capture.raw"));
    AlsaTone tone("capture");
    tone.Play(440, 100);
    tone.Play(262, 50);
    tone.Play(1996, 150);
    // A device opened again would have started the file afresh.
    const std::vector<std::vector<int16_t>> tones = SplitTones(ReadSamples(Path("capture.raw")), { 4800, 2400, 7200 });
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_NEAR(Frequency(tones[0], Rate, 480), 440, 0.5);
    EXPECT_NEAR(Frequency(tones[1], Rate, 480), 262, 0.5);
    EXPECT_NEAR(Frequency(tones[2], Rate, 480), 1996, 0.5);
    for (const std::vector<int16_t>& t : tones) {
        EXPECT_LE(std::abs(t.front()), 200);
        EXPECT_LE(std::abs(t.back()), 200);
    }
}
