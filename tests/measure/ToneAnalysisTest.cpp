#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "measure/Frequency.h"
#include "measure/ToneAnalysis.h"
#include "sound/SineSource.h"

using measure::SoundRun;

namespace {

constexpr unsigned Rate = 48000;
constexpr size_t Millisecond = Rate / 1000;

// A tone as the program makes it: phase 0, raised-cosine fades, rounded to 16 bits.
std::vector<int16_t> ToneSamples(uint32_t hz, size_t frames)
{
    std::vector<int16_t> tone(frames);
    SineSource(hz, Rate, frames).Fill(tone.data(), frames, 1);
    return tone;
}

struct Note {
    uint32_t hz;
    size_t frames;
    size_t restAfter; // samples of silence before the next
};

struct Played {
    std::vector<int16_t> samples;
    std::vector<size_t> onsets;
    std::vector<measure::ToneShape> shapes;
};

Played Play(const std::vector<Note>& notes)
{
    Played p;
    p.samples.assign(20 * Millisecond, 0);
    for (const Note& n : notes) {
        const std::vector<int16_t> tone = ToneSamples(n.hz, n.frames);
        p.onsets.push_back(p.samples.size());
        p.shapes.push_back(measure::ShapeOf(tone));
        p.samples.insert(p.samples.end(), tone.begin(), tone.end());
        p.samples.insert(p.samples.end(), n.restAfter, 0);
    }
    p.samples.insert(p.samples.end(), 20 * Millisecond, 0);
    return p;
}

std::vector<double> Scaled(const std::vector<int16_t>& s, SoundRun span)
{
    return std::vector<double>(
        s.begin() + static_cast<ptrdiff_t>(span.first), s.begin() + static_cast<ptrdiff_t>(span.last));
}

} // namespace

TEST(ToneAnalysis, FindsEachToneWhereItBegins)
{
    struct Case {
        const char* name;
        std::vector<Note> notes;
        size_t runs; // of sound, parted by a millisecond of silence
    };
    const Case cases[] = {
        { "a rest as Flow Play makes", { { 440, 4800, 960 }, { 262, 4800, 0 } }, 2 },
        { "tones that meet", { { 262, 4800, 0 }, { 330, 2400, 0 }, { 416, 4800, 0 } }, 1 },
        // The lowest tone's fade rounds to zero longest: its sound starts well after it does.
        { "the quietest edges", { { 37, 14400, 0 }, { 20000, 2400, 0 }, { 37, 4800, 0 } }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Played p = Play(c.notes);
        const measure::Placement placed = measure::PlaceTones(p.samples, p.shapes, Millisecond);
        for (const measure::ToneFault& fault : placed.faults)
            ADD_FAILURE() << "tone " << fault.tone + 1 << ": " << fault.what;
        EXPECT_EQ(placed.onsets, p.onsets);

        const std::vector<SoundRun> runs = measure::SoundRuns(p.samples, 0, Millisecond);
        ASSERT_EQ(runs.size(), c.runs);
        // A run that is one tone alone gives that tone, its silent ends included.
        const SoundRun firstTone { p.onsets[0], p.onsets[0] + c.notes[0].frames };
        EXPECT_EQ(measure::ToneAt(runs[0], p.shapes[0]), runs.size() == 1 ? std::nullopt : std::optional(firstTone));
        if (runs.size() > 1) {
            EXPECT_NEAR(measure::PreciseFrequency(Scaled(p.samples, firstTone), Rate), c.notes[0].hz, 0.01);
        }
    }
}

TEST(ToneAnalysis, TellsATonePlayedWrongFromTheToneAskedFor)
{
    const std::vector<Note> notes = { { 440, 4800, 960 }, { 262, 4800, 0 } };
    struct Case {
        const char* name;
        size_t cutFrom, cutTo; // samples of the first tone made silent, from its onset
        size_t extra; // samples of it played on
        const char* fault; // of the first tone
        bool nextFound; // where it begins, past the fault
    };
    const Case cases[] = {
        { "a dropout inside", 2400, 2400 + 5 * Millisecond, 0, "falls silent at sample", true },
        { "cut short", 4000, 4800, 0, "ends early", true },
        { "played on", 0, 0, 480, "ends late", false },
        { "played on into the next one's start", 0, 0, 960 + 5, "ends late", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Played p = Play(notes);
        const size_t at = p.onsets[0];
        std::fill(p.samples.begin() + static_cast<ptrdiff_t>(at + c.cutFrom),
            p.samples.begin() + static_cast<ptrdiff_t>(at + c.cutTo), int16_t { 0 });
        const std::vector<int16_t> more = ToneSamples(440, 4800 + c.extra);
        std::copy(more.begin() + 4400, more.begin() + 4400 + static_cast<ptrdiff_t>(c.extra),
            p.samples.begin() + static_cast<ptrdiff_t>(at + 4800));

        const measure::Placement placed = measure::PlaceTones(p.samples, p.shapes, Millisecond);
        ASSERT_FALSE(placed.faults.empty());
        EXPECT_EQ(placed.faults[0].tone, 0u);
        EXPECT_NE(placed.faults[0].what.find(c.fault), std::string::npos) << placed.faults[0].what;
        EXPECT_EQ(placed.onsets, c.nextFound ? p.onsets : std::vector<size_t> { p.onsets[0] });
        EXPECT_FALSE(measure::ToneAt(measure::SoundRuns(p.samples, 0, Millisecond)[0], p.shapes[0]));
    }
    // Nothing played where the tone should be.
    const Played silence { std::vector<int16_t>(9600, 0), {}, { measure::ShapeOf(ToneSamples(440, 4800)) } };
    const measure::Placement none = measure::PlaceTones(silence.samples, silence.shapes, Millisecond);
    EXPECT_TRUE(none.onsets.empty());
    ASSERT_EQ(none.faults.size(), 1u);
    EXPECT_NE(none.faults[0].what.find("no sound"), std::string::npos);
}

// A recording, as the benchmarks make of a sound server's output: the sound counts from a
// level, so each onset is where the fade-in passes it, a fraction of the fade after the tone
// begins, the same for every tone of one loudness.
TEST(ToneAnalysis, OnsetsAboveALevelLagByTheSameFractionOfTheFade)
{
    const Played p = Play({ { 262, 4800, 960 }, { 1996, 4800, 960 }, { 523, 4800, 960 }, { 37, 4800, 0 } });
    const double level = measure::PeakOf(p.samples) / 50;
    const std::vector<SoundRun> runs = measure::SoundRuns(p.samples, level, 3 * Millisecond);
    ASSERT_EQ(runs.size(), p.onsets.size());
    const size_t fade = SineSource::FadeMs * Millisecond;
    for (size_t n = 0; n < runs.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_GE(runs[n].first, p.onsets[n]);
        // Within the fade; the lowest tone's first peak comes a quarter of its period in.
        EXPECT_LT(runs[n].first - p.onsets[n], n == 3 ? Rate / 37 / 4 : fade / 2);
        EXPECT_LE(runs[n].last, p.onsets[n] + 4800);
    }
}

// Where the silence that parts two runs begins: at the level (a sample there is silent) and
// at the gap (exactly that many silent samples part them, one fewer does not).
TEST(ToneAnalysis, SoundRunsPartAtTheLevelAndTheGap)
{
    std::vector<int16_t> s { 0, 9, -300 };
    s.insert(s.end(), 4, 100);
    s.insert(s.end(), 3, -100);
    s.push_back(101);
    s.insert(s.end(), 2, 0);
    s.push_back(-101);
    EXPECT_EQ(measure::SoundRuns(s, 100, 7), (std::vector<SoundRun> { { 2, 3 }, { 10, 14 } }));
    EXPECT_EQ(measure::SoundRuns(s, 100, 8), (std::vector<SoundRun> { { 2, 14 } }));
    EXPECT_EQ(measure::SoundRuns(s, 0, 3), (std::vector<SoundRun> { { 1, 14 } }));
    EXPECT_EQ(measure::SoundRuns(s, 0, 2), (std::vector<SoundRun> { { 1, 11 }, { 13, 14 } }));
}
