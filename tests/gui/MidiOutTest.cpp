#include "WindowTest.h"
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/AppPlatform.h"
#include "app/MidiPlay.h"
#include "controls/ColorButton.h"
#include "controls/ezEdit.h"
#include "platform/SpinEdit.h"

namespace {

using Clock = std::chrono::steady_clock;

// The MIDI system as the client hands it events: kept, in order.
class SentEvents final : public MidiBackEnd {
public:
    explicit SentEvents(std::vector<MidiEvent>& sent)
        : sent_(sent)
    {
    }
    // Events are stored at once, whatever their time; the time stays in the event, so lengths can
    // be checked without waiting.
    void Send(const MidiEvent& event) override { sent_.push_back(event); }
    void Flush(Clock::time_point) override { }

private:
    std::vector<MidiEvent>& sent_;
};

class MidiOut : public WindowTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns only from that function; the macro stops this
        // one too.
        ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
        midi.OpenWith(std::make_unique<SentEvents>(sent));
    }

    void Clear()
    {
        // Both lists are emptied together because tone i is matched with events 2i and 2i + 1;
        // leftovers would shift the pairs.
        tones.clear();
        sent.clear();
    }

    // Declared before midi, so destroyed after it: the back end handed to midi keeps a reference
    // to this list.
    std::vector<MidiEvent> sent;
    MidiPlay midi;
};

// Pointers do not convert to uint8_t, so the braces pick the iterator-range constructor and copy
// just the first size bytes.
std::vector<uint8_t> Bytes(const MidiEvent& e) { return { e.bytes, e.bytes + e.size }; }

} // namespace

TEST_F(MidiOut, EveryKeysToneGoesOutAsItsNoteForItsLengthWhateverStartedItButPlayAndTheMidiInput)
{
    struct Case {
        const char* name;
        std::function<void()> play;
        bool goesOut;
    };
    const Case cases[] = {
        { "left click on key 10", [&] { QTest::mouseClick(Key(10), Qt::LeftButton); }, true },
        { "right click on key 36", [&] { QTest::mouseClick(Key(36), Qt::RightButton); }, true },
        { "computer key Z, key 1",
            [&] {
                form->Button1->SetFocus();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, 52, 'z', 0, QStringLiteral("z"));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, 52, 'z', 0, QStringLiteral("z"));
                QCoreApplication::sendEvent(form->windowHandle(), &press);
                QCoreApplication::sendEvent(form->windowHandle(), &release);
            },
            true },
        { "Play at key 10's frequency",
            [&] {
                // The same 440 Hz as key 10, which does go out: what started the tone decides, not
                // its frequency.
                form->CedFreq->SetValue(440);
                form->Button1->click();
            },
            false },
        { "Flow Play, all 72 notes", [&] { form->btnFlowPlay->click(); }, true },
        { "Auto Play for a second",
            [&] {
                form->edPlayTime->SetText(QStringLiteral("1"));
                form->Button2->click();
            },
            true },
        { "a note from the MIDI input",
            [&] {
                // The note is posted from this thread and plays only when processEvents runs on
                // the window's thread.
                std::thread library([&] { midi.Receive({ 0x90, 69, 100 }); });
                library.join();
                QCoreApplication::processEvents();
            },
            false },
    };
    for (const Case& c : cases) {
        Clear();
        c.play();
        ASSERT_FALSE(tones.empty()) << c.name;
        // Converted to std::string because comparing two char pointers would compare addresses,
        // not text.
        if (c.name == std::string("Flow Play, all 72 notes")) {
            EXPECT_EQ(tones.size(), 2u * KeyCount);
        }
        if (!c.goesOut) {
            EXPECT_TRUE(sent.empty()) << c.name << ": " << sent.size() << " events went out";
            continue;
        }
        ASSERT_EQ(sent.size(), 2 * tones.size()) << c.name;
        for (size_t i = 0; i < tones.size(); ++i) {
            const int key = KeyOf(tones[i].frequency);
            ASSERT_NE(key, 0) << c.name;
            // Key 1 is LowestNote itself, hence the - 1; key 10 lies nine semitones above it.
            const auto note = static_cast<uint8_t>(MidiPlay::LowestNote + key - 1);
            const MidiEvent& on = sent[2 * i];
            const MidiEvent& off = sent[2 * i + 1];
            EXPECT_EQ(Bytes(on), (std::vector<uint8_t> { 0x90, note, 100 })) << c.name << ", tone " << i;
            EXPECT_EQ(Bytes(off), (std::vector<uint8_t> { 0x80, note, 0 })) << c.name << ", tone " << i;
            // Compares the events' own times, so a 100 ms tone needs exactly 100 ms between them
            // however fast the test runs.
            EXPECT_EQ(off.at - on.at, std::chrono::milliseconds(tones[i].duration)) << c.name << ", tone " << i;
        }
    }
}

TEST_F(MidiOut, OnceTheClientClosesKeysPlayAsBeforeAndNothingIsSent)
{
    MidiPlay closed;
    closed.OpenWith(std::make_unique<SentEvents>(sent));
    closed.StartClosing();
    ASSERT_TRUE(closed.Closed(Clock::now() + std::chrono::seconds(1)));
    // Comes after the close has finished, so anything sent while closing is not counted against
    // the click.
    Clear();
    QTest::mouseClick(Key(10), Qt::LeftButton);
    EXPECT_EQ(tones.size(), 1u);
    EXPECT_TRUE(sent.empty());
}
