#include <gtest/gtest.h>

#include <memory>

#include "AlsaFixture.h"
#include "Signal.h"
#include "sound/AlsaTone.h"

using namespace alsa_fixture;
using namespace signal_check;

namespace {

// Collects what the reader gets until it has `count` samples (or 5 s have passed).
std::vector<int16_t> TakeSamples(StallingReader& reader, size_t count)
{
    std::vector<int16_t> all;
    for (int attempt = 0; attempt < 1000 && all.size() < count; ++attempt) {
        const std::vector<int16_t> more = reader.Take();
        all.insert(all.end(), more.begin(), more.end());
        if (all.size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return all;
}

constexpr size_t Pad = 48000 * AlsaOutput::PadMs / 1000;
const double MarginMs = std::chrono::milliseconds(AlsaTone::AnswerMargin).count();

} // namespace

TEST(AlsaToneStall, ADeviceHeldUpInACallCostsATonesMarginOnceAndNoThreadsOrDescriptors)
{
    StallingReader reader;
    StderrCapture err;
    AlsaTone tone("stalling");
    tone.Play(440, 100);
    TakeSamples(reader, 4800 + Pad);
    const size_t threads = ThreadCount();
    const size_t descriptors = DescriptorCount();

    constexpr int Stalls = 5;
    for (int stall = 1; stall <= Stalls; ++stall) {
        SCOPED_TRACE(testing::Message() << "stall " << stall);
        reader.Stop();
        // More than the FIFO holds: the device thread stays inside ALSA's write.
        const double held = TimeMs([&] { tone.Play(440, 100); });
        EXPECT_GE(held, 100);
        EXPECT_LE(held, 100 + MarginMs + 250);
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
        TakeSamples(reader, 4800 + Pad); // the tone it was held up in

        // The sound is back, with its frequency and length.
        tone.Play(1996, 100);
        const std::vector<std::vector<int16_t>> heard = SplitTones(TakeSamples(reader, 4800 + Pad), { 4800 });
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_NEAR(Frequency(heard[0], 48000, 480), 1996, 0.5);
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
    tone.Play(440, 100);
    ASSERT_FALSE(tone.Answering());
    reader.Resume();
    // At once, as a key pressed the moment a sound server comes back: the device thread
    // is still inside the call it was held up in.
    const double took = TimeMs([&] { tone.Play(1996, 100); });
    EXPECT_GE(took, 100);
    EXPECT_LE(took, 100 + MarginMs + 250);
    const std::vector<std::vector<int16_t>> heard = SplitTones(TakeSamples(reader, 2 * (4800 + Pad)), { 4800, 4800 });
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(Frequency(heard[0], 48000, 480), 440, 0.5);
    EXPECT_NEAR(Frequency(heard[1], 48000, 480), 1996, 0.5);
    EXPECT_EQ(err.Lines(),
        std::vector<std::string> {
            "sonbrel: no sound from ALSA device \"stalling\": the sound device stopped answering" });
}

TEST(AlsaToneStall, EndingWhileHeldUpLeavesTheDeviceThreadBehindWithinASecond)
{
    StallingReader reader;
    StderrCapture err;
    const size_t threads = ThreadCount();
    {
        auto tone = std::make_unique<AlsaTone>("stalling");
        reader.Stop();
        tone->Play(440, 100);
        ASSERT_FALSE(tone->Answering());
        EXPECT_LE(TimeMs([&] { tone.reset(); }), 1000 + 250);
    }
    // Once its call returns, the thread left behind closes the device and ends.
    reader.Resume();
    for (int attempt = 0; attempt < 500 && ThreadCount() > threads; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ThreadCount(), threads);
}
