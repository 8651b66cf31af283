/*
 * Runs FlowPlay on a simulated clock and compares the notes it records with key sequences built by
 * small helpers. Each case resets the shared PlaybackSettings first, then scripts a change, a Stop
 * or a second run with At before calling FlowPlay, because that call returns only once the whole
 * run is over. Timing is checked exactly, so the expected times follow from note length plus a 20
 * ms pause.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "SimulatedPlatform.h"
#include "engine/AutoPlay.h"
#include "engine/FlowPlay.h"
#include "engine/PlaybackSettings.h"

namespace {

std::vector<int> Keys(const SimulatedPlatform& p)
{
    std::vector<int> keys;
    for (const auto& n : p.notes)
        keys.push_back(n.focusedKey);
    return keys;
}

std::vector<int> Span(int from, int to)
{
    std::vector<int> keys;
    // Both ends are included and the direction follows from their order, so Span(1, 36) + Span(36,
    // 1) holds 36 twice in a row, 72 keys in all.
    for (int k = from; from <= to ? k <= to : k >= to; k += from <= to ? 1 : -1)
        keys.push_back(k);
    return keys;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(FlowPlay, RunsEveryKeyUpThenDownAtTheLengthTakenAtTheStart)
{
    struct Case {
        const char* name;
        int32_t noteDuration;
        int32_t delayDuringRun; // 0: left alone
        uint32_t expectedLength;
    };
    const Case cases[] = {
        { "default", 100, 0, 100 },
        { "Delay changed during the run", 400, 3000, 400 },
        { "Delay shortened during the run", 2000, 100, 2000 },
        { "half-typed Delay", 5, 0, 100 },
        { "Delay typed past its range", 99999, 0, 10000 },
    };
    for (const Case& c : cases) {
        ResetEngineState(); // StopRequested starts set: the run clears it
        PlaybackSettings.NoteDuration = c.noteDuration;
        SimulatedPlatform p;
        // At 5000 ms the 400 ms case is in its 12th note (4620 to 5020) and the 2000 ms case in
        // its third, so many notes are left that would show a changed length.
        if (c.delayDuringRun)
            p.At(5000, [&] { PlaybackSettings.NoteDuration = c.delayDuringRun; });
        FlowPlay(p);

        EXPECT_EQ(Keys(p), Span(1, 36) + Span(36, 1)) << c.name;
        ASSERT_EQ(p.notes.size(), 72u) << c.name;
        for (size_t i = 0; i < p.notes.size(); ++i) {
            const auto& n = p.notes[i];
            EXPECT_EQ(n.frequencyHz, static_cast<uint32_t>(PlaybackSettings.NoteFrequency[n.focusedKey])) << c.name;
            EXPECT_EQ(n.durationMs, c.expectedLength) << c.name << " note " << i;
            EXPECT_EQ(n.startMs, i * (c.expectedLength + 20)) << c.name << " note " << i;
            // Each note after the first says it follows a 20 ms pause, so the sound can keep
            // the run's beat.
            EXPECT_EQ(n.pauseBeforeMs, i == 0 ? EnginePlatform::ToneOpensSequence : 20u) << c.name << " note " << i;
        }
        // The last note is followed by a pause too: at 100 ms the run ends at 72 * 120 = 8640.
        EXPECT_EQ(p.now, 72 * (c.expectedLength + 20)) << c.name;
        EXPECT_EQ(PlaybackSettings.StopRequested, 0) << c.name;
    }
}

// Stop arrives as a click while a key sounds; it is handled in the pause after that note.
TEST(FlowPlay, StopEndsTheRunAfterThePauseItArrivesIn)
{
    struct Case {
        const char* name;
        size_t noteIndex; // the note sounding when Stop is clicked
        std::vector<int> expected;
    };
    const Case cases[] = {
        { "on key 5 going up: the top key still sounds once", 4, Span(1, 5) + std::vector<int> { 36 } },
        { "on key 1, the first note", 0, { 1, 36 } },
        { "on key 36 going up", 35, Span(1, 36) + std::vector<int> { 36 } },
        { "on key 36 going down", 36, Span(1, 36) + std::vector<int> { 36 } },
        { "on key 30 going down", 42, Span(1, 36) + Span(36, 30) },
        { "on the last note", 71, Span(1, 36) + Span(36, 1) },
    };
    for (const Case& c : cases) {
        ResetEngineState();
        SimulatedPlatform p;
        // With the length at 100 ms after the reset, notes start 120 ms apart. Index 4 starts at
        // 480, so the click at 530 falls inside the note and waits for the pause at 580.
        const uint32_t noteStart = static_cast<uint32_t>(c.noteIndex) * 120;
        p.At(noteStart + 50, [] { PlaybackSettings.StopRequested = 1; });
        FlowPlay(p);
        EXPECT_EQ(Keys(p), c.expected) << c.name;
        // Every note played in full, each followed by its pause.
        EXPECT_EQ(p.now, c.expected.size() * 120) << c.name;
    }
}

TEST(FlowPlay, ASequenceStartedInAPauseRunsToItsEndBeforeTheRunGoesOn)
{
    ResetEngineState();
    SimulatedPlatform p;
    size_t innerFirst = 0, innerEnd = 0;
    // Key 3 sounds from 240 to 340, so the message due at 250 is handled only once that note is
    // recorded.
    p.At(250, [&] { // in the pause after key 3
        innerFirst = p.notes.size();
        FlowPlay(p);
        innerEnd = p.notes.size();
    });
    FlowPlay(p);
    EXPECT_EQ(innerFirst, 3u);
    EXPECT_EQ(innerEnd, 3u + 72u);
    // The outer run resumes at key 4, so its place in the walk must survive the nested call.
    EXPECT_EQ(Keys(p), Span(1, 3) + Span(1, 36) + Span(36, 1) + Span(4, 36) + Span(36, 1));
}
