#include <gtest/gtest.h>

#include <filesystem>

#include "AlsaFixture.h"
#include "Signal.h"
#include "platform/WinApi.h"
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
        PrepareSound(nullptr);
        EXPECT_GE(elapsed, 120);
        const std::vector<std::vector<int16_t>> tones = SplitTones(ReadSamples(Path("default.raw")), { 5760 });
        ASSERT_EQ(tones.size(), 1u);
        EXPECT_NEAR(Frequency(tones[0], 48000, 480), 440, 0.5);
    }
    // With no device handed over, silent but as long as asked.
    const double elapsed = TimeMs([] { Beep(440, 60); });
    EXPECT_GE(elapsed, 60);
    EXPECT_LE(elapsed, 60 + 50);
}
