#include <gtest/gtest.h>

#include "AlsaFixture.h"
#include "sound/AlsaTone.h"
#include "sound/Shutdown.h"
#include "sound/ToneRecording.h"

using namespace alsa_fixture;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(SoundShutdownDeathTest, EndingWithTheServerHeldUpSaysSoInOneLineAndEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StallingReader reader;
    ToneRecording recording;
    {
        // A device that answers closes in time, and the process goes on.
        AlsaTone tone("stalling");
        tone.Play(440, 50);
        ShutdownSound(&tone, recording, Clock::now() + 5s, 3);
        EXPECT_FALSE(tone.IsOpen());
    }
    AlsaTone tone("stalling");
    tone.Play(440, 50);
    reader.Stop();
    // Far more than the FIFO holds: the device thread stays inside ALSA's write.
    tone.Play(440, 250);
    ASSERT_FALSE(tone.Answering());
    const auto start = Clock::now();
    EXPECT_EXIT(ShutdownSound(&tone, recording, Clock::now() + 300ms, 3), testing::ExitedWithCode(3),
        "sonbrel: the sound device was still not answering at exit; ending without waiting for them\n$");
    // The child starts this test afresh, so allow for its setting up.
    EXPECT_LT(Clock::now() - start, 10s);
    reader.Resume();
}
