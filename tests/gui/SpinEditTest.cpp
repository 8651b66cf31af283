/*
 * Drives a TCSpinEdit with Qt key, mouse and focus events as well as through its accessors, and
 * checks the text it ends with and the changes it raises. Most tests are tables: a row gives a
 * starting text and an input, and SpinWindow's counters or a handler set by the test tell what
 * came of it. Start puts the text in first and clears the counters afterwards, so only the input
 * under test is counted. The tests that depend on focus call Show before anything else; the others
 * send their events to a window that stays hidden.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QToolButton>

#include "Typing.h"
#include "platform/Button.h"
#include "platform/SpinEdit.h"

namespace {

// A spin edit with the Frequency field's settings beside a push button to leave it for,
// counting its changes and keeping the texts they brought.
struct SpinWindow {
    QWidget window;
    TCSpinEdit* spin = new TCSpinEdit(&window);
    TButton* other = new TButton(&window);
    int changes = 0;
    QStringList textsSeen;

    explicit SpinWindow(int min = 37, int max = 32767, int increment = 10)
    {
        spin->setGeometry(0, 0, 89, 22);
        other->setGeometry(100, 0, 40, 25);
        spin->MinValue = min;
        spin->MaxValue = max;
        spin->Increment = increment;
        // Written before OnChange is set, so filling in the first value is not counted as a
        // change.
        spin->SetValue(min);
        spin->OnChange = [this](TObject*) {
            ++changes;
            textsSeen << spin->Text();
        };
    }

    bool Show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    void Start(const char* text)
    {
        // Setting the text can itself raise OnChange, so the counters are cleared after it, not
        // before.
        spin->SetText(QString::fromLatin1(text));
        changes = 0;
        textsSeen.clear();
    }

    QToolButton* Arrow(Qt::ArrowType type)
    {
        // Found by the direction the button shows, so the tests need nothing from the spin edit's
        // own members.
        for (QToolButton* b : spin->findChildren<QToolButton*>())
            if (b->arrowType() == type)
                return b;
        return nullptr;
    }
};

} // namespace

TEST(SpinEdit, ReadsItsTextStrictlyWithoutLimitsAndReplacesANonIntegerByTheMinimum)
{
    struct Case {
        const char* text;
        int value;
        const char* textAfter;
        std::vector<int> nestedReads; // what a handler reading the value got, inside the read
    };
    // The limits here are 37 to 32767, yet 5 and 99999 come back as they are: reading does not
    // clamp. Leading spaces are accepted but a trailing one is not, and 2147483648 is one more
    // than an int holds.
    const Case cases[] = {
        { "5", 5, "5", {} },
        { "99999", 99999, "99999", {} },
        { "-12", -12, "-12", {} },
        { "  440", 440, "  440", {} },
        { "$1B8", 440, "$1B8", {} },
        { "", 37, "37", { 37 } },
        { "1.5", 37, "37", { 37 } },
        { "-", 37, "37", { 37 } },
        { "440 ", 37, "37", { 37 } },
        { "2147483648", 37, "37", { 37 } },
    };
    for (const Case& c : cases) {
        SpinWindow w;
        w.Start(c.text);
        bool reading = false;
        std::vector<int> nested;
        // Replaces the counting handler only after Start, so the change made by the starting text
        // does not arrive while reading is still false.
        w.spin->OnChange = [&](TObject*) {
            EXPECT_TRUE(reading);
            // For "1.5" the outer read writes "37", which raises this change. The read made here
            // already finds a valid integer and raises nothing more, so the list ends with a
            // single 37 and the recursion stops.
            nested.push_back(w.spin->Value());
        };
        reading = true;
        EXPECT_EQ(w.spin->Value(), c.value) << c.text;
        reading = false;
        EXPECT_EQ(w.spin->Text(), c.textAfter) << c.text;
        EXPECT_EQ(nested, c.nestedReads) << c.text;
    }
}

TEST(SpinEdit, WritingAppliesTheLimitsAndAnUnchangedTextRaisesNothing)
{
    struct Case {
        int min, max;
        const char* start;
        int written;
        const char* text;
        int changes;
    };
    // A value is limited first and compared with the text afterwards: 5 becomes 37, which changes
    // "100" once but leaves "37" alone with no change raised. Limits of 0 and 0 mean none, so -5
    // is kept.
    const Case cases[] = {
        { 37, 32767, "37", 5, "37", 0 },
        { 37, 32767, "100", 5, "37", 1 },
        { 37, 32767, "37", 40000, "32767", 1 },
        { 37, 32767, "37", 440, "440", 1 },
        { 37, 32767, "440", 440, "440", 0 },
        { 0, 0, "0", -5, "-5", 1 },
        { 0, 0, "0", INT32_MIN, "-2147483648", 1 },
    };
    for (const Case& c : cases) {
        SpinWindow w(c.min, c.max);
        w.Start(c.start);
        w.spin->SetValue(c.written);
        EXPECT_EQ(w.spin->Text(), c.text) << c.start << " <- " << c.written;
        EXPECT_EQ(w.changes, c.changes) << c.start << " <- " << c.written;
    }
}

TEST(SpinEdit, LeavingTheFieldBringsItsValueWithinTheLimits)
{
    struct Case {
        const char* typed;
        const char* textAfter;
        int changesOnLeaving;
        bool pasted = false; // letters cannot be typed
    };
    const Case cases[] = {
        { "5", "37", 1 },
        { "40000", "32767", 1 },
        { "500", "500", 0 },
        { "-5", "37", 1 },
        { "abc", "37", 1, true },
        { "", "37", 1 },
    };
    // One window serves all rows, so each row has to enter the field anew and clear what the row
    // before left behind.
    SpinWindow w;
    ASSERT_TRUE(w.Show());
    for (const Case& c : cases) {
        w.other->setFocus();
        // Focus starts on the button, and Tab goes round from it to the field, the only other
        // stop. Entering by keyboard is what selects the text for the Backspace below.
        Press(w.other, Tab);
        ASSERT_TRUE(w.spin->hasFocus());
        Press(w.spin, Backspace); // the whole text is selected on entering
        if (c.pasted) {
            QGuiApplication::clipboard()->setText(QString::fromLatin1(c.typed));
            Press(w.spin, ShiftInsert);
        } else {
            Type(w.spin, c.typed);
        }
        // The typed text must still stand while the field has the focus, "5" below the minimum
        // included; otherwise the row would not show that leaving is what corrects it.
        ASSERT_EQ(w.spin->Text(), c.typed);
        w.changes = 0;
        w.textsSeen.clear();
        // A left press on a push button takes the focus before the button acts.
        QTest::mouseClick(w.other, Qt::LeftButton);
        ASSERT_TRUE(w.other->hasFocus());
        EXPECT_EQ(w.spin->Text(), c.textAfter) << c.typed;
        EXPECT_EQ(w.changes, c.changesOnLeaving) << c.typed;
        // The first change must already carry the final text, so "abc" may not pass through
        // another text on its way to "37". For "500" no change is raised, and the default given to
        // value() makes the comparison hold.
        EXPECT_EQ(w.textsSeen.value(0, c.textAfter), QString(c.textAfter)) << c.typed;
    }
}

TEST(SpinEdit, ArrowKeysAndButtonsStepByTheIncrementAndStopAtTheLimits)
{
    struct Case {
        int min, max;
        const char* start;
        bool useButtons;
        std::vector<int> steps; // +1 up, -1 down
        const char* text;
        int changes;
    };
    // A step that ends on the same text is no change: from "32760" the first step gives 32770,
    // limited to 32767, and the second stays there, so two steps count one change. Likewise "40"
    // goes down to 37 and stays.
    const Case cases[] = {
        { 37, 32767, "37", false, { +1, +1 }, "57", 2 },
        { 37, 32767, "32760", false, { +1, +1 }, "32767", 1 },
        { 37, 32767, "40", true, { -1, -1 }, "37", 1 },
        { 37, 32767, "5", false, { +1 }, "37", 1 }, // 5 + 10 is still below the minimum
        { 37, 32767, "abc", true, { +1 }, "47", 2 }, // replaced by 37 first, then stepped
        { 37, 32767, "99999", false, { -1 }, "32767", 1 }, // the step starts from the unlimited value
        { 0, 0, "-5", false, { -1 }, "-15", 1 }, // no limits
        { 0, 0, "2147483647", true, { +1 }, "2147483647", 0 }, // saturates, no wrap-around
        { 0, 0, "-2147483648", false, { -1 }, "-2147483648", 0 },
    };
    for (const Case& c : cases) {
        SpinWindow w(c.min, c.max);
        // The window must be active, because the button rows check where the focus ends up.
        ASSERT_TRUE(w.Show());
        w.Start(c.start);
        for (int step : c.steps) {
            if (c.useButtons)
                QTest::mouseClick(w.Arrow(step > 0 ? Qt::UpArrow : Qt::DownArrow), Qt::LeftButton);
            else
                Press(w.spin, step > 0 ? Up : Down);
        }
        EXPECT_EQ(w.spin->Text(), c.text) << c.start;
        EXPECT_EQ(w.changes, c.changes) << c.start;
        if (c.useButtons) {
            EXPECT_TRUE(w.spin->hasFocus()) << "the small buttons hand the focus to the field";
        }
    }
}

TEST(SpinEdit, RefusesTypedCharactersThatAreNeverPartOfAnIntegerButNotPastedText)
{
    // The Delay field: every change is read at once, so a text that is not an integer
    // turns into "100" the moment it appears.
    struct Case {
        const char* text;
        int caret;
        std::vector<Stroke> keys;
        const char* clipboard; // pasted by Ctrl+V or Shift+Insert
        const char* result;
    };
    const Case cases[] = {
        { "5", 1, { Ch('x'), Ch('.'), Ch(','), Ch(' '), Ch('e'), Ch('$'), AltGrEuro, AltGrAt }, "", "5" },
        { "5", 1, { Ch('0'), Ch('0') }, "", "500" },
        { "5", 0, { Ch('-') }, "", "-5" },
        { "5", 0, { Ch('+') }, "", "+5" },
        { "56", 2, { Home, Delete }, "", "6" },
        { "56", 2, { Backspace }, "", "5" },
        { "5", 1, { Backspace }, "", "100" }, // emptied: not an integer
        { "5", 1, { Ctrl('A'), Ch('7') }, "", "7" },
        { "5", 1, { Alt('0'), Alt('x'), Enter, Escape }, "", "5" },
        { "5", 1, { Ctrl('V') }, "$1B8", "100" }, // "5$1B8" is no integer
        { "", 0, { Ctrl('V') }, "$1B8", "$1B8" },
        { "", 0, { ShiftInsert }, "0x1b8", "0x1b8" },
        { "5", 1, { ShiftInsert }, "x", "100" },
    };
    for (const Case& c : cases) {
        // The minimum of 100 is what a text that is not an integer turns into. The rows ending in
        // "5" or "7" stay below it because reading a valid integer applies no limits.
        SpinWindow w(100, 10000, 100);
        w.Start(c.text);
        w.spin->setCursorPosition(c.caret);
        // Set after Start, so the rows that begin empty still are empty when the paste arrives;
        // with the handler in place earlier, the empty text would be read and replaced by "100".
        w.spin->OnChange = [&](TObject*) { w.spin->Value(); };
        // The clipboard outlives a row, so it is set for every one, to an empty text where nothing
        // is pasted.
        QGuiApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
        for (const Stroke& k : c.keys)
            Press(w.spin, k);
        EXPECT_EQ(w.spin->Text(), c.result) << "'" << c.text << "' at " << c.caret;
    }
}

TEST(SpinEdit, OnKeyPressSeesEachTypedCharacterBeforeTheFieldJudgesIt)
{
    SpinWindow w;
    w.Start("5");
    w.spin->setCursorPosition(1);
    std::string seen;
    // Key is a reference, so what the handler stores in it is what the field goes on to judge and
    // insert.
    w.spin->OnKeyPress = [&](TObject*, char& Key) {
        seen += Key;
        if (Key == 'o')
            Key = '0';
    };
    // Traced from "5": 'o' is turned into '0' and gives "50", 'x' is seen but refused, and '1'
    // gives "501". Alt+1 and Delete never reach the handler, although both strokes carry a text.
    for (const Stroke& k : { Ch('o'), Ch('x'), Alt('1'), Delete, Ch('1') })
        Press(w.spin, k);
    EXPECT_EQ(seen, "ox1");
    EXPECT_EQ(w.spin->Text(), "501");
}
