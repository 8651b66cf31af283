/*
 * Works the main window's panel with real key strokes and clicks, and checks what comes out: the
 * shared PlaybackSettings record, the tones sounded and the text left in the fields. Changes in a
 * field, box or slider raise events whose handlers write the record, while a field's limits are
 * applied when it is left. The record outlives a single window, so tests first set the fields they
 * judge to a value that the expected write would replace. Cases mostly open a new window so that
 * one does not colour the next.
 */
#include "WindowTest.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QKeySequence>
#include <QStyleOptionButton>
#include <memory>

#include "ModalDriver.h"
#include "Typing.h"
#include "app/AppPlatform.h"
#include "controls/ezEdit.h"
#include "platform/Application.h"
#include "platform/CheckBox.h"
#include "platform/Label.h"
#include "platform/SpeedButton.h"
#include "platform/SpinEdit.h"
#include "platform/TrackBar.h"

namespace {

// The fields of the shared record that the panel writes, for comparing a whole state.
auto Written(const TPlaybackSettings& s)
{
    // NoteFrequency is not part of the tuple; the test that needs it compares it separately.
    return std::make_tuple(s.StopRequested, s.AutoTempo, s.NoteDuration, s.Beat);
}

class Panel : public WindowTest {
protected:
    // Enters a field as Tab does, which selects its whole text.
    static void TabInto(QWidget* field)
    {
        // The focus reason matters, as entering by mouse would not select the text. A failed
        // ASSERT here ends the helper alone; the calling test is marked as failed but goes on.
        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(field->hasFocus());
    }
};

} // namespace

TEST_F(Panel, IsCreatedInLayoutOrderWithEveryCaptionWhole)
{
    const std::vector<QWidget*> order { form->Label1, form->Label2, form->Label3, form->SpeedButton1, form->Label4,
        form->Label5, form->Label6, form->Button1, form->CedFreq, form->CedDelay, form->Button2, form->edPlayTime,
        form->Button3, form->ckbxTempo, form->trkbarBeat, form->trkbarVolL, form->trkbarVolR, form->btnFlowPlay };
    const QObjectList children = form->Client()->children();
    // Starts at -1, which is also what indexOf gives for a widget that is not a child, so a
    // missing one fails the first comparison it meets. Other children may lie in between; just the
    // rising order counts.
    qsizetype previous = -1;
    for (QWidget* w : order) {
        const qsizetype at = children.indexOf(w);
        ASSERT_GT(at, previous) << w->metaObject()->className();
        previous = at;
    }

    for (TLabel* l : { form->Label1, form->Label2, form->Label3, form->Label4, form->Label5, form->Label6 }) {
        const QFontMetrics m(l->font());
        EXPECT_LE(m.horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
        EXPECT_LE(m.height(), l->height()) << l->text().toStdString();
        EXPECT_TRUE(l->font().bold()) << l->text().toStdString();
    }
    for (TButton* b : { form->Button1, form->Button2, form->Button3, form->btnFlowPlay }) {
        // The style is asked for the area inside the button's frame, since the full width would
        // let a caption run under the border. The option must carry the widget's state and text
        // for the answer to fit this button.
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        const QFontMetrics m(b->font());
        EXPECT_LE(m.horizontalAdvance(b->text()), contents.width()) << b->text().toStdString();
        EXPECT_LE(m.height(), contents.height()) << b->text().toStdString();
    }
    QStyleOptionButton opt;
    opt.initFrom(form->ckbxTempo);
    opt.text = form->ckbxTempo->text();
    const QRect contents = form->ckbxTempo->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, form->ckbxTempo);
    EXPECT_LE(QFontMetrics(form->ckbxTempo->font()).horizontalAdvance(opt.text), contents.width());
    EXPECT_EQ(form->ckbxTempo->text(), "Auot Tempo");
    EXPECT_EQ(form->Label4->text(), "Joy  <--->  Sad");
}

TEST_F(Panel, TabVisitsThePanelInItsOrder)
{
    const std::vector<QWidget*> panel { form->Button1, form->CedFreq, form->CedDelay, form->Button2, form->edPlayTime,
        form->Button3, form->ckbxTempo, form->trkbarBeat, form->trkbarVolL, form->trkbarVolR, form->btnFlowPlay };
    form->Button1->setFocus();
    std::vector<QWidget*> visited { form->Button1 };
    // Ends after 12 entries, the 11 panel controls and Button1 reached again, or after 100 presses
    // if the round never closes. Tab also stops at widgets outside the panel; these are passed
    // over without being recorded.
    for (int i = 0; i < 100 && visited.size() <= panel.size(); ++i) {
        Press(QApplication::focusWidget(), Tab);
        QWidget* now = QApplication::focusWidget();
        if (std::find(panel.begin(), panel.end(), now) != panel.end())
            visited.push_back(now);
    }
    std::vector<QWidget*> expected = panel;
    expected.push_back(form->Button1);
    EXPECT_EQ(visited, expected);
}

// The window is made in two steps: the constructor builds the controls with their fixed start
// values, and DoCreate then brings in the record. The events raised in each step are judged
// separately.
TEST_F(Panel, BuildingTheWindowRaisesNoChangeAndStartUpSetsTheBoxAndTheSlider)
{
    struct Case {
        uint8_t autoTempo;
        int32_t beat;
        int boxClicks;
        int sliderChanges;
    };
    // The box is built unchecked and the slider at 8, so an event is due only where the record
    // differs: AutoTempo 1 gives one click, Beat 12 one change, and Beat 8 none.
    for (const Case c : { Case { 1, 8, 1, 0 }, Case { 0, 8, 0, 0 }, Case { 1, 12, 1, 1 } }) {
        PlaybackSettings.NoteDuration = 777;
        PlaybackSettings.AutoTempo = c.autoTempo;
        PlaybackSettings.Beat = c.beat;
        TMain fresh;
        // The Delay field's handler writes NoteDuration, so 777 survives only if that handler did
        // not run.
        EXPECT_EQ(PlaybackSettings.NoteDuration, 777) << "the Delay field raised OnChange while being built";
        EXPECT_FALSE(fresh.ckbxTempo->Checked());
        EXPECT_EQ(fresh.trkbarBeat->Position(), 8);

        int clicks = 0, changes = 0;
        // The handlers are copied first so that the counting ones can pass the event on; the
        // window then behaves as it would without the counters.
        const TNotifyEvent click = fresh.ckbxTempo->OnClick, change = fresh.trkbarBeat->OnChange;
        fresh.ckbxTempo->OnClick = [&](TObject* s) { ++clicks, click(s); };
        fresh.trkbarBeat->OnChange = [&](TObject* s) { ++changes, change(s); };
        // Called after the counters are in place, or the events it raises would be missed.
        fresh.DoCreate();
        EXPECT_EQ(fresh.ckbxTempo->Checked(), c.autoTempo != 0) << int(c.autoTempo) << " " << c.beat;
        EXPECT_EQ(clicks, c.boxClicks) << int(c.autoTempo) << " " << c.beat;
        EXPECT_EQ(fresh.trkbarBeat->Position(), c.beat) << int(c.autoTempo) << " " << c.beat;
        EXPECT_EQ(changes, c.sliderChanges) << int(c.autoTempo) << " " << c.beat;
        // The box's and slider's handlers write the record as well, so this checks that start-up
        // did not overwrite the settings it was reading.
        EXPECT_EQ(PlaybackSettings.AutoTempo, c.autoTempo);
        EXPECT_EQ(PlaybackSettings.Beat, c.beat);
    }
}

TEST_F(Panel, PlaySoundsWhatTheFieldsHoldOnceTheyAreLeft)
{
    struct Case {
        const char* frequencyTyped; // nullptr: left alone
        const char* delayTyped;
        const char* frequencyShown;
        const char* delayShown;
        Tone tone;
    };
    // Values out of range are drawn to the nearest limit: 5 Hz to 37, 99999 Hz to 32767, a delay
    // of 5 to 100. "+440" is within the range, so its text stays as typed and it sounds as 440.
    const Case cases[] = {
        { nullptr, nullptr, "37", "100", { 37, 100 } },
        { "5", nullptr, "37", "100", { 37, 100 } },
        { "440", "300", "440", "300", { 440, 300 } },
        { "99999", "5", "32767", "100", { 32767, 100 } },
        { nullptr, "99999", "37", "10000", { 37, 10000 } },
        { "+440", nullptr, "+440", "100", { 440, 100 } },
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(NewWindow());
        if (c.frequencyTyped) {
            TabInto(form->CedFreq);
            Type(form->CedFreq, c.frequencyTyped);
        }
        if (c.delayTyped) {
            TabInto(form->CedDelay);
            Type(form->CedDelay, c.delayTyped);
        }
        // Clicking Play takes the focus from the field last typed in, so its limits are applied
        // before the tone is sounded.
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        EXPECT_EQ(form->CedFreq->Text(), c.frequencyShown);
        EXPECT_EQ(form->CedDelay->Text(), c.delayShown);
        // The whole list is compared, so a second tone, or one sounded while typing, fails too.
        EXPECT_EQ(tones, std::vector<Tone> { c.tone });
        EXPECT_EQ(PlaybackSettings.StopRequested, 1) << "Play leaves the stop flag alone";
    }
}

TEST_F(Panel, DelayFieldDrivesTheNoteDurationOnEveryChange)
{
    struct Case {
        std::vector<Stroke> keys; // typed over the whole text, as after Tab
        const char* text;
        // What the record holds while the field still has the focus; durationLeft is what it holds
        // after leaving.
        int32_t duration;
        const char* textLeft;
        int32_t durationLeft;
    };
    // Values go to the record unlimited while typing: 99999 is written as it stands and falls to
    // 10000 on leaving. Up adds the increment of 100, so 4 becomes 104 and then 204.
    const Case cases[] = {
        { { Ch('5') }, "5", 5, "100", 100 },
        { { Ch('3'), Ch('0'), Ch('0') }, "300", 300, "300", 300 },
        { { Ch('9'), Ch('9'), Ch('9'), Ch('9'), Ch('9') }, "99999", 99999, "10000", 10000 },
        { { Ch('5'), Ch('0'), Ch('0'), Backspace }, "50", 50, "100", 100 },
        { { Backspace }, "100", 100, "100", 100 }, // emptied: refilled at once
        { { Ch('-') }, "100", 100, "100", 100 },
        { { Ch('4'), Up, Up }, "204", 204, "204", 204 },
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(NewWindow());
        // No case expects -1, so the expected duration must be written after this point, also
        // where the text ends up at 100 again.
        PlaybackSettings.NoteDuration = -1;
        TabInto(form->CedDelay);
        for (const Stroke& k : c.keys)
            Press(form->CedDelay, k);
        EXPECT_EQ(form->CedDelay->Text(), c.text);
        EXPECT_EQ(PlaybackSettings.NoteDuration, c.duration) << c.text;
        Press(form->CedDelay, Tab);
        ASSERT_FALSE(form->CedDelay->hasFocus());
        EXPECT_EQ(form->CedDelay->Text(), c.textLeft);
        EXPECT_EQ(PlaybackSettings.NoteDuration, c.durationLeft) << c.text;
    }
}

TEST_F(Panel, StopTheBoxAndTheSlidersWriteTheirSettingsAndTheVolumeSlidersNothing)
{
    struct Case {
        const char* what;
        std::function<void(TMain&)> act;
        std::function<void(TPlaybackSettings&)> expect;
    };
    // Takes a pointer to the member, not the slider itself, because each case opens a new window
    // and the slider is looked up in that one.
    const auto key = [](Qt::Key k, TTrackBar* TMain::*bar) {
        return [k, bar](TMain& f) {
            (f.*bar)->setFocus();
            Press(f.*bar, Stroke { k, QString() });
        };
    };
    // Each expect function changes a copy of the record taken before the action, so any other
    // field of the compared set that moves makes the case fail.
    const Case cases[] = {
        { "Stop", [](TMain& f) { QTest::mouseClick(f.Button3, Qt::LeftButton); },
            [](TPlaybackSettings& s) { s.StopRequested = 1; } },
        { "Auto Tempo box clicked", [](TMain& f) { QTest::mouseClick(f.ckbxTempo, Qt::LeftButton, {}, QPoint(6, 8)); },
            [](TPlaybackSettings& s) { s.AutoTempo = 0; } },
        { "Joy/Sad Right", key(Qt::Key_Right, &TMain::trkbarBeat), [](TPlaybackSettings& s) { s.Beat = 9; } },
        { "Joy/Sad End", key(Qt::Key_End, &TMain::trkbarBeat), [](TPlaybackSettings& s) { s.Beat = 20; } },
        { "Vol. L Home", key(Qt::Key_Home, &TMain::trkbarVolL), [](TPlaybackSettings&) {} },
        { "Vol. R PageDown", key(Qt::Key_PageDown, &TMain::trkbarVolR), [](TPlaybackSettings&) {} },
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(NewWindow());
        // Cleared because Stop writes 1; with the flag already set, its click would change nothing
        // visible.
        PlaybackSettings.StopRequested = 0;
        // Taken after the new window is open, so that what start-up writes is not blamed on the
        // action.
        TPlaybackSettings expected = PlaybackSettings;
        c.expect(expected);
        const int volL = form->trkbarVolL->Position(), volR = form->trkbarVolR->Position();
        c.act(*form);
        EXPECT_EQ(Written(PlaybackSettings), Written(expected)) << c.what;
        EXPECT_EQ(PlaybackSettings.NoteFrequency, expected.NoteFrequency) << c.what;
        // The volume sliders are expected to write nothing, which would also hold if the key never
        // reached them; so their movement is checked as well.
        if (std::string(c.what).starts_with("Vol")) {
            EXPECT_NE(
                std::make_pair(volL, volR), std::make_pair(form->trkbarVolL->Position(), form->trkbarVolR->Position()))
                << "the slider did not move";
        }
        EXPECT_TRUE(tones.empty()) << c.what;
    }
}

// The "Joy  <--->  Sad" slider answers the keys as the class library's track bar does, where
// Up and Page Up move towards Min as Left does (Qt's slider moves the other way). Each key
// raises its OnChange once, as a movement of the mouse does, also at an end where the
// position stays; a screen reader reads the new position.
TEST_F(Panel, TheJoySadSliderAnswersTheKeysAsTheClassLibrarysTrackBar)
{
    struct Case {
        Qt::Key key;
        int start, position;
    };
    TTrackBar* bar = form->trkbarBeat;
    QAccessibleValueInterface* read = QAccessible::queryAccessibleInterface(bar)->valueInterface();
    ASSERT_NE(read, nullptr);
    const int line = bar->LineSize(), page = bar->PageSize();
    ASSERT_EQ(bar->Min(), 1);
    ASSERT_EQ(bar->Max(), 20);
    // Steps are worked out from the bar's own line and page sizes; the ends are fixed numbers.
    // Page Up from 2 would pass the minimum if the page is 2, and has to stop at 1.
    const Case cases[] = {
        { Qt::Key_Left, 8, 8 - line },
        { Qt::Key_Up, 8, 8 - line },
        { Qt::Key_Right, 8, 8 + line },
        { Qt::Key_Down, 8, 8 + line },
        { Qt::Key_PageUp, 8, 8 - page },
        { Qt::Key_PageDown, 8, 8 + page },
        { Qt::Key_Home, 8, 1 },
        { Qt::Key_End, 8, 20 },
        // At the ends, and a page that goes past one.
        { Qt::Key_Left, 1, 1 },
        { Qt::Key_Up, 1, 1 },
        { Qt::Key_PageUp, 2, 1 },
        { Qt::Key_Home, 1, 1 },
        { Qt::Key_Right, 20, 20 },
        { Qt::Key_Down, 20, 20 },
        { Qt::Key_PageDown, 19, 20 },
        { Qt::Key_End, 20, 20 },
    };
    int changes = 0;
    const TNotifyEvent change = bar->OnChange;
    // Counts the call and passes it on, as the original handler is what writes Beat.
    bar->OnChange = [&](TObject* s) { ++changes, change(s); };
    for (const Case& c : cases) {
        const std::string what = QKeySequence(c.key).toString().toStdString() + " from " + std::to_string(c.start);
        bar->SetPosition(c.start);
        bar->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), bar) << what;
        // Only trkbarBeatChange puts it back.
        PlaybackSettings.Beat = 0;
        // Reset after SetPosition, which may raise the event itself; just the key's own event is
        // to be counted. Beat was set to 0, outside the slider's range of 1 to 20, so the expected
        // value can come only from the handler.
        changes = 0;
        QTest::keyClick(QApplication::focusWidget(), c.key);
        EXPECT_EQ(bar->Position(), c.position) << what;
        EXPECT_EQ(changes, 1) << what;
        EXPECT_EQ(PlaybackSettings.Beat, c.position) << what;
        // The accessible interface was fetched before the loop, so it must follow the slider and
        // not keep the value it had then.
        EXPECT_EQ(read->currentValue().toInt(), c.position) << what;
    }
    EXPECT_TRUE(tones.empty());
}

TEST_F(Panel, AboutShowsThePlainBoxAndLeavesTheFocusedFieldAlone)
{
    TabInto(form->CedDelay);
    // 5 is below the field's minimum of 100, so it stands only as long as the field is not left.
    // This makes a lost focus visible in the checks at the end.
    Type(form->CedDelay, "5");
    {
        // The box has to close on Escape although OK is its one button. The driver stands ready
        // before the click that raises the box.
        ModalDriver driver([](QMessageBox* b) { ModalDriver::Key(b, Qt::Key_Escape); });
        QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
        ASSERT_TRUE(driver.seen().shown);
        EXPECT_EQ(driver.seen().text, "Sonbrel\n\nAuthor: Quillane");
        EXPECT_EQ(driver.seen().title, Application->Title());
        EXPECT_EQ(driver.seen().icon, QMessageBox::NoIcon);
        EXPECT_EQ(driver.seen().buttons, QStringList { "OK" });
    }
    EXPECT_EQ(form->CedDelay->Text(), "5") << "the field was left, and limited";
    // Still the unlimited value written while typing; leaving the field would have made it 100.
    EXPECT_EQ(PlaybackSettings.NoteDuration, 5);
}
