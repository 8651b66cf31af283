#include "WindowTest.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <thread>
#include <vector>

#include "app/AppPlatform.h"
#include "app/MidiPlay.h"
#include "app/Unit1.h"
#include "controls/ColorButton.h"
#include "engine/FlowPlay.h"
#include "platform/SpinEdit.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The real window with tones recorded, and a MIDI input that is handed messages the way the
// MIDI library hands them over: on a thread of its own.
class MidiPlayTest : public ShownAtToneTest {
protected:
    void FromLibraryThread(const Bytes& message)
    {
        std::thread library([&] { midi.Receive(message); });
        library.join();
    }

    MidiPlay midi;
};

} // namespace

TEST_F(MidiPlayTest, NoteOnsOfNotes60To95PlayTheirKeysAsALeftClickAndNothingElseDoesAnything)
{
    struct Case {
        const char* name;
        Bytes message;
        int key; // 0: nothing happens
    };
    const Case cases[] = {
        { "note-on C4, channel 1", { 0x90, 60, 100 }, 1 },
        { "note-on A4, channel 10, velocity 1", { 0x99, 69, 1 }, 10 },
        { "note-on C#4, channel 3", { 0x92, 61, 64 }, 2 },
        { "note-on B6, channel 16, velocity 127", { 0x9F, 95, 127 }, 36 },
        { "note-on B3, below the keys", { 0x90, 59, 100 }, 0 },
        { "note-on C7, above the keys", { 0x90, 96, 100 }, 0 },
        { "note-on with velocity 0, a note-off", { 0x90, 60, 0 }, 0 },
        { "note-off", { 0x80, 60, 64 }, 0 },
        { "polyphonic pressure", { 0xA0, 60, 100 }, 0 },
        { "control change", { 0xB0, 7, 100 }, 0 },
        { "program change", { 0xC0, 60 }, 0 },
        { "pitch bend", { 0xE0, 0, 64 }, 0 },
        { "system exclusive", { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 }, 0 },
        { "song position", { 0xF2, 60, 100 }, 0 },
        { "timing clock", { 0xF8 }, 0 },
        { "active sensing", { 0xFE }, 0 },
        { "reset", { 0xFF }, 0 },
        { "running status: a note's data bytes alone", { 60, 100 }, 0 },
        { "note-on cut short", { 0x90, 60 }, 0 },
        { "two note-ons in one message", { 0x90, 60, 100, 0x90, 62, 100 }, 0 },
        { "empty", {}, 0 },
    };
    for (const Case& c : cases) {
        form->Button1->SetFocus();
        form->CedFreq->SetValue(1000);
        tones.clear();
        focusAtTone.clear();
        fieldAtTone.clear();
        FromLibraryThread(c.message);
        // Nothing reaches the window until its thread takes the posted note.
        EXPECT_TRUE(tones.empty()) << c.name;
        QCoreApplication::processEvents();
        if (!c.key) {
            EXPECT_TRUE(tones.empty()) << c.name;
            EXPECT_EQ(QApplication::focusWidget(), form->Button1) << c.name;
            EXPECT_EQ(form->CedFreq->text(), "1000") << c.name;
            continue;
        }
        // As a left press: the key has the focus and the field its frequency as the tone starts.
        ASSERT_EQ(tones, std::vector<Tone> { ToneOf(c.key) }) << c.name;
        EXPECT_EQ(focusAtTone[0], Key(c.key)) << c.name;
        EXPECT_EQ(fieldAtTone[0], QString::number(PlaybackSettings.NoteFrequency[c.key])) << c.name;
        EXPECT_EQ(QApplication::focusWidget(), Key(c.key)) << c.name;
        // Let go once played: a note-off does nothing, so nothing else would lift it.
        EXPECT_FALSE(Key(c.key)->isDown()) << c.name;
    }
}

TEST_F(MidiPlayTest, ANotePlayedDuringFlowPlayPlaysBetweenItsNotes)
{
    ExpectPressPlaysBetweenFlowPlayNotes([this] { FromLibraryThread({ 0x90, 69, 100 }); });
}

TEST_F(MidiPlayTest, NotesArrivingTogetherEachPlayInTurn)
{
    FromLibraryThread({ 0x90, 60, 100 });
    FromLibraryThread({ 0x90, 64, 100 });
    FromLibraryThread({ 0x90, 67, 100 });
    QCoreApplication::processEvents();
    EXPECT_EQ(tones, (std::vector<Tone> { ToneOf(1), ToneOf(5), ToneOf(8) }));
    EXPECT_EQ(QApplication::focusWidget(), Key(8));
}

TEST_F(MidiPlayTest, ANoteAfterTheWindowHasGoneDoesNothing)
{
    FromLibraryThread({ 0x90, 60, 100 });
    form.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(tones.empty());
}
