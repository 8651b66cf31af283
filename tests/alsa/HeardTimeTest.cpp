#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "AlsaFixture.h"
#include "sound/AlsaTone.h"

using namespace alsa_fixture;

// A sound server's plugin learns where the server stands once a cycle, so the delay it tells
// steps by up to a cycle. The times a sequence's tones are told heard at (MIDI out sends
// their note-ons then) still step as the tones do in the sound, to well under a millisecond.
TEST(AlsaToneHeardAt, ASequencesTonesAreToldHeardAsFarApartAsTheySound)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    constexpr uint32_t Ms = 100, PauseMs = 20;
    constexpr unsigned Rate = AlsaOutput::PreferredRate;
    const std::vector<uint32_t> hz = { 262, 330, 392, 523, 659, 784, 1046, 784, 659, 523, 392, 330 };
    std::vector<Clock::time_point> heard;
    std::filesystem::remove(Path("drift_cycled.raw"));
    {
        AlsaTone tone("drift_cycled");
        // Opened, and its cycle looked at, before the sequence.
        tone.Play(0, 50);
        AlsaTone::Ticket ticket = tone.AskFirst(hz[0], Ms, Clock::now());
        for (size_t n = 0; n < hz.size(); ++n) {
            if (n > 0) {
                // As a sequence waits: its pause from when the tone's call returned.
                const Clock::time_point now = Clock::now() + milliseconds(PauseMs);
                std::this_thread::sleep_until(now);
                ticket = tone.AskAfter(hz[n], Ms, milliseconds(PauseMs), now);
            }
            const std::optional<Clock::time_point> at = tone.HeardAt(ticket, Clock::now() + milliseconds(500));
            ASSERT_TRUE(at) << "tone " << n;
            heard.push_back(*at);
            tone.Await(ticket);
        }
        std::this_thread::sleep_for(milliseconds(300));
    }
    std::vector<std::pair<uint32_t, size_t>> tones;
    for (const uint32_t h : hz)
        tones.emplace_back(h, size_t { Ms } * Rate / 1000);
    const std::vector<size_t> onset = Onsets(ReadSamples(Path("drift_cycled.raw")), tones);
    ASSERT_EQ(onset.size(), hz.size());
    for (size_t n = 1; n < hz.size(); ++n) {
        const double told = std::chrono::duration<double, std::milli>(heard[n] - heard[n - 1]).count();
        const double sounded = static_cast<double>(onset[n] - onset[n - 1]) * 1000.0 / Rate;
        EXPECT_NEAR(told, sounded, 1.0) << "tone " << n;
    }
}
