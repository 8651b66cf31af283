#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "AlsaFixture.h"
#include "sound/AlsaTone.h"
#include "sound/TimeLimits.h"

using namespace alsa_fixture;

namespace {

struct Note {
    uint32_t hz;
    uint32_t ms;
};

// Every sample that is not silence, in order.
std::vector<int16_t> Sounding(const std::vector<int16_t>& samples)
{
    std::vector<int16_t> out;
    for (const int16_t s : samples)
        if (s != 0)
            out.push_back(s);
    return out;
}

std::vector<int16_t> Rendered(const std::vector<Note>& notes)
{
    std::vector<int16_t> out;
    for (const Note n : notes) {
        const std::vector<int16_t> samples = ToneSamples(n.hz, size_t { n.ms } * AlsaOutput::PreferredRate / 1000);
        out.insert(out.end(), samples.begin(), samples.end());
    }
    return out;
}

} // namespace

// The device runs dry in the middle of a tone longer than its buffer (its player was held
// up inside it past all it had written): the tone goes on after the gap, and every one of
// its samples is heard, once, in order; so is every note of a sequence after it.
TEST(AlsaToneRunDry, ATonePlaysOnAfterTheGapAndLosesNoSample)
{
    struct Case {
        const char* what;
        std::vector<Note> notes;
    };
    for (const Case& c :
        { Case { "a key", { { 440, 1000 } } }, Case { "a sequence", { { 440, 900 }, { 660, 200 }, { 880, 100 } } } }) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Path("drift_held.raw"));
        unsigned long underruns = 0;
        {
            AlsaTone tone("drift_held");
            AlsaTone::Ticket ticket {};
            if (c.notes.size() == 1) {
                tone.Play(c.notes[0].hz, c.notes[0].ms);
            } else {
                ticket = tone.AskFirst(c.notes[0].hz, c.notes[0].ms, std::chrono::steady_clock::now());
                tone.Await(ticket);
            }
            for (size_t n = 1; n < c.notes.size(); ++n) {
                ticket = tone.AskAfter(c.notes[n].hz, c.notes[n].ms, std::chrono::milliseconds(20),
                    ticket.end + std::chrono::milliseconds(20));
                tone.Await(ticket);
            }
            // The last tone is heard out before the device closes.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            underruns = tone.Underruns();
        }
        // It did run dry inside the first tone.
        EXPECT_EQ(underruns, 1u);
        const std::vector<int16_t> heard = Sounding(ReadSamples(Path("drift_held.raw")));
        const std::vector<int16_t> asked = Sounding(Rendered(c.notes));
        ASSERT_EQ(heard.size(), asked.size());
        EXPECT_TRUE(heard == asked) << "the samples heard differ from the tones'";
    }
}

// After the stream ran dry inside a sequence's tone, that tone ends later than the sequence's
// timeline says; the next, asked for later than its beat allows, still keeps its pause after
// it rather than following straight on (seen on PipeWire under load: two notes of Flow Play
// with no pause between them).
TEST(AlsaToneRunDry, ALateToneAfterTheGapKeepsItsPause)
{
    std::filesystem::remove(Path("drift_held.raw"));
    constexpr auto pause = std::chrono::milliseconds(20);
    {
        AlsaTone tone("drift_held");
        AlsaTone::Ticket ticket = tone.AskFirst(440, 900, std::chrono::steady_clock::now());
        tone.Await(ticket);
        // Well past LateOnBeat after the pause ended, by the caller's clock.
        std::this_thread::sleep_until(ticket.end + pause + 4 * AlsaOutput::LateOnBeat);
        ticket = tone.AskAfter(660, 200, pause, std::chrono::steady_clock::now());
        tone.Await(ticket);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ASSERT_EQ(tone.Underruns(), 1u) << "the device was to run dry inside the first tone";
    }
    // The last silence inside the sound (a whole millisecond, more than a sine's own zeros)
    // comes before the second tone. The card's timeline leaves out where it stood, but the
    // device opened afresh after the gap counts from its opening: on a busy machine a
    // millisecond or two of silence inside the first tone.
    const std::vector<SoundRun> runs = SoundRuns(ReadSamples(Path("drift_held.raw")));
    ASSERT_GE(runs.size(), 2u) << "expected the pause between the tones, found no silence";
    const size_t silence = runs.back().first - runs[runs.size() - 2].last;
    const size_t pauseFrames = AlsaOutput::PreferredRate * static_cast<size_t>(pause.count()) / 1000;
    // A sample or two of the tones' own zeros at their ends may join it.
    EXPECT_GE(silence, pauseFrames - 4) << "the pause after the gap: " << silence << " frames";
}

// A sound server that finds a stream run dry before its plugin can tell the player waits,
// taking nothing, until it holds all but a period of its buffer again; the silence kept
// queued never fills that, so a key written there would never sound (the device thread
// said "the device stopped playing"). The next key starts a fresh stream instead.
TEST(AlsaToneRunDry, AKeyAfterTheStreamWaitsToBeRefilledSounds)
{
    std::filesystem::remove(Path("drift_refill.raw"));
    {
        AlsaTone tone("drift_refill");
        tone.Play(440, 100);
        // It runs dry in the silence after it; the next key comes about 250 ms after that,
        // well past RefillWaitLimit and well before the device counts as stopped.
        static_assert(
            RefillWaitLimit < std::chrono::milliseconds(150) && StandstillLimit > std::chrono::milliseconds(350));
        std::this_thread::sleep_for(std::chrono::milliseconds(470));
        ASSERT_TRUE(tone.Streaming());
        tone.Play(660, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const std::vector<int16_t> heard = ReadSamples(Path("drift_refill.raw"));
    const std::vector<SoundRun> runs = SoundRuns(heard);
    ASSERT_EQ(runs.size(), 2u) << "expected both keys to sound";
    const std::vector<int16_t> second(
        heard.begin() + static_cast<ptrdiff_t>(runs[1].first), heard.begin() + static_cast<ptrdiff_t>(runs[1].last));
    EXPECT_TRUE(Sounding(second) == Sounding(ToneSamples(660, 100 * AlsaOutput::PreferredRate / 1000)))
        << "the second key was not heard whole";
}
