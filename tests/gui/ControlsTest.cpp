/*
 * Sends keystrokes and mouse clicks to an edit box, a check box and a track bar, and also sets the
 * latter two from code. Each test hooks the control's handler, acts, and compares what the handler
 * saw with the text, state or position left behind. KeyWindow serves as the edit box's parent,
 * since Qt passes a key that the focused control ignores on to its parent.
 */
#include <gtest/gtest.h>

#include <QStyleOptionSlider>

#include "Typing.h"
#include "platform/CheckBox.h"
#include "platform/Edit.h"
#include "platform/TrackBar.h"

namespace {

// Counts the key presses, other than of the modifier keys themselves, that the focused
// control leaves to its window.
struct KeyWindow : QWidget {
    int keys = 0;
    void keyPressEvent(QKeyEvent* e) override
    {
        const int k = e->key();
        // The comparison adds 1 or 0, so Ctrl+A sent with its own Ctrl press would still count as
        // one key at most.
        keys += k != Qt::Key_Shift && k != Qt::Key_Control && k != Qt::Key_Alt;
    }
};

// Rebuilds by hand the option a slider passes to its style, because QSlider's own initStyleOption
// is protected.
QStyleOptionSlider SliderOption(const QSlider& t)
{
    QStyleOptionSlider opt;
    opt.initFrom(&t);
    opt.orientation = t.orientation();
    opt.minimum = t.minimum();
    opt.maximum = t.maximum();
    opt.sliderPosition = opt.sliderValue = t.value();
    opt.tickPosition = t.tickPosition();
    opt.tickInterval = t.tickInterval();
    opt.pageStep = t.pageStep();
    return opt;
}

// The handle's rectangle in the slider's coordinates, for its present size, range and value; it
// has to be asked for again after any of these change.
QRect Thumb(const QSlider& t)
{
    const QStyleOptionSlider opt = SliderOption(t);
    return t.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &t);
}

} // namespace

TEST(Edit, KeysThatTypeAreSeenByKeyPressTheOthersEditOrAreLeftToTheWindow)
{
    // The three results are independent. Escape is seen by OnKeyPress, leaves "12" as it is and
    // still reaches the window; the euro sign is shown to the handler as ? yet lands in the text
    // unchanged.
    struct Case {
        const char* what;
        Stroke key;
        std::string typed; // what OnKeyPress saw
        const char* result; // from "12" with the caret at the end
        bool leftToWindow;
    };
    const Case cases[] = {
        { "letter", Ch('a'), "a", "12a", false },
        { "AltGr character", AltGrAt, "@", "12@", false },
        { "beyond one byte, judged as ?", AltGrEuro, "?", "12\u20AC", false },
        { "Backspace", Backspace, "\b", "1", false },
        { "Ctrl+Backspace, a typed DEL", CtrlBackspace, "\x7f", "", false },
        { "Ctrl+A", Ctrl('A'), "\x01", "12", false },
        { "Escape", Escape, "\x1b", "12", true },
        { "Delete at the end", Delete, "", "12", false },
        { "Home", Home, "", "12", false },
        { "Alt+letter", Alt('a'), "", "12", true },
        { "Alt+digit", Alt('5'), "", "12", true },
        { "Alt+Shift+letter", Alt('A'), "", "12", true },
        { "Ctrl+Alt+letter", { Qt::Key_A, "\x01", Qt::ControlModifier | Qt::AltModifier }, "", "12", true },
        { "Ctrl+Alt+minus", { Qt::Key_Minus, "-", Qt::ControlModifier | Qt::AltModifier }, "", "12", true },
        { "Alt+Backspace", { Qt::Key_Backspace, "\b", Qt::AltModifier }, "", "12", true },
    };
    for (const Case& c : cases) {
        // A new window and edit box for each row, so the text starts at "12" and the key count at
        // 0.
        KeyWindow window;
        TEdit edit(&window);
        edit.SetText("12");
        std::string typed;
        edit.OnKeyPress = [&](TObject*, char& Key) { typed += Key; };
        Press(&edit, c.key);
        EXPECT_EQ(typed, c.typed) << c.what;
        EXPECT_EQ(edit.Text(), QString::fromUtf8(c.result)) << c.what;
        EXPECT_EQ(window.keys, c.leftToWindow ? 1 : 0) << c.what;
    }
}

TEST(CheckBox, OnClickFollowsEveryChangeOfStateByUserOrProgram)
{
    QWidget window;
    TCheckBox box(&window);
    box.setGeometry(0, 0, 97, 17);
    box.SetCaption("Auot Tempo");
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    std::vector<bool> seen;
    // Reads the state inside the handler, so the list also proves that the state has changed by
    // the time OnClick runs.
    box.OnClick = [&](TObject*) { seen.push_back(box.Checked()); };

    box.SetChecked(true);
    // Already checked, so this call adds nothing: five actions leave four entries.
    box.SetChecked(true);
    box.SetChecked(false);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(6, 8));
    // Space goes to the focused control.
    box.setFocus();
    Press(&box, Stroke { Qt::Key_Space, " " });
    EXPECT_EQ(seen, (std::vector<bool> { true, false, true, false }));
}

TEST(TrackBar, OnChangeFollowsEveryMovementButNotAnUnchangedPositionSetByTheProgram)
{
    struct Case {
        const char* what;
        int start;
        std::function<void(TTrackBar&)> act;
        int position;
        int changes;
    };
    // Nothing moves here, yet one change is expected, unlike SetPosition with the same value,
    // which gives none.
    const auto releaseThumb = [](TTrackBar& t) {
        const QPoint handle = Thumb(t).center();
        QTest::mousePress(&t, Qt::LeftButton, {}, handle);
        QTest::mouseRelease(&t, Qt::LeftButton, {}, handle);
    };
    // A page, as the class library's track bar moves by default.
    const auto clickBeside = [](int side) {
        // side is captured by value because the returned function runs after this call has ended.
        // Six pixels past the thumb hits the groove, and one click there moves a page of 2: from 8
        // to 10 or 6.
        return [side](TTrackBar& t) {
            const QRect thumb = Thumb(t);
            const QPoint at(side > 0 ? thumb.right() + 6 : thumb.left() - 6, thumb.center().y());
            QTest::mouseClick(&t, Qt::LeftButton, {}, at);
        };
    };
    const Case cases[] = {
        { "program sets the same", 8, [](TTrackBar& t) { t.SetPosition(8); }, 8, 0 },
        { "program sets another", 8, [](TTrackBar& t) { t.SetPosition(12); }, 12, 1 },
        { "thumb pressed and released in place", 8, releaseThumb, 8, 1 },
        { "click right of the thumb", 8, clickBeside(+1), 10, 1 },
        { "click left of the thumb", 8, clickBeside(-1), 6, 1 },
    };
    for (const Case& c : cases) {
        QWidget window;
        TTrackBar bar(&window);
        bar.setGeometry(0, 0, 89, 25);
        bar.SetMin(1);
        bar.SetMax(20);
        bar.SetPosition(c.start);
        bar.SetTickStyle(tsManual);
        window.show();
        int changes = 0;
        // Hooked only after range and start position are set, so those calls do not count.
        bar.OnChange = [&](TObject*) { ++changes; };
        c.act(bar);
        EXPECT_EQ(bar.Position(), c.position) << c.what;
        EXPECT_EQ(changes, c.changes) << c.what;
    }
}
