#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include "AlsaFixture.h"
#include "Signal.h"
#include "sound/AlsaTone.h"

using namespace alsa_fixture;
using namespace signal_check;

namespace {

constexpr unsigned Rate = 48000; // the test devices take the rate the tone asks for

size_t Frames(uint32_t ms) { return (size_t { ms } * Rate + 500) / 1000; }

// Where each of these tones, all `ms` long and played in this order, begins in a capture.
std::vector<size_t> OnsetsOf(const std::vector<int16_t>& capture, const std::vector<uint32_t>& hz, uint32_t ms)
{
    std::vector<std::pair<uint32_t, size_t>> tones;
    for (const uint32_t h : hz)
        tones.emplace_back(h, Frames(ms));
    return Onsets(capture, tones);
}

// Plays one tone on a device of its own and gives the capture, read once the device is
// closed (a file writer hands over the last of it then).
std::vector<int16_t> PlayAndCapture(uint32_t frequencyHz, uint32_t durationMs, double* elapsedMs)
{
    std::filesystem::remove(Path("capture.raw"));
    {
        AlsaTone tone("capture");
        *elapsedMs = TimeMs([&] { tone.Play(frequencyHz, durationMs); });
        if (tone.IsOpen()) {
            EXPECT_EQ(tone.DeviceSetup().rate, Rate);
        }
    }
    return ReadSamples(Path("capture.raw"));
}

} // namespace

TEST(AlsaTone, PlaysACleanSineOfExactlyTheRequestedLength)
{
    struct Case {
        uint32_t hz;
        uint32_t ms;
        size_t samples;
    };
    // The last is longer than a device may stand still: this one takes it all at once, and
    // then waits for more without standing still.
    for (const Case c : { Case { 262, 250, 12000 }, Case { 440, 100, 4800 }, Case { 1996, 300, 14400 },
             Case { 37, 300, 14400 }, Case { 8000, 50, 2400 }, Case { 440, 1000, 48000 } }) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.ms << " ms");
        double elapsed = 0;
        const std::vector<int16_t> capture = PlayAndCapture(c.hz, c.ms, &elapsed);
        EXPECT_GE(elapsed, c.ms);
        EXPECT_LE(elapsed, c.ms + 100) << "a tone on a device that takes it at once";
        const std::vector<SoundRun> runs = SoundRuns(capture);
        ASSERT_EQ(runs.size(), 1u);
        const std::vector<int16_t> s = ToneOf(capture, runs[0], c.hz, c.samples);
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
        bool audible;
    };
    for (const Case c : { Case { 24000, 100, false }, Case { 24001, 60, false }, Case { 32767, 100, false },
             Case { 0x80000000u, 50, false }, Case { 0, 80, false }, Case { 23999, 100, true },
             Case { 440, 0, false } }) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.ms << " ms");
        double elapsed = 0;
        const std::vector<int16_t> capture = PlayAndCapture(c.hz, c.ms, &elapsed);
        EXPECT_GE(elapsed, c.ms);
        EXPECT_LE(elapsed, c.ms + 100);
        if (c.ms == 0) {
            EXPECT_TRUE(capture.empty()) << "a tone of no length starts no stream";
        } else if (c.audible) {
            const std::vector<SoundRun> runs = SoundRuns(capture);
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_GT(Peak(ToneOf(capture, runs[0], c.hz, Frames(c.ms))), 1000);
        } else {
            // The stream ran for the tone, in silence.
            EXPECT_GE(capture.size(), Frames(c.ms));
            EXPECT_EQ(Peak(capture), 0);
        }
    }
}

TEST(AlsaTone, KeepsTheDeviceOpenAndLosesNothingBetweenTones)
{
    std::filesystem::remove(Path("capture.raw"));
    {
        AlsaTone tone("capture");
        tone.Play(440, 100);
        tone.Play(262, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        tone.Play(1996, 150);
    }
    // A device opened again would have started the file afresh.
    const std::vector<int16_t> capture = ReadSamples(Path("capture.raw"));
    const std::vector<std::pair<uint32_t, size_t>> tones = { { 440, 4800 }, { 262, 2400 }, { 1996, 7200 } };
    const std::vector<size_t> onset = Onsets(capture, tones);
    ASSERT_EQ(onset.size(), tones.size());
    for (size_t n = 0; n < tones.size(); ++n) {
        const auto [hz, frames] = tones[n];
        const auto at = capture.begin() + static_cast<ptrdiff_t>(onset[n]);
        const std::vector<int16_t> t(at, at + static_cast<ptrdiff_t>(frames));
        EXPECT_NEAR(Frequency(t, Rate, 480), hz, 0.5);
        EXPECT_LE(std::abs(t.front()), 200);
        EXPECT_LE(std::abs(t.back()), 200);
    }
}

// Each tone starts at its place on the running stream's timeline: a tone asked for t after
// the one before starts t after it in the sound, to the sample, whatever the caller's pauses.
// Where exactly the caller asked lies between its clock readings around each call.
TEST(AlsaTone, TonesFollowEachOtherAtTheDistanceTheyWereAskedFor)
{
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* what;
        uint32_t pauseUs;
    };
    for (const Case c : { Case { "back to back", 0 }, Case { "20 ms apart", 20'000 }, Case { "7.3 ms apart", 7'300 },
             Case { "250 ms apart", 250'000 } }) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Path("capture.raw"));
        constexpr uint32_t Ms = 100;
        const std::vector<uint32_t> hz = { 262, 440, 698, 1046, 330, 523, 880, 1396, 294, 1996 };
        const size_t count = hz.size();
        std::vector<Clock::time_point> before(count), after(count);
        {
            AlsaTone tone("capture");
            for (size_t n = 0; n < count; ++n) {
                if (n > 0 && c.pauseUs > 0)
                    std::this_thread::sleep_until(after[n - 1] + std::chrono::microseconds(c.pauseUs));
                before[n] = Clock::now();
                tone.Play(hz[n], Ms);
                after[n] = Clock::now();
            }
        }
        const std::vector<int16_t> capture = ReadSamples(Path("capture.raw"));
        const std::vector<size_t> onset = OnsetsOf(capture, hz, Ms);
        ASSERT_EQ(onset.size(), count);
        const auto frames = [](Clock::duration d) { return std::chrono::duration<double>(d).count() * Rate; };
        for (size_t n = 1; n < count; ++n) {
            // Asked for no earlier than its call began, nor later than its return less its
            // length; the one before likewise.
            const double earliest = frames(before[n] - (after[n - 1] - std::chrono::milliseconds(Ms)));
            const double latest = frames((after[n] - std::chrono::milliseconds(Ms)) - before[n - 1]);
            const double distance = static_cast<double>(onset[n] - onset[n - 1]);
            EXPECT_GE(distance, std::floor(earliest)) << "tone " << n;
            EXPECT_LE(distance, std::ceil(latest)) << "tone " << n;
            const auto at = capture.begin() + static_cast<ptrdiff_t>(onset[n]);
            EXPECT_NEAR(
                Frequency(std::vector<int16_t>(at, at + static_cast<ptrdiff_t>(Frames(Ms))), Rate, 480), hz[n], 0.5);
        }
    }
}

// A sequence's tone asked for a little late (its caller woke late) or a little early (a wait
// counted in whole milliseconds) still starts where its pause ends, to the sample, and its
// call returns there plus its length; one asked for later than that starts the lateness
// allowed before it was asked for.
TEST(AlsaTone, ASequencesToneAskedForAMomentLateStartsWhereItsPauseEnds)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        int64_t offBeatUs; // when it is asked for, after its pause ended
        bool onBeat;
    };
    const auto late = std::chrono::duration_cast<microseconds>(AlsaTone::LateOnBeat).count();
    for (const Case c : { Case { "on time", 0, true }, Case { "just inside the lateness allowed", late - 500, true },
             Case { "1.5 ms early", -1500, true }, Case { "past the lateness allowed", late + 15'000, false } }) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Path("capture.raw"));
        constexpr uint32_t Ms = 100, PauseMs = 20;
        const std::vector<uint32_t> hz = { 262, 440, 698, 1046, 330 };
        std::vector<Clock::time_point> asked(hz.size());
        {
            AlsaTone tone("capture");
            AlsaTone::Ticket ticket = tone.AskFirst(hz[0], Ms, asked[0] = Clock::now());
            tone.Await(ticket);
            for (size_t n = 1; n < hz.size(); ++n) {
                const Clock::time_point now = ticket.end + milliseconds(PauseMs) + microseconds(c.offBeatUs);
                std::this_thread::sleep_until(now);
                ticket = tone.AskAfter(hz[n], Ms, milliseconds(PauseMs), now);
                const Clock::time_point due
                    = c.onBeat ? asked[n - 1] + milliseconds(Ms + PauseMs) : now - AlsaTone::LateOnBeat;
                EXPECT_EQ(ticket.end, due + milliseconds(Ms)) << "tone " << n;
                asked[n] = due;
                tone.Await(ticket);
                EXPECT_GE(Clock::now(), ticket.end) << "tone " << n;
            }
        }
        const std::vector<int16_t> capture = ReadSamples(Path("capture.raw"));
        const std::vector<size_t> onset = OnsetsOf(capture, hz, Ms);
        ASSERT_EQ(onset.size(), hz.size());
        for (size_t n = 1; n < hz.size(); ++n) {
            const double distance = static_cast<double>(onset[n] - onset[n - 1]);
            if (c.onBeat)
                EXPECT_EQ(distance, static_cast<double>(Frames(Ms + PauseMs))) << "tone " << n;
            else
                EXPECT_NEAR(distance, std::chrono::duration<double>(asked[n] - asked[n - 1]).count() * Rate, 1.0)
                    << "tone " << n;
        }
    }
}

// While tones follow each other the stream runs, padded with silence; a second after the
// last one it stops, and the next tone starts it again.
TEST(AlsaTone, TheStreamStopsAfterASecondWithoutATone)
{
    std::filesystem::remove(Path("capture.raw"));
    AlsaTone tone("capture");
    // Open first, as at the program's start: a tone asked for before the device thread has
    // opened the device starts that much later in the stream, while its second still counts
    // from its asking (a sanitized build under a busy loop per core had the silence after it
    // 17-90 ms short of its second in 29 runs of 30).
    for (int attempt = 0; attempt < 500 && !tone.IsOpen(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(tone.IsOpen());
    // From the asking: a busy machine may return the call a moment late.
    const auto ended = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    tone.Play(440, 100);
    EXPECT_TRUE(tone.Streaming());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(tone.Streaming()) << "stopped half a second after a tone";
    for (int attempt = 0; attempt < 300 && tone.Streaming(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double idle = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ended).count();
    EXPECT_FALSE(tone.Streaming());
    EXPECT_GE(idle, 1000);
    EXPECT_LE(idle, 1000 + 100);
    // All the stream held is in the file: the tone, and silence after it for that second,
    // less what the lead puts the tone after its asking and a period's feeding.
    std::vector<int16_t> capture = ReadSamples(Path("capture.raw"));
    const size_t stopped = capture.size();
    const std::vector<SoundRun> runs = SoundRuns(capture);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(ToneOf(capture, runs[0], 440, 4800).size(), 4800u);
    const double after = static_cast<double>(capture.size() - runs[0].last) / Rate * 1000;
    const AlsaTone::Setup setup = tone.DeviceSetup();
    const double rateMs = setup.rate / 1000.0;
    EXPECT_GE(after, 1000 - (setup.leadFrames - setup.queueFrames + setup.periodFrames) / rateMs - 1);
    EXPECT_LE(after, 1000 + 100);
    // Stopped: nothing more is written until the next tone.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ReadSamples(Path("capture.raw")).size(), stopped);
    tone.Play(262, 100);
    EXPECT_TRUE(tone.Streaming());
    tone.Stop(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    capture = ReadSamples(Path("capture.raw"));
    const std::vector<SoundRun> again = SoundRuns(capture);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NEAR(Frequency(ToneOf(capture, again[1], 262, 4800), Rate, 480), 262, 0.5);
}
