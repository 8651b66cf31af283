#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "SimulatedPlatform.h"
#include "engine/AutoPlay.h"
#include "engine/PlaybackSettings.h"

namespace {

// What the run played, note by note, with the rest that followed each note.
struct Played {
    uint32_t startMs;
    int key;
    uint32_t lengthMs;
    uint32_t restMs;
    bool operator==(const Played&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Played& n)
{
    return os << "{at " << n.startMs << " key " << n.key << " len " << n.lengthMs << " rest " << n.restMs << "}";
}

std::vector<Played> Observed(const SimulatedPlatform& p, uint32_t runEnd)
{
    std::vector<Played> played;
    for (size_t i = 0; i < p.notes.size(); ++i) {
        const auto& n = p.notes[i];
        const uint32_t next = i + 1 < p.notes.size() ? p.notes[i + 1].startMs : runEnd;
        played.push_back({ n.startMs, n.focusedKey, n.durationMs, next - n.startMs - n.durationMs });
    }
    return played;
}

std::vector<Played> PlayFor(SimulatedPlatform& p, int32_t seconds)
{
    AutoPlay(p, [seconds] { return seconds; });
    return Observed(p, p.now);
}

// A second model of the generator, written from its definition: a 32-bit LCG whose state
// is put through a mixing function, of which the upper 31 bits are the value.
class ModelGenerator {
public:
    explicit ModelGenerator(int64_t seconds)
        : state_(static_cast<uint32_t>(seconds))
    {
    }
    int Below(int n)
    {
        state_ = state_ * 1664525u + 1013904223u;
        uint32_t h = state_;
        h = (h ^ (h >> 16)) * 0x7feb352du;
        h = (h ^ (h >> 15)) * 0x846ca68bu;
        h ^= h >> 16;
        return static_cast<int>((h >> 1) % static_cast<uint32_t>(n));
    }

private:
    uint32_t state_;
};

// The walk worked out by hand on the same timeline as the simulated clock: a tone lasts its
// length, a rest exactly its length, and the second is the epoch plus whole elapsed seconds.
std::vector<Played> Model(int64_t epoch, uint32_t limitMs, int beat)
{
    std::vector<Played> out;
    uint32_t t = 0;
    ModelGenerator start(epoch);
    int key = 7 + start.Below(10);
    int length = 100;
    while (t < limitMs) {
        ModelGenerator g(epoch + t / 1000);
        const int rest = g.Below(2) == 1 ? 250 : 0;
        out.push_back({ t, key, static_cast<uint32_t>(length), static_cast<uint32_t>(rest) });
        t += length + rest;
        key += g.Below(10) - 5;
        if (key < 1)
            key = 1 + g.Below(10);
        if (key > 36)
            key = 36 - g.Below(10);
        length = 250 * (1 + g.Below(beat));
    }
    return out;
}

void Reset()
{
    ResetEngineState(); // StopRequested starts set: a run clears it
}

} // namespace

TEST(AutoPlay, PlaysTheWalkWorkedOutFromTheSeedSecond)
{
    for (const int beat : { 8, 1, 20 }) {
        for (const int64_t epoch : { int64_t { 1'700'000'000 }, int64_t { 86'399 }, int64_t { 4'294'967'290 } }) {
            Reset();
            PlaybackSettings.Beat = beat;
            SimulatedPlatform p;
            p.epochSeconds = epoch;
            const auto played = PlayFor(p, 30);
            EXPECT_EQ(played, Model(epoch, 30'000, beat)) << "beat " << beat << " epoch " << epoch;
            for (const auto& n : p.notes)
                EXPECT_EQ(n.frequencyHz, static_cast<uint32_t>(PlaybackSettings.NoteFrequency[n.focusedKey]));
            // Each note after the first says which rest came before it.
            ASSERT_FALSE(p.notes.empty());
            EXPECT_EQ(p.notes[0].pauseBeforeMs, EnginePlatform::ToneOpensSequence);
            for (size_t i = 1; i < p.notes.size(); ++i)
                EXPECT_EQ(p.notes[i].pauseBeforeMs, played[i - 1].restMs) << "note " << i;
            EXPECT_EQ(PlaybackSettings.StopRequested, 0);
        }
    }
}

// Properties that hold whatever the generator: checked over many seed seconds.
TEST(AutoPlay, WalkStaysOnTheKeyboardAndRepeatsItselfWithinASecond)
{
    int lowClamps = 0, highClamps = 0, sameSecondPairs = 0;
    for (const int beat : { 1, 8 }) {
        for (int i = 0; i < 150; ++i) {
            Reset();
            PlaybackSettings.Beat = beat;
            SimulatedPlatform p;
            p.epochSeconds = 1'600'000'000 + 7919 * i;
            p.now = static_cast<uint32_t>(i * 137); // start anywhere within a second
            const auto played = PlayFor(p, 60);
            ASSERT_FALSE(played.empty());
            const std::string seed = "beat " + std::to_string(beat) + " run " + std::to_string(i);

            // Start key, and the first rest drawn from the same value as the start key.
            EXPECT_TRUE(played[0].key >= 7 && played[0].key <= 16) << seed;
            EXPECT_EQ(played[0].restMs, (played[0].key - 7) % 2 == 1 ? 250u : 0u) << seed;

            struct Draws {
                uint32_t rest;
                int step; // 99: unknown, a clamp may have drawn
                uint32_t nextLength; // 0: unknown
            };
            std::map<int64_t, Draws> firstInSecond;
            for (size_t j = 0; j < played.size(); ++j) {
                const auto& n = played[j];
                ASSERT_TRUE(n.key >= 1 && n.key <= 36) << seed << " " << n;
                EXPECT_TRUE(n.restMs == 0 || n.restMs == 250) << seed << " " << n;
                if (j + 1 == played.size())
                    break;
                const int next = played[j + 1].key, step = next - n.key;
                if (step < -5 || step > 4) { // only a clamp leaves the step range
                    if (n.key <= 5) {
                        ++lowClamps;
                        EXPECT_TRUE(next >= 1 && next <= 10) << seed << " " << n << " -> " << next;
                    } else {
                        ++highClamps;
                        EXPECT_TRUE(n.key >= 33 && next >= 27 && next <= 36) << seed << " " << n << " -> " << next;
                    }
                }
                // Notes seeded in the same second rest alike and, away from the edges, step
                // alike and pick the same next length.
                const int64_t second = p.epochSeconds + n.startMs / 1000;
                const bool clampFree = n.key >= 6 && n.key <= 32;
                const Draws d { n.restMs, clampFree ? step : 99, clampFree ? played[j + 1].lengthMs : 0 };
                auto [it, fresh] = firstInSecond.try_emplace(second, d);
                if (!fresh) {
                    ++sameSecondPairs;
                    EXPECT_EQ(d.rest, it->second.rest) << seed << " " << n;
                    if (clampFree && it->second.step != 99) {
                        EXPECT_EQ(d.step, it->second.step) << seed << " " << n;
                        EXPECT_EQ(d.nextLength, it->second.nextLength) << seed << " " << n;
                    }
                }
            }
        }
    }
    EXPECT_GT(lowClamps, 0);
    EXPECT_GT(highClamps, 0);
    EXPECT_GT(sameSecondPairs, 0);
}

TEST(AutoPlay, NoteLengthsFollowTheSliderOrTheDelay)
{
    struct Case {
        const char* name;
        bool autoTempo;
        int32_t beat, noteDuration;
        std::set<uint32_t> lengths; // of the notes after the first; long runs show them all
    };
    std::set<uint32_t> sad;
    for (uint32_t ms = 250; ms <= 5000; ms += 250)
        sad.insert(ms);
    const Case cases[] = {
        { "Joy", true, 1, 100, { 250 } },
        { "Sad", true, 20, 100, sad },
        { "Auto Tempo off", false, 20, 700, { 700 } },
        { "Auto Tempo off, half-typed Delay", false, 8, 5, { 100 } },
        { "Auto Tempo off, Delay past its range", false, 8, 99999, { 10000 } },
    };
    for (const Case& c : cases) {
        std::set<uint32_t> seen;
        for (int i = 0; i < 20; ++i) {
            Reset();
            PlaybackSettings.AutoTempo = c.autoTempo;
            PlaybackSettings.Beat = c.beat;
            PlaybackSettings.NoteDuration = c.noteDuration;
            SimulatedPlatform p;
            p.epochSeconds = 1'650'000'000 + 1009 * i;
            const auto played = PlayFor(p, 120);
            ASSERT_GT(played.size(), 1u) << c.name;
            // The first note is always the Delay's length.
            EXPECT_EQ(played[0].lengthMs, static_cast<uint32_t>(std::clamp(c.noteDuration, 100, 10000))) << c.name;
            for (size_t j = 1; j < played.size(); ++j)
                seen.insert(played[j].lengthMs);
        }
        EXPECT_EQ(seen, c.lengths) << c.name;
    }
}

TEST(AutoPlay, SettingsChangedDuringARunApplyFromTheNextNote)
{
    struct Case {
        const char* name;
        bool autoTempo;
        int32_t beat, noteDuration;
        std::function<void()> change;
        std::set<uint32_t> before, after;
    };
    std::set<uint32_t> sad;
    for (uint32_t ms = 250; ms <= 5000; ms += 250)
        sad.insert(ms);
    const Case cases[] = {
        { "slider to Joy", true, 20, 100, [] { PlaybackSettings.Beat = 1; }, sad, { 250 } },
        { "Auto Tempo off", true, 1, 700, [] { PlaybackSettings.AutoTempo = 0; }, { 250 }, { 700 } },
        { "Auto Tempo on", false, 1, 700, [] { PlaybackSettings.AutoTempo = 1; }, { 700 }, { 250 } },
        { "Delay changed", false, 1, 700, [] { PlaybackSettings.NoteDuration = 1500; }, { 700 }, { 1500 } },
    };
    for (const Case& c : cases) {
        Reset();
        PlaybackSettings.AutoTempo = c.autoTempo;
        PlaybackSettings.Beat = c.beat;
        PlaybackSettings.NoteDuration = c.noteDuration;
        SimulatedPlatform p;
        uint32_t changedAt = 0;
        p.At(10'000, [&] {
            changedAt = p.now;
            c.change();
        });
        const auto played = PlayFor(p, 60);
        ASSERT_NE(changedAt, 0u) << c.name;
        size_t after = 0;
        for (size_t j = 1; j < played.size(); ++j) {
            const bool later = played[j].startMs > changedAt;
            after += later;
            EXPECT_TRUE((later ? c.after : c.before).count(played[j].lengthMs)) << c.name << " " << played[j];
        }
        EXPECT_GT(after, 0u) << c.name;
    }
}

TEST(AutoPlay, PlaysWhileTheElapsedTimeIsBelowTheLimitInMilliseconds)
{
    struct Case {
        const char* name;
        int32_t seconds;
        uint32_t limitMs; // seconds x 1000, wrapped to 32 bits
        uint32_t clockJumpMs; // the clock leaps forward during the first note
    };
    const Case cases[] = {
        { "zero plays nothing", 0, 0, 0 },
        { "one second", 1, 1000, 0 },
        { "ten seconds", 10, 10'000, 0 },
        { "x1000 wraps to 704 ms", 4'294'968, 704, 0 },
        { "x1000 passes the signed range", 2'147'484, 2'147'484'000u, 2'147'480'000u },
        { "largest", 2'147'483'647, 4'294'966'296u, 4'294'960'000u },
    };
    for (const Case& c : cases) {
        Reset();
        SimulatedPlatform p;
        p.now = 0xFFFFF000u; // the tick counter wraps during the run
        const uint32_t start = p.now;
        if (c.clockJumpMs)
            p.onTone = [&](const SimulatedPlatform::Note&) {
                if (p.notes.size() == 1)
                    p.now += c.clockJumpMs;
            };
        const auto played = PlayFor(p, c.seconds);
        EXPECT_EQ(played.empty(), c.limitMs == 0) << c.name;
        for (const auto& n : played) // every note started inside the limit ...
            EXPECT_LT(n.startMs - start, c.limitMs) << c.name << " " << n;
        EXPECT_GE(p.now - start, c.limitMs) << c.name; // ... and the run went on until it passed
    }
}

// A negative time, taken unsigned, is some 49 days: the run goes on until Stop.
TEST(AutoPlay, StopEndsTheRunAfterTheFirstRestThatHandlesIt)
{
    int delayedByZeroRests = 0;
    for (const int32_t seconds : { -5, -1, 3600 }) {
        for (int i = 0; i < 10; ++i) {
            Reset();
            SimulatedPlatform p;
            p.epochSeconds = 1'700'000'000 + 31 * i;
            const uint32_t stopAt = 100'000 + 97 * i;
            p.At(stopAt, [] { PlaybackSettings.StopRequested = 1; });
            p.onTone = [&](const SimulatedPlatform::Note& n) {
                if (n.startMs > stopAt + 60'000) // ignored: fail rather than play on for 49 days
                    throw std::runtime_error("the run did not stop");
            };
            const auto played = PlayFor(p, seconds);
            const std::string name = std::to_string(seconds) + " s, run " + std::to_string(i);
            ASSERT_FALSE(played.empty()) << name;
            // The last note is the first whose rest dispatched messages at or after the click.
            size_t handledBy = played.size();
            for (size_t j = 0; j < played.size(); ++j)
                if (played[j].restMs > 0 && played[j].startMs + played[j].lengthMs + played[j].restMs > stopAt) {
                    handledBy = j;
                    break;
                }
            EXPECT_EQ(handledBy, played.size() - 1) << name;
            EXPECT_EQ(PlaybackSettings.StopRequested, 1) << name;
            delayedByZeroRests += played.back().startMs > stopAt;
        }
    }
    EXPECT_GT(delayedByZeroRests, 0); // some clicks waited out a second of zero rests
}

TEST(AutoPlay, ARunStartedInARestPlaysToItsEndAndAStopThereEndsBoth)
{
    for (const bool stopInside : { false, true }) {
        Reset();
        SimulatedPlatform p;
        p.epochSeconds = 1'700'000'000;
        size_t innerFirst = 0, innerEnd = 0;
        uint32_t innerStart = 0, innerStop = 0;
        p.At(3000, [&] {
            innerFirst = p.notes.size();
            innerStart = p.now;
            if (stopInside)
                p.At(p.now + 2000, [] { PlaybackSettings.StopRequested = 1; });
            AutoPlay(p, [] { return 5; });
            innerEnd = p.notes.size();
            innerStop = p.now;
        });
        const auto played = PlayFor(p, 30);
        const char* name = stopInside ? "Stop inside" : "inner runs out";
        ASSERT_GT(innerFirst, 0u) << name;
        ASSERT_GT(innerEnd, innerFirst) << name;
        for (size_t j = innerFirst; j < innerEnd; ++j)
            EXPECT_LT(played[j].startMs - innerStart, 5000u) << name << " " << played[j];
        if (stopInside) {
            EXPECT_LT(innerStop - innerStart, 5000u) << name;
            EXPECT_EQ(innerEnd, played.size()) << name << ": the outer run ended with the inner one";
        } else {
            EXPECT_GE(innerStop - innerStart, 5000u) << name;
            ASSERT_GT(played.size(), innerEnd) << name << ": the outer run goes on";
            for (size_t j = innerEnd; j < played.size(); ++j)
                EXPECT_LT(played[j].startMs, 30'000u) << name;
            EXPECT_GE(p.now, 30'000u) << name;
        }
    }
}

TEST(AutoPlay, AFailingPlayTimeEndsTheClickBeforeAnyNote)
{
    Reset();
    SimulatedPlatform p;
    EXPECT_THROW(AutoPlay(p, []() -> int32_t { throw std::runtime_error("'1.5' is not a valid integer value"); }),
        std::runtime_error);
    EXPECT_TRUE(p.notes.empty());
    EXPECT_EQ(p.focusedKey, 0);
    EXPECT_EQ(PlaybackSettings.StopRequested, 0); // already cleared when the text was read
}
