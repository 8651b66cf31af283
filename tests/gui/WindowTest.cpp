#include "WindowTest.h"

#include <QDir>
#include <QStandardPaths>

#include "app/AppPlatform.h"
#include "controls/ColorButton.h"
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
    for (int key = 1; key <= KeyCount; ++key)
        if (static_cast<uint32_t>(PlaybackSettings.NoteFrequency[static_cast<size_t>(key)]) == frequencyHz)
            return key;
    return 0;
}
