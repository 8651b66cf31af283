#pragma once

#include "RecordedTone.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/Unit1.h"
#include "engine/PlaybackSettings.h"
#include "platform/SpinEdit.h"
#include "sound/ToneRecording.h"

// Each test starts and ends on the program's start-up state (ResetProgramState) and with no
// user settings, so none can leave a trace in the next. Tests that build windows of their own stand on this.
class FreshState : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        ClearUserSettings();
    }
    void TearDown() override
    {
        ResetProgramState();
        ClearUserSettings();
    }

    // As on a first start: the settings of the test run's own configuration folder removed.
    static void ClearUserSettings();
};

// The real main window, created and shown as the application does it, with its tones
// recorded instead of played (and fed to `recording`, as the program's are). The program's
// state goes back to its start-up value before each window and after the last.
class WindowTest : public FreshState {
protected:
    void SetUp() override { NewWindow(); }
    void TearDown() override;

    // Replaces the window by a fresh one on fresh shared state, with nothing recorded.
    // Inside a test: ASSERT_NO_FATAL_FAILURE(NewWindow()).
    void NewWindow();

    // Every tone the window sounds comes here, and returns at once unless an override waits.
    // It records the tone, then calls onTone.
    virtual void Record(uint32_t frequencyHz, uint32_t durationMs);

    // The key whose note this is, 0 for none.
    static int KeyOf(uint32_t frequencyHz);
    // Key 1..36's button, through the key table the sequences use.
    static TColorButton* Key(int key) { return KeyButtons[static_cast<size_t>(key)]; }

    // What the program records, as main's is; declared first, so it outlives the window.
    ToneRecording recording;
    std::unique_ptr<TMain> form;
    std::vector<Tone> tones;
    std::function<void()> onTone;
};

// A window whose tones also note what it showed as each began: the focused control and the
// Frequency field. Starts with the focus on Play, away from every key.
class ShownAtToneTest : public WindowTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
        form->Button1->SetFocus();
    }
    void Record(uint32_t frequencyHz, uint32_t durationMs) override
    {
        focusAtTone.push_back(QApplication::focusWidget());
        fieldAtTone.push_back(form->CedFreq->text());
        WindowTest::Record(frequencyHz, durationMs);
    }

    // Flow Play, stopped at key 5, with `press` made while key 3 sounds: that press, of key 10,
    // waits for the pause after key 3 as a click does, and the run goes on from key 4 and ends
    // with key 36.
    void ExpectPressPlaysBetweenFlowPlayNotes(const std::function<void()>& press);

    // Key `key`'s note at the default Delay.
    static Tone ToneOf(int key) { return { static_cast<uint32_t>(PlaybackSettings.NoteFrequency[key]), 100 }; }

    std::vector<QWidget*> focusAtTone;
    std::vector<QString> fieldAtTone;
};
