#include "WindowTest.h"

#include <QTest>
#include <QTimer>
#include <deque>
#include <memory>
#include <sys/resource.h>

#include "ModalDriver.h"
#include "app/AppPlatform.h"
#include "controls/ColorButton.h"
#include "controls/ezEdit.h"
#include "engine/SequenceGuard.h"

namespace {

// The real window, its tones recorded by a sink that returns at once. Clicks are posted as
// messages from inside a tone, so they arrive in the next pause that dispatches, the way a
// click made while a note sounds waits in the queue.
class Reentrancy : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Ends a sequence that would not end by itself, so a fault fails instead of hanging.
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            timedOut = true;
            PlaybackSettings.StopRequested = 1;
            watchdog.start(10);
        });
        watchdog.start(120'000);
    }

    void TearDown() override
    {
        watchdog.stop();
        WindowTest::TearDown();
    }

    void Record(uint32_t hz, uint32_t) override
    {
        const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        deepestFrame = std::min(deepestFrame, frame);
        ++played;
        // An endless run plays notes back to back while its pauses are 0 ms and the sink
        // returns at once; keep the first notes and the latest ones, not all of them.
        const int key = KeyOf(hz);
        offKeyboard += key == 0;
        if (first.size() < 1000)
            first.push_back(key);
        recent.push_back(key);
        if (recent.size() > 1000)
            recent.pop_front();
        if (onTone)
            onTone();
    }

    // A left click on a control, as a message that the next pause dispatches; `runs` counts
    // the sequence clicks whose handlers are on the stack. `delivered` runs just before the
    // click, `done` once its handler has returned.
    void PostClick(QWidget* control, bool startsSequence = false, std::function<void()> delivered = {},
        std::function<void()> done = {})
    {
        clickPending = true;
        QTimer::singleShot(0, [=, this] {
            clickPending = false;
            if (delivered)
                delivered();
            runs += startsSequence;
            deepestRuns = std::max(deepestRuns, runs);
            QTest::mouseClick(control, Qt::LeftButton);
            runs -= startsSequence;
            endedRuns += startsSequence;
            if (done)
                done();
        });
    }

    // A click that starts a sequence, from the test itself.
    void Click(QWidget* control)
    {
        base = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        deepestRuns = std::max(deepestRuns, ++runs);
        QTest::mouseClick(control, Qt::LeftButton);
        --runs;
    }

    // The keys of the notes from the given one (counted from 0) to the last.
    std::vector<int> KeysFrom(uint64_t from) const
    {
        EXPECT_GE(from + recent.size(), played) << "those notes are no longer kept";
        const uint64_t skip = from + recent.size() - played;
        return std::vector<int>(
            recent.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(skip, recent.size())), recent.end());
    }

    uint64_t played = 0; // notes counted, not kept: an endless run plays very many
    std::vector<int> first;
    std::deque<int> recent;
    int offKeyboard = 0;
    int runs = 0, deepestRuns = 0, endedRuns = 0;
    bool clickPending = false;
    uintptr_t base = 0, deepestFrame = UINTPTR_MAX;
    QTimer watchdog;
    bool timedOut = false;
};

} // namespace

// An endless Auto Play, and in its pauses a hundred more clicks on "Auto Play", each landing
// in the newest run; then one Stop. Every run ends, at once, and the stack grows by a bounded
// amount per run.
TEST_F(Reentrancy, HundredNestedAutoPlayClicksAllEndOnOneStop)
{
    constexpr int nested = 100;
    form->edPlayTime->SetText(QStringLiteral("-1"));
    bool stopPosted = false;
    uint64_t tonesAtStop = 0;
    onTone = [&] {
        if (clickPending || stopPosted)
            return;
        if (deepestRuns < nested + 1) {
            PostClick(form->Button2, true);
        } else {
            stopPosted = true;
            QTimer::singleShot(0, [&] {
                tonesAtStop = played;
                QTest::mouseClick(form->Button3, Qt::LeftButton);
            });
        }
    };
    Click(form->Button2);

    EXPECT_FALSE(timedOut) << "the runs did not end on Stop";
    EXPECT_EQ(deepestRuns, nested + 1);
    EXPECT_EQ(endedRuns, nested) << "nested runs that did not return";
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(stopPosted);
    EXPECT_EQ(played, tonesAtStop) << "notes after Stop";
    EXPECT_EQ(PlaybackSettings.StopRequested, 1);
    EXPECT_EQ(offKeyboard, 0) << "notes off the keyboard";

    // Each run holds its click's handler frames, a pause and a dispatch on the stack. Even
    // at the depth limit on nested runs that must stay well inside what the stack may grow
    // to, sanitizer build included.
    ASSERT_LT(deepestFrame, base);
    const uintptr_t used = base - deepestFrame;
    const uintptr_t perRun = used / (nested + 1);
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
    const uintptr_t allowed = limit.rlim_cur == RLIM_INFINITY ? uintptr_t(8) << 20 : limit.rlim_cur;
    EXPECT_LT(perRun * MaxNestedSequences, allowed / 2) << perRun << " bytes per run";
    RecordProperty("stack_bytes_for_101_runs", static_cast<int>(used));
    RecordProperty("stack_bytes_per_run", static_cast<int>(perRun));
}

// Flow Play clicked in an endless Auto Play's pause; a close request answered No in Flow
// Play's pause after key 4. Flow Play leaves its way up, sounds the top key once and ends, the
// Auto Play under it ends after its pause, and the window stays and goes on working.
TEST_F(Reentrancy, CloseAnsweredNoInAFlowPlayNestedInAutoPlayEndsBoth)
{
    form->edPlayTime->SetText(QStringLiteral("-1"));
    uint64_t flowStart = 0, closedAt = 0;
    std::unique_ptr<ModalDriver> driver;
    onTone = [&] {
        if (!flowStart && !clickPending && played >= 3)
            PostClick(form->btnFlowPlay, true, [&] { flowStart = played; });
        if (flowStart && played == flowStart + 4 && !closedAt)
            QTimer::singleShot(0, [&] {
                closedAt = played;
                driver = std::make_unique<ModalDriver>([](QMessageBox* b) { ModalDriver::Click(b, "&No"); });
                form->close();
            });
    };
    Click(form->Button2);

    EXPECT_FALSE(timedOut);
    ASSERT_NE(flowStart, 0u);
    EXPECT_EQ(deepestRuns, 2);
    EXPECT_EQ(endedRuns, 1);
    EXPECT_EQ(KeysFrom(flowStart), (std::vector<int> { 1, 2, 3, 4, 36 }));
    EXPECT_EQ(played, closedAt + 1) << "notes after the close request";
    ASSERT_TRUE(driver && driver->seen().shown);
    EXPECT_EQ(driver->seen().text, "Are you sure to exit Sonbrel?");
    EXPECT_TRUE(form->isVisible());

    // The window goes on: a fresh Flow Play runs and stops as usual.
    const uint64_t freshStart = played;
    onTone = [&] {
        if (played == freshStart + 2)
            PostClick(form->Button3);
    };
    Click(form->btnFlowPlay);
    EXPECT_EQ(KeysFrom(freshStart), (std::vector<int> { 1, 2, 36 }));
}

// An endless Auto Play clicked in Flow Play's pause after key 3, then Stop inside it: the
// Auto Play ends after its pause, and Flow Play, stopped on its way up, sounds the top key
// once and ends.
TEST_F(Reentrancy, AutoPlayNestedInFlowPlayEndsOnStopAndFlowPlayThenEnds)
{
    form->edPlayTime->SetText(QStringLiteral("-1"));
    uint64_t autoStart = 0, autoEnd = 0;
    bool stopPosted = false;
    onTone = [&] {
        if (!autoStart && !clickPending && played == 3)
            PostClick(
                form->Button2, true, [&] { autoStart = played; }, [&] { autoEnd = played; });
        if (autoStart && !autoEnd && !stopPosted && played >= autoStart + 5) {
            stopPosted = true;
            PostClick(form->Button3);
        }
    };
    Click(form->btnFlowPlay);

    EXPECT_FALSE(timedOut);
    ASSERT_EQ(autoStart, 3u);
    EXPECT_EQ(deepestRuns, 2);
    EXPECT_EQ(endedRuns, 1);
    EXPECT_GE(autoEnd, autoStart + 5);
    EXPECT_EQ(std::vector<int>(first.begin(), first.begin() + 3), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(KeysFrom(autoEnd), (std::vector<int> { 36 }));
    EXPECT_EQ(offKeyboard, 0);
    EXPECT_EQ(PlaybackSettings.StopRequested, 1);
}
