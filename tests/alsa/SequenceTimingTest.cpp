#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AlsaFixture.h"
#include "sound/AlsaTone.h"

using namespace alsa_fixture;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr uint32_t Ms = 100, PauseMs = 20;
constexpr unsigned Rate = AlsaOutput::PreferredRate;
const std::vector<uint32_t> Melody = { 262, 330, 392, 523, 659, 784, 1046, 784, 659, 523, 392, 330 };

// Plays the melody as a sequence does, each tone asked for its pause after the call of the
// one before returned; when each was told heard.
std::vector<Clock::time_point> PlaySequence(AlsaTone& tone)
{
    std::vector<Clock::time_point> heard;
    AlsaTone::Ticket ticket = tone.AskFirst(Melody[0], Ms, Clock::now());
    for (size_t n = 0; n < Melody.size(); ++n) {
        if (n > 0) {
            const Clock::time_point now = Clock::now() + milliseconds(PauseMs);
            std::this_thread::sleep_until(now);
            ticket = tone.AskAfter(Melody[n], Ms, milliseconds(PauseMs), now);
        }
        heard.push_back(tone.HeardAt(ticket, Clock::now() + milliseconds(500)).value_or(Clock::time_point {}));
        tone.Await(ticket);
    }
    // Heard out before the device closes.
    std::this_thread::sleep_for(milliseconds(300));
    return heard;
}

// Where each tone of the melody begins in the device's capture.
std::vector<size_t> MelodyOnsets(const std::string& device)
{
    std::vector<std::pair<uint32_t, size_t>> tones;
    for (const uint32_t hz : Melody)
        tones.emplace_back(hz, size_t { Ms } * Rate / 1000);
    return Onsets(ReadSamples(Path(device + ".raw")), tones);
}

} // namespace

// A sound server takes a new stream's first samples only once it has linked it, which can
// take longer than a short tone: the sequence's first tone's call returns that much late
// (a tone counts as heard once the device takes it). Its second, asked for its pause after
// the call returned, still follows it on its beat in the sound, and so does every next one.
TEST(AlsaToneSequence, OnADeviceSlowToStartKeepsItsBeatFromTheFirstTone)
{
    std::filesystem::remove(Path("drift_late.raw"));
    {
        AlsaTone tone("drift_late");
        // Opened and looked at first; the sequence comes once that stream has stopped.
        tone.Play(0, 50);
        std::this_thread::sleep_for(AlsaOutput::IdleStop + milliseconds(300));
        ASSERT_FALSE(tone.Streaming());
        PlaySequence(tone);
    }
    const std::vector<size_t> onset = MelodyOnsets("drift_late");
    ASSERT_EQ(onset.size(), Melody.size());
    for (size_t n = 1; n < Melody.size(); ++n)
        EXPECT_EQ(onset[n] - onset[n - 1], size_t { Ms + PauseMs } * Rate / 1000) << "tone " << n;
}

// A sound server's plugin learns where the server stands once a cycle, so the delay it tells
// steps by up to a cycle. The times a sequence's tones are told heard at (MIDI out sends
// their note-ons then) still step as the tones do in the sound, to well under a millisecond.
TEST(AlsaToneSequence, TonesAreToldHeardAsFarApartAsTheySoundOnADeviceTellingItsPlaceByCycles)
{
    std::vector<Clock::time_point> heard;
    std::filesystem::remove(Path("drift_cycled.raw"));
    {
        AlsaTone tone("drift_cycled");
        // Opened, and its cycle looked at, before the sequence.
        tone.Play(0, 50);
        heard = PlaySequence(tone);
    }
    for (size_t n = 0; n < Melody.size(); ++n)
        ASSERT_NE(heard[n], Clock::time_point {}) << "tone " << n << " was never placed";
    const std::vector<size_t> onset = MelodyOnsets("drift_cycled");
    ASSERT_EQ(onset.size(), Melody.size());
    for (size_t n = 1; n < Melody.size(); ++n) {
        const double told = std::chrono::duration<double, std::milli>(heard[n] - heard[n - 1]).count();
        const double sounded = static_cast<double>(onset[n] - onset[n - 1]) * 1000.0 / Rate;
        EXPECT_NEAR(told, sounded, 1.0) << "tone " << n;
    }
}
