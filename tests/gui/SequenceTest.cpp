#include "WindowTest.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <thread>

#include "ModalDriver.h"
#include "app/AppPlatform.h"
#include "controls/ColorButton.h"
#include "controls/ezEdit.h"
#include "platform/Application.h"
#include "platform/WinApi.h"

namespace {

// The real window with its tones recorded instead of played. The recording returns at once
// unless told to last the tone's length.
class Sequences : public WindowTest {
protected:
    struct Heard {
        uint32_t hz, ms;
        int key; // whose note it is
        int focusedKey; // which key had the focus while it sounded
        uint32_t tick;
    };

    // Records what a tone tells of the window as it starts, lasting the tone's length when
    // `sounding`.
    void Record(uint32_t hz, uint32_t ms) override
    {
        heard.push_back({ hz, ms, KeyOf(hz), FocusedKey(), GetTickCount() });
        if (sounding)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        WindowTest::Record(hz, ms);
    }

    int FocusedKey() const
    {
        for (int key = 1; key <= KeyCount; ++key)
            if (Key(key) && Key(key)->hasFocus())
                return key;
        return 0;
    }

    std::vector<int> HeardKeys() const
    {
        std::vector<int> keys;
        for (const Heard& h : heard)
            keys.push_back(h.key);
        return keys;
    }

    // Runs `action` at the next dispatch of messages: in the pause after the tone.
    static void Soon(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }

    std::vector<Heard> heard;
    bool sounding = false;
};

} // namespace

TEST_F(Sequences, FlowPlayMarksEachKeyAndStaysLiveBetweenNotesUntilStop)
{
    onTone = [this] {
        if (heard.size() == 3) // a key pressed in the pause after key 3 sounds there
            Soon([this] { QTest::mouseClick(Key(20), Qt::LeftButton, {}, QPoint(20, 100)); });
        if (heard.size() == 6)
            Soon([this] { form->Button3->click(); });
    };
    form->btnFlowPlay->click();

    // After Stop during key 5 the top key still sounds once.
    EXPECT_EQ(HeardKeys(), (std::vector<int> { 1, 2, 3, 20, 4, 5, 36 }));
    for (const Heard& h : heard) {
        EXPECT_EQ(h.focusedKey, h.key); // the press took the focus, Flow Play took it back
        EXPECT_EQ(h.ms, 100u) << h.key;
    }
    EXPECT_EQ(FocusedKey(), 36);
    EXPECT_EQ(PlaybackSettings.StopRequested, 1);
}

TEST_F(Sequences, APlayTimeThatIsNoIntegerShowsTheErrorAndTheWindowGoesOn)
{
    for (const char* text : { "1.5", "", "-", "5 ", "$" }) {
        form->edPlayTime->SetText(QString::fromUtf8(text));
        PlaybackSettings.StopRequested = 1;
        {
            ModalDriver driver([](QMessageBox* b) { ModalDriver::Key(b, Qt::Key_Return); });
            form->Button2->click();
            ASSERT_TRUE(driver.seen().shown) << text;
            EXPECT_EQ(driver.seen().text, QStringLiteral("'%1' is not a valid integer value.").arg(text));
            EXPECT_EQ(driver.seen().title, Application->Title());
            EXPECT_EQ(driver.seen().icon, QMessageBox::Critical);
        }
        EXPECT_TRUE(heard.empty()) << text;
        EXPECT_EQ(PlaybackSettings.StopRequested, 0) << text; // cleared before the text was read
    }
    // The window goes on: "0" plays nothing, Flow Play plays.
    form->edPlayTime->SetText(QStringLiteral("0"));
    form->Button2->click();
    EXPECT_TRUE(heard.empty());
    onTone = [this] {
        if (heard.size() == 2)
            Soon([this] { form->Button3->click(); });
    };
    form->btnFlowPlay->click();
    EXPECT_EQ(HeardKeys(), (std::vector<int> { 1, 2, 36 }));
}

// Real time: ten seconds of notes.
TEST_F(Sequences, AutoPlayPlaysForTheFieldsSecondsHexadecimalIncluded)
{
    sounding = true;
    PlaybackSettings.AutoTempo = 0; // every note the Delay's 100 ms
    form->edPlayTime->SetText(QStringLiteral("$A"));
    const uint32_t start = GetTickCount();
    form->Button2->click();
    const uint32_t elapsed = GetTickCount() - start;

    ASSERT_FALSE(heard.empty());
    EXPECT_GE(elapsed, 10'000u);
    EXPECT_GE(heard.back().tick - start, 9'000u); // it did not stop at some shorter limit
    for (const Heard& h : heard) {
        EXPECT_NE(h.key, 0);
        EXPECT_EQ(h.focusedKey, h.key);
        EXPECT_EQ(h.ms, 100u);
    }
    EXPECT_EQ(FocusedKey(), heard.back().key); // the focus stays on the last key played
}

// Through the application's own message loop: with Yes the program ends, but only once the
// run has ended; with No the window stays. Either way the run stops after its pause.
TEST_F(Sequences, CloseRequestDuringARunEndsTheRunWhicheverTheAnswer)
{
    struct Case {
        const char* button;
        bool closes;
    };
    for (const Case c : { Case { "&No", false }, Case { "&Yes", true } }) {
        ASSERT_NO_FATAL_FAILURE(NewWindow());
        heard.clear();
        std::unique_ptr<ModalDriver> driver;
        onTone = [&] {
            if (heard.size() == 5)
                Soon([&] {
                    driver = std::make_unique<ModalDriver>([&](QMessageBox* b) { ModalDriver::Click(b, c.button); });
                    form->close();
                });
        };
        bool runEnded = false;
        QTimer guard; // ends a loop that would not end by itself
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
        Application->MainForm = form.get();
        QTimer::singleShot(0, [&] {
            form->btnFlowPlay->click();
            runEnded = true;
            if (!c.closes) {
                EXPECT_TRUE(form->isVisible());
                QApplication::exit(0);
            }
        });
        guard.start(60'000);
        const int result = Application->Run();
        Application->MainForm = nullptr;

        EXPECT_NE(result, 99) << c.button << ": the loop did not end";
        EXPECT_TRUE(runEnded) << c.button << ": the loop ended inside the run";
        ASSERT_TRUE(driver && driver->seen().shown) << c.button;
        EXPECT_EQ(HeardKeys(), (std::vector<int> { 1, 2, 3, 4, 5, 36 })) << c.button;
        EXPECT_EQ(form->isVisible(), !c.closes) << c.button;
        EXPECT_EQ(PlaybackSettings.StopRequested, 1) << c.button;
    }
}
