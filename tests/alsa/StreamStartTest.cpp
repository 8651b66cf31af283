#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "AlsaFixture.h"
#include "sound/AlsaTone.h"

using namespace alsa_fixture;

// A sound server takes a new stream's first samples only once it has linked it, which can
// take longer than a short tone: the sequence's first tone's call returns that much late
// (a tone counts as heard once the device takes it). Its second, asked for its pause after
// the call returned, still follows it on its beat in the sound, and so does every next one.
TEST(AlsaToneStreamStart, ASequenceOnADeviceSlowToStartKeepsItsBeatFromTheFirstTone)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    constexpr uint32_t Ms = 100, PauseMs = 20;
    constexpr unsigned Rate = AlsaOutput::PreferredRate;
    const std::vector<uint32_t> hz = { 262, 440, 698, 1046, 330 };
    std::filesystem::remove(Path("drift_late.raw"));
    {
        AlsaTone tone("drift_late");
        // Opened and looked at first; the sequence comes once that stream has stopped.
        tone.Play(0, 50);
        std::this_thread::sleep_for(AlsaOutput::IdleStop + milliseconds(300));
        ASSERT_FALSE(tone.Streaming());
        AlsaTone::Ticket ticket = tone.AskFirst(hz[0], Ms, Clock::now());
        tone.Await(ticket);
        for (size_t n = 1; n < hz.size(); ++n) {
            // As a sequence waits: its pause from when the tone's call returned.
            const Clock::time_point now = Clock::now() + milliseconds(PauseMs);
            std::this_thread::sleep_until(now);
            ticket = tone.AskAfter(hz[n], Ms, milliseconds(PauseMs), now);
            tone.Await(ticket);
        }
        std::this_thread::sleep_for(milliseconds(300));
    }
    std::vector<std::pair<uint32_t, size_t>> tones;
    for (const uint32_t h : hz)
        tones.emplace_back(h, size_t { Ms } * Rate / 1000);
    const std::vector<size_t> onset = Onsets(ReadSamples(Path("drift_late.raw")), tones);
    ASSERT_EQ(onset.size(), hz.size());
    for (size_t n = 1; n < hz.size(); ++n)
        EXPECT_EQ(onset[n] - onset[n - 1], size_t { Ms + PauseMs } * Rate / 1000) << "tone " << n;
}
