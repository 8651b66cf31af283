#pragma once

#include "RecordedTone.h"
#include <gtest/gtest.h>

#include <QTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/Unit1.h"
#include "sound/ToneRecording.h"

// The real main window, created and shown as the application does it, with its tones
// recorded instead of played. Everything the window and its sequences share beyond the window
// (the playback settings, the random generator, the key table, the tone sink) goes back to
// its start-up value here before each window and after the last, and nowhere else, so no test
// can leave a trace in the next.
class WindowTest : public ::testing::Test {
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

private:
    void ResetSharedState();
};
