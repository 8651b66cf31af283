/*
 * Tests the main window's fixed look, its confirmation on closing and its clean-up of the shared
 * key table, then the helpers for error text, title and failing handlers. Each TMain lives on the
 * stack, so its destructor runs at the end of its scope, which the key table test relies on. Where
 * a box is expected, a ModalDriver holding the answer is set up before the call that opens it.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>

#include "ModalDriver.h"
#include "WindowTest.h"
#include "app/Unit1.h"
#include "controls/ColorButton.h"
#include "platform/Application.h"
#include "platform/SysUtils.h"

namespace {

class MainWindow : public FreshState { };

} // namespace

TEST_F(MainWindow, HasItsCaptionColourAndStaysOnTop)
{
    TMain form;
    EXPECT_EQ(form.windowTitle(), "Sonbrel");
    EXPECT_EQ(form.Client()->palette().color(QPalette::Window), QColor(0, 0, 128));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.Client()->size(), QSize(857, 216));
    EXPECT_FALSE(form.windowIcon().isNull());
    // QIcon hands back a smaller pixmap rather than enlarge a small image, so this size needs an
    // icon image of at least 32 by 32.
    EXPECT_EQ(form.windowIcon().pixmap(32, 32).size(), QSize(32, 32));
}

TEST_F(MainWindow, CloseAsksForConfirmationAndAlwaysRequestsStop)
{
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> answer;
        bool closes;
    };
    const Case cases[] = {
        { "Yes", [](QMessageBox* b) { ModalDriver::Click(b, "&Yes"); }, true },
        { "Enter", [](QMessageBox* b) { ModalDriver::Key(b, Qt::Key_Return); }, true },
        { "No", [](QMessageBox* b) { ModalDriver::Click(b, "&No"); }, false },
        { "Escape", [](QMessageBox* b) { ModalDriver::Key(b, Qt::Key_Escape); }, false },
    };
    for (const Case& c : cases) {
        TMain form;
        form.Show();
        // The flag is global and outlives the form; without this reset the 1 left by the previous
        // case would satisfy the check below.
        PlaybackSettings.StopRequested = 0;
        ModalDriver driver(c.answer);
        const bool closed = form.close();
        EXPECT_EQ(closed, c.closes) << c.name;
        EXPECT_EQ(form.isVisible(), !c.closes) << c.name;
        EXPECT_EQ(PlaybackSettings.StopRequested, 1) << c.name;
        const auto& seen = driver.seen();
        ASSERT_TRUE(seen.shown) << c.name;
        EXPECT_EQ(seen.title, "Confirm");
        EXPECT_EQ(seen.text, "Are you sure to exit Sonbrel?");
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        EXPECT_EQ(seen.defaultButton, "&Yes");
        EXPECT_EQ(seen.buttons, QStringList({ "&Yes", "&No" }));
    }
}

TEST_F(MainWindow, AWindowGoneLeavesTheKeyTableWithNoneOfItsButtonsAndAnotherWindowsIntact)
{
    TMain first;
    first.DoCreate();
    {
        TMain second;
        second.DoCreate();
        ASSERT_TRUE(KeyButtons[10] && second.isAncestorOf(KeyButtons[10]));
        // The first window's keys again, as when it was the last built.
        KeyButtons[1] = first.findChild<TColorButton*>(QStringLiteral("btn001"));
        ASSERT_TRUE(KeyButtons[1]);
    }
    // Key 1's slot points into the first window, so it must survive the second one's destructor.
    // The other slots still held the second window's buttons and would dangle if they were not
    // cleared.
    EXPECT_EQ(KeyButtons[1], first.findChild<TColorButton*>(QStringLiteral("btn001")));
    for (int key = 2; key <= KeyCount; ++key)
        EXPECT_EQ(KeyButtons[static_cast<size_t>(key)], nullptr) << "key " << key;
}

TEST(Application, ErrorBoxAddsAFullStopOnlyAfterLettersDigitsAndTheLike)
{
    struct Case {
        const char* message;
        const char* shown;
    };
    // The cases differ in their last character: a slash gets the full stop as a letter or digit
    // does, a hyphen or quote does not, and an empty message stays empty.
    for (const Case c : { Case { "'1.5' is not a valid integer value", "'1.5' is not a valid integer value." },
             Case { "Floating point overflow", "Floating point overflow." }, Case { "Error 42", "Error 42." },
             Case { "Done.", "Done." }, Case { "Stop!", "Stop!" }, Case { "bad 'x'", "bad 'x'" },
             Case { "bad \"x\"", "bad \"x\"" }, Case { "a/", "a/." }, Case { "a-", "a-" }, Case { "", "" } })
        EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(Application, TitleIsTheExecutableNameWithTheRestInLowerCase)
{
    EXPECT_EQ(ApplicationTitle("/usr/bin/sonbrel"), "sonbrel");
    EXPECT_EQ(ApplicationTitle("C:/Program Files/SONBREL.EXE"), "Sonbrel");
    // Only the last extension goes: "MyProg.v2.bin" becomes "MyProg.v2", then "Myprog.v2". The
    // first letter keeps its case, as "sonbrel" above shows.
    EXPECT_EQ(ApplicationTitle("./build/MyProg.v2.bin"), "Myprog.v2");
}

TEST(Application, ExceptionFromAHandlerIsShownAndTheProgramGoesOn)
{
    ModalDriver driver([](QMessageBox* b) { ModalDriver::Key(b, Qt::Key_Return); });
    CallHandler([] { throw Exception("'abc' is not a valid integer value"); });
    ASSERT_TRUE(driver.seen().shown);
    // The thrown message has no full stop; the box adds one, as ErrorBoxText does for a final
    // letter.
    EXPECT_EQ(driver.seen().text, "'abc' is not a valid integer value.");
    EXPECT_EQ(driver.seen().title, Application->Title());
    EXPECT_EQ(driver.seen().icon, QMessageBox::Critical);
}
