/*
 * Builds and tears down the main window for the GUI tests and collects the tones it sounds.
 * NewWindow resets the shared state and routes the tone sink to Record before it creates the form;
 * Record stores each tone and then calls the test's onTone hook.
 */
#include "WindowTest.h"

#include <QDir>
#include <QStandardPaths>

#include "app/AppPlatform.h"
#include "controls/ColorButton.h"
#include "engine/FlowPlay.h"
#include "engine/PlaybackSettings.h"
#include "engine/Random.h"
#include "engine/SequenceGuard.h"
#include "platform/Application.h"

void FreshState::ClearUserSettings()
{
    // GuiMain points the configuration folder at a temporary one; never the user's own.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/sonbrel"))
        .removeRecursively();
}

void WindowTest::NewWindow()
{
    // The old window goes first, so it never sees the state reset under it.
    form.reset();
    ResetProgramState();
    tones.clear();
    onTone = nullptr;
    Platform().toneSink = [this](uint32_t hz, uint32_t ms) { Record(hz, ms); };
    Platform().recording = &recording;
    form = std::make_unique<TMain>();
    form->DoCreate();
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
}

void WindowTest::TearDown()
{
    // A run still on the stack here would go on into the next test.
    EXPECT_EQ(SequenceGuard::Depth(), 0) << "a sequence outlived its test";
    form.reset();
    ResetProgramState();
}

void WindowTest::Record(uint32_t frequencyHz, uint32_t durationMs)
{
    tones.push_back({ frequencyHz, durationMs });
    if (onTone)
        onTone();
}

int WindowTest::KeyOf(uint32_t frequencyHz)
{
    // Keys count from 1, which leaves 0 free to mean that no key has this note.
    for (int key = 1; key <= KeyCount; ++key)
        if (static_cast<uint32_t>(PlaybackSettings.NoteFrequency[static_cast<size_t>(key)]) == frequencyHz)
            return key;
    return 0;
}

void ShownAtToneTest::ExpectPressPlaysBetweenFlowPlayNotes(const std::function<void()>& press)
{
    onTone = [&] {
        // Record stores the tone before calling this, so a size of 3 means the third tone is just
        // beginning.
        if (tones.size() == 3)
            press();
        // 330 Hz is key 5's note.
        if (tones.back().frequency == 330)
            PlaybackSettings.StopRequested = 1;
    };
    FlowPlay(Platform());
    EXPECT_EQ(
        tones, (std::vector<Tone> { ToneOf(1), ToneOf(2), ToneOf(3), ToneOf(10), ToneOf(4), ToneOf(5), ToneOf(36) }));
    const std::vector<QWidget*> focus { Key(1), Key(2), Key(3), Key(10), Key(4), Key(5), Key(36) };
    EXPECT_EQ(focusAtTone, focus);
    // Index 3 is the pressed key 10, whose note is 440 Hz.
    EXPECT_EQ(fieldAtTone[3], "440");
}
