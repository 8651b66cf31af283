#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>

#include "AlsaFixture.h"
#include "sound/AlsaTone.h"

using namespace alsa_fixture;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned Rate = 48000;
constexpr uint32_t FramesPerMs = Rate / 1000;

struct Note {
    uint32_t hz;
    uint32_t ms;
    uint32_t restBeforeMs; // the pause after the note before it
    // Asked for later than AlsaTone::LateOnBeat after its pause ended: this thread woke late
    // (on a busy 2-core machine it was seen held up 130 ms), and the note is late by design.
    bool askedLate = false;
};

// A minute of Auto Play's notes on a card whose clock runs fast or slow against the system
// clock, played as the program plays them: each next note asked for after its pause, as the
// caller's clock counts it. The stream must follow the card's clock, not the caller's: kept
// running from the first note to the last, never running dry, every note on its beat as the
// card plays it, and what waits in the card not piling up.
void PlayAMinuteOfAutoPlay(const std::string& device)
{
    constexpr uint32_t BeatUnitMs = 50;
    constexpr int Beat = 8;
    constexpr auto RunLength = std::chrono::seconds(60);
    const uint32_t keys[] = { 262, 294, 330, 349, 393, 440, 499, 523, 587, 659, 698, 785, 880, 998, 1046, 1174, 1318,
        1396, 1570, 1760, 1996 };
    std::mt19937 random(20261216);
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };

    std::vector<Note> notes;
    unsigned long underruns = 0;
    {
        AlsaTone tone(device);
        // The program opens its device at start, long before Auto Play.
        const Clock::time_point openBy = Clock::now() + std::chrono::seconds(2);
        while (!tone.IsOpen() && Clock::now() < openBy)
            std::this_thread::sleep_for(milliseconds(5));
        ASSERT_TRUE(tone.IsOpen()) << device << " did not open";
        ASSERT_EQ(tone.DeviceSetup().rate, Rate);
        const Clock::time_point end = Clock::now() + RunLength;
        uint32_t rest = 0;
        Clock::time_point lastEnd;
        while (Clock::now() < end) {
            Note note { keys[below(std::size(keys))], static_cast<uint32_t>(below(Beat) + 1) * BeatUnitMs, rest };
            const Clock::time_point now = Clock::now();
            note.askedLate = !notes.empty() && now > lastEnd + milliseconds(rest) + AlsaTone::LateOnBeat;
            const AlsaTone::Ticket ticket = notes.empty()
                ? tone.AskFirst(note.hz, note.ms, now)
                : tone.AskAfter(note.hz, note.ms, milliseconds(note.restBeforeMs), now);
            lastEnd = ticket.end;
            tone.Await(ticket);
            notes.push_back(note);
            rest = static_cast<uint32_t>(below(2)) * BeatUnitMs;
            std::this_thread::sleep_for(milliseconds(rest));
        }
        // The caller's wait ends before the card has played the last note out.
        std::this_thread::sleep_for(milliseconds(300));
        underruns = tone.Underruns();
    }

    const DriftReport report = ReadDriftReport(device);
    ASSERT_TRUE(report.found) << "no report from " << device;
    const std::vector<int16_t> capture = ReadSamples(Path(device + ".raw"));
    std::vector<std::pair<uint32_t, size_t>> tones;
    for (const Note& n : notes)
        tones.emplace_back(n.hz, size_t { n.ms } * FramesPerMs);
    const std::vector<size_t> onsets = Onsets(capture, tones);

    // A stream paced by the system clock leaves the fast card without samples, and feeds the
    // slow one more than it plays.
    EXPECT_EQ(underruns, 0u);
    std::ostringstream dry;
    for (const uint64_t frame : report.dryAt)
        dry << ' ' << frame / FramesPerMs << " ms";
    EXPECT_TRUE(report.dryAt.empty()) << "ran dry at" << dry.str();
    EXPECT_EQ(report.starts, 1u) << "the stream stopped and started again";

    EXPECT_EQ(onsets.size(), notes.size());
    size_t offBeat = 0, late = 0;
    std::ostringstream firstOff;
    for (size_t k = 1; k < onsets.size(); ++k) {
        if (notes[k].askedLate) {
            ++late;
            continue;
        }
        const int64_t wanted = int64_t { notes[k - 1].ms + notes[k].restBeforeMs } * FramesPerMs;
        const int64_t distance = static_cast<int64_t>(onsets[k]) - static_cast<int64_t>(onsets[k - 1]);
        // The fade's first sample may round either way.
        if (std::abs(distance - wanted) > 2 && offBeat++ < 5)
            firstOff << "\n  note " << k + 1 << " at device frame " << onsets[k] << ": " << distance - wanted
                     << " frames off its beat";
    }
    EXPECT_EQ(offBeat, 0u) << "of " << notes.size() << " notes, " << offBeat << " off the beat:" << firstOff.str();
    // A caller whose waits run long asks for every note late: that hides no beat.
    EXPECT_LE(late * 10, notes.size()) << late << " of " << notes.size() << " notes asked for late";

    // A stream that follows the card keeps the same few short periods ahead of it, well within
    // 50 ms; one paced by the system clock piles up 60 ms in the minute on the slow card, which
    // takes any lead past that (and runs the fast one dry, above).
    ASSERT_FALSE(report.onsetLeads.empty());
    const auto leadMs = [](uint64_t frames) { return static_cast<double>(frames) / FramesPerMs; };
    const uint64_t largestLead = *std::max_element(report.onsetLeads.begin(), report.onsetLeads.end());
    EXPECT_LT(largestLead, 50u * FramesPerMs)
        << "a note's first sound waited up to " << leadMs(largestLead) << " ms in the card (first "
        << leadMs(report.onsetLeads.front()) << " ms, last " << leadMs(report.onsetLeads.back()) << " ms)";
    std::printf("%s: %zu notes (%zu asked for late, not judged), %u stream starts, ran dry %zu times; "
                "lead of a note's first sound %.1f ms first, %.1f ms last, %.1f ms at most; largest queue %.1f ms\n",
        device.c_str(), notes.size(), late, report.starts, report.dryAt.size(), leadMs(report.onsetLeads.front()),
        leadMs(report.onsetLeads.back()), leadMs(largestLead), leadMs(report.largestQueue));
}

} // namespace

// A card's clock is off against the system clock by up to a few hundred parts per million;
// these are off by more, so that a minute shows it plainly: 60 ms either way. Two tests, so
// that the two minutes run side by side.
TEST(DeviceClockDrift, AMinuteOfAutoPlayKeepsItsBeatOnACardThatRunsFast) { PlayAMinuteOfAutoPlay("drift_fast"); }

TEST(DeviceClockDrift, AMinuteOfAutoPlayKeepsItsBeatOnACardThatRunsSlow) { PlayAMinuteOfAutoPlay("drift_slow"); }
