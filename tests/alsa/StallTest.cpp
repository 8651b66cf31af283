#include <gtest/gtest.h>

#include <memory>

#include "AlsaFixture.h"
#include "Signal.h"
#include "sound/AlsaTone.h"
#include "sound/TimeLimits.h"

using namespace alsa_fixture;
using namespace signal_check;

namespace {

constexpr size_t ToneFrames = 4800;

// Collects what the reader gets until it holds a whole tone followed by 10 ms of silence
// (or 5 s have passed); gives those samples, the tone last.
std::vector<int16_t> TakeTone(StallingReader& reader)
{
    std::vector<int16_t> all;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::vector<int16_t> more = reader.Take();
        all.insert(all.end(), more.begin(), more.end());
        const std::vector<SoundRun> runs = SoundRuns(all);
        if (!runs.empty() && all.size() >= runs.back().last + 480)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return all;
}

const double MarginMs = std::chrono::milliseconds(ToneOverrunLimit).count();
// A tone whose samples are far more than the FIFO holds, even with a last page read after
// the reader was told to stop.
constexpr uint32_t HeldMs = 250;

} // namespace

TEST(AlsaToneStall, ADeviceHeldUpInACallCostsATonesMarginOnceAndNoThreadsOrDescriptors)
{
    StallingReader reader;
    StderrCapture err;
    AlsaTone tone("stalling");
    tone.Play(440, 100);
    TakeTone(reader);
    const size_t threads = ThreadCount();
    const size_t descriptors = DescriptorCount();

    constexpr int Stalls = 5;
    for (int stall = 1; stall <= Stalls; ++stall) {
        SCOPED_TRACE(testing::Message() << "stall " << stall);
        reader.Stop();
        // More than the FIFO holds: the device thread stays inside ALSA's write.
        const double held = TimeMs([&] { tone.Play(440, HeldMs); });
        EXPECT_GE(held, HeldMs);
        EXPECT_LE(held, HeldMs + MarginMs + 250);
        EXPECT_FALSE(tone.Answering());
        // Later tones are silent and keep exactly their length while it is held up.
        for (const uint32_t ms : { 100u, 250u }) {
            const double silent = TimeMs([&] { tone.Play(262, ms); });
            EXPECT_GE(silent, ms);
            EXPECT_LE(silent, ms + 50);
        }
        EXPECT_EQ(ThreadCount(), threads) << "no second device thread while the first is held up";

        reader.Resume();
        for (int attempt = 0; attempt < 500 && !tone.Answering(); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(tone.Answering());
        TakeTone(reader); // the tone it was held up in

        // The sound is back, with its frequency and length.
        tone.Play(1996, 100);
        const std::vector<int16_t> heard = TakeTone(reader);
        const std::vector<SoundRun> runs = SoundRuns(heard);
        ASSERT_FALSE(runs.empty());
        EXPECT_NEAR(Frequency(ToneOf(heard, runs.back(), 1996, ToneFrames), 48000, 480), 1996, 0.5);
        EXPECT_EQ(ThreadCount(), threads);
        EXPECT_EQ(DescriptorCount(), descriptors);
    }
    // One line for each time it stopped answering after it had played again.
    const std::vector<std::string> lines = err.Lines();
    ASSERT_EQ(lines.size(), size_t { Stalls }) << testing::PrintToString(lines);
    for (const std::string& line : lines)
        EXPECT_EQ(line, "sonbrel: no sound from ALSA device \"stalling\": the sound device stopped answering");
}

TEST(AlsaToneStall, AToneAskedForAsTheDeviceComesBackIsHeard)
{
    StallingReader reader;
    StderrCapture err;
    AlsaTone tone("stalling");
    reader.Stop();
    tone.Play(440, HeldMs);
    ASSERT_FALSE(tone.Answering());
    reader.Resume();
    // At once, as a key pressed the moment a sound server comes back: the device thread
    // is still inside the call it was held up in.
    const double took = TimeMs([&] { tone.Play(1996, 100); });
    EXPECT_GE(took, 100);
    EXPECT_LE(took, 100 + MarginMs + 250);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<int16_t> heard = TakeTone(reader);
    const std::vector<SoundRun> runs = SoundRuns(heard);
    ASSERT_FALSE(runs.empty());
    EXPECT_NEAR(Frequency(ToneOf(heard, runs.back(), 1996, ToneFrames), 48000, 480), 1996, 0.5);
    EXPECT_EQ(err.Lines(),
        std::vector<std::string> {
            "sonbrel: no sound from ALSA device \"stalling\": the sound device stopped answering" });
}

// Between tones the stream runs on silence; a device held up there holds up no tone that
// comes once it answers again, and nobody hears of it.
TEST(AlsaToneStall, AStallBetweenTonesCostsNothingOnceItIsOver)
{
    StallingReader reader;
    StderrCapture err;
    AlsaTone tone("stalling");
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        tone.Play(440, 100);
        TakeTone(reader);
        ASSERT_TRUE(tone.Streaming());
        reader.Stop();
        // Long enough for the silence written meanwhile to fill the FIFO and hold the thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        reader.Resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double took = TimeMs([&] { tone.Play(1996, 100); });
        EXPECT_GE(took, 100);
        EXPECT_LE(took, 100 + 50);
        const std::vector<int16_t> heard = TakeTone(reader);
        const std::vector<SoundRun> runs = SoundRuns(heard);
        ASSERT_FALSE(runs.empty());
        EXPECT_NEAR(Frequency(ToneOf(heard, runs.back(), 1996, ToneFrames), 48000, 480), 1996, 0.5);
    }
    EXPECT_TRUE(err.Lines().empty()) << testing::PrintToString(err.Lines());
}

TEST(AlsaToneStall, EndingWhileHeldUpLeavesTheDeviceThreadBehindWithinTheExitLimit)
{
    StallingReader reader;
    StderrCapture err;
    const size_t threads = ThreadCount();
    {
        auto tone = std::make_unique<AlsaTone>("stalling");
        reader.Stop();
        tone->Play(440, HeldMs);
        ASSERT_FALSE(tone->Answering());
        EXPECT_LE(TimeMs([&] { tone.reset(); }), std::chrono::milliseconds(ExitLimit).count() + 250);
    }
    // Once its call returns, the thread left behind closes the device and ends.
    reader.Resume();
    for (int attempt = 0; attempt < 500 && ThreadCount() > threads; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ThreadCount(), threads);
}
