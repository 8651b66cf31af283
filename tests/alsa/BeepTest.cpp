/*
 * Checks Beep with a prepared device, by its duration and the captured pitch, and with none, by
 * duration alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "AlsaFixture.h"
#include "Signal.h"
#include "platform/Beep.h"
#include "sound/AlsaTone.h"

using namespace alsa_fixture;
using namespace signal_check;

TEST(Beep, PlaysOnThePreparedDeviceAndBlocksForTheToneAndWithoutOneKeepsTheLength)
{
    std::filesystem::remove(Path("default.raw"));
    {
        AlsaTone sound("default");
        PrepareSound(&sound);
        const double elapsed = TimeMs([] { Beep(440, 120); });
        // Withdrawn before `sound` is destroyed, so Beep is not left with a dangling pointer.
        PrepareSound(nullptr);
        EXPECT_GE(elapsed, 120);
        sound.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(1));
        const std::vector<int16_t> capture = ReadSamples(Path("default.raw"));
        const std::vector<SoundRun> runs = SoundRuns(capture);
        ASSERT_EQ(runs.size(), 1u);
        // 120 ms at 48 kHz is 5760 frames, the length ToneOf requires of the run.
        EXPECT_NEAR(Frequency(ToneOf(capture, runs[0], 440, 5760), 48000, 480), 440, 0.5);
    }
    // With no device handed over, silent but as long as asked.
    const double elapsed = TimeMs([] { Beep(440, 60); });
    EXPECT_GE(elapsed, 60);
    EXPECT_LE(elapsed, 60 + 50);
}
