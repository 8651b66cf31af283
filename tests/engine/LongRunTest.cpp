#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "SimulatedPlatform.h"
#include "engine/AutoPlay.h"
#include "engine/FlowPlay.h"
#include "engine/PlaybackSettings.h"
#include "engine/Tone.h"

namespace {

// The simulated platform with the window's side of things modelled: every handler that a
// click would run arrives as a scripted message, and every tone is checked against the run
// that sounds it as it happens.
class LongRun : public SimulatedPlatform {
public:
    enum class Kind { AutoPlay, FlowPlay };
    struct Run {
        Kind kind;
        int32_t flowLength; // Flow Play's note length, taken at its start
        bool firstNote = true;
        int notesAfterStop = 0;
    };

    std::vector<Run> runs; // innermost last
    size_t deepest = 0;
    int handlerTone = 0; // set while a key or Play handler sounds its own tone
    bool stopped = false;
    int sequenceNotes = 0;
    std::vector<std::string> faults;

    void FocusKey(int key) override
    {
        if (key < 1 || key > KeyCount)
            Fault("focus moved to key " + std::to_string(key));
        SimulatedPlatform::FocusKey(key);
    }

    void Tone(uint32_t frequencyHz, uint32_t durationMs, uint32_t pauseBeforeMs) override
    {
        if (!handlerTone)
            CheckSequenceNote(frequencyHz, durationMs);
        SimulatedPlatform::Tone(frequencyHz, durationMs, pauseBeforeMs);
    }

    void Sequence(Kind kind, const std::function<void()>& play)
    {
        runs.push_back({ kind, NoteLength() });
        deepest = std::max(deepest, runs.size());
        try {
            play();
        } catch (const std::exception&) {
            // A play time that is not a number ends the click; the error box is the window's.
        }
        runs.pop_back();
    }

    void Fault(const std::string& what)
    {
        if (faults.size() < 10)
            faults.push_back("at " + std::to_string(now) + " ms: " + what);
    }

private:
    void CheckSequenceNote(uint32_t frequencyHz, uint32_t durationMs)
    {
        if (runs.empty()) {
            Fault("a sequence tone with no sequence running");
            return;
        }
        ++sequenceNotes;
        Run& run = runs.back();
        const TPlaybackSettings& s = PlaybackSettings;
        if (focusedKey < 1 || focusedKey > KeyCount || frequencyHz != uint32_t(s.NoteFrequency[focusedKey]))
            Fault("tone of " + std::to_string(frequencyHz) + " Hz on key " + std::to_string(focusedKey));
        // Nothing runs between a run's choice of length and its tone, so the settings seen
        // here are the ones it chose by.
        bool lengthOk;
        if (run.kind == Kind::FlowPlay)
            lengthOk = int32_t(durationMs) == run.flowLength;
        else if (run.firstNote || !s.AutoTempo)
            lengthOk = int32_t(durationMs) == NoteLength();
        else
            lengthOk = durationMs % uint32_t(s.BeatUnit) == 0 && durationMs >= uint32_t(s.BeatUnit)
                && durationMs <= uint32_t(s.Beat * s.BeatUnit);
        if (!lengthOk)
            Fault("note of " + std::to_string(durationMs) + " ms");
        if (stopped) {
            // Only Flow Play's top key may still sound once after a Stop on its way up.
            if (run.kind != Kind::FlowPlay || focusedKey != KeyCount || ++run.notesAfterStop > 1)
                Fault("a note after Stop");
        }
        run.firstNote = false;
    }
};

} // namespace

// Ten minutes of an endless Auto Play with a click on some control every few seconds: keys,
// Play, the Delay field (half-typed values included), the Auto Tempo box, the slider, nested
// Auto Play and Flow Play runs and a play time that is not a number; then one Stop.
TEST(LongRun, EndlessAutoPlayWithClicksEverywhereKeepsItsRulesAndEndsOnStop)
{
    ResetEngineState();
    LongRun p;
    std::mt19937 random(8150);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int32_t delays[] = { -7, 0, 5, 100, 180, 300, 750, 2500, 99999 };
    const int32_t playTimes[] = { 0, 1, 2, 5, 30 };

    constexpr uint32_t tenMinutes = 10 * 60 * 1000;
    int clicks = 0, nestedRuns = 0;
    for (uint32_t t = 500; t < tenMinutes; t += 300 + random() % 4000) {
        p.At(t, [&] {
            ++clicks;
            switch (pick(8)) {
            case 0: { // a key, at the current note length
                const int key = 1 + pick(KeyCount);
                p.FocusKey(key);
                ++p.handlerTone;
                Sound(p, PlaybackSettings.NoteFrequency[key], NoteLength());
                --p.handlerTone;
                break;
            }
            case 1: // Play, with the fields brought within their limits
                ++p.handlerTone;
                Sound(p, 37 + pick(32767 - 37 + 1), 100 + pick(400));
                --p.handlerTone;
                break;
            case 2:
                PlaybackSettings.NoteDuration = delays[pick(std::size(delays))];
                break;
            case 3:
                PlaybackSettings.AutoTempo = !PlaybackSettings.AutoTempo;
                break;
            case 4:
                PlaybackSettings.Beat = 1 + pick(20);
                break;
            case 5: {
                ++nestedRuns;
                const int32_t seconds = playTimes[pick(std::size(playTimes))];
                p.Sequence(LongRun::Kind::AutoPlay, [&] { AutoPlay(p, [seconds] { return seconds; }); });
                break;
            }
            case 6:
                ++nestedRuns;
                p.Sequence(LongRun::Kind::FlowPlay, [&] { FlowPlay(p); });
                break;
            case 7:
                p.Sequence(LongRun::Kind::AutoPlay, [&] {
                    AutoPlay(p, []() -> int32_t { throw std::runtime_error("'1.5' is not a valid integer value"); });
                });
                EXPECT_EQ(PlaybackSettings.StopRequested, 0) << "a failed start still clears the flag";
                break;
            }
        });
    }
    p.At(tenMinutes, [&] {
        PlaybackSettings.StopRequested = 1;
        p.stopped = true;
    });

    p.Sequence(LongRun::Kind::AutoPlay, [&] { AutoPlay(p, [] { return -1; }); });

    for (const std::string& f : p.faults)
        ADD_FAILURE() << f;
    EXPECT_TRUE(p.stopped) << "the run ended before the Stop";
    EXPECT_GE(p.now, tenMinutes);
    EXPECT_EQ(p.Pending(), 0u) << "messages left undelivered";
    EXPECT_TRUE(p.runs.empty());
    EXPECT_EQ(PlaybackSettings.StopRequested, 1);
    // Enough of everything happened for the checks above to mean something.
    EXPECT_GT(clicks, 200);
    EXPECT_GT(nestedRuns, 30);
    EXPECT_GE(p.deepest, 3u) << "no run was nested in a nested run";
    EXPECT_GT(p.sequenceNotes, 1000);
    RecordProperty("clicks", clicks);
    RecordProperty("sequence_notes", p.sequenceNotes);
    RecordProperty("deepest_nesting", static_cast<int>(p.deepest));
    RecordProperty("simulated_ms", static_cast<int>(p.now));
}
