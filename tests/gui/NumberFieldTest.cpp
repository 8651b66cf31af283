/*
 * Tests which texts count as numbers, and the edit field that applies this rule to typing.
 * TextToFloat is first held against a regular expression and the C library's strtod, over
 * generated texts and at the limits of double. The field tests then send key strokes to a TezEdit
 * and compare the text that is left. They also cover the handler that sees a character before the
 * filter, the message box shown on overflow, and the selection made when the field is entered.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <clocale>
#include <cmath>
#include <locale.h>
#include <random>
#include <regex>
#include <stdlib.h>

#include "ModalDriver.h"
#include "Typing.h"
#include "controls/ezEdit.h"
#include "platform/Application.h"
#include "platform/Button.h"
#include "platform/SysUtils.h"

namespace {

// The number rule written down independently, as a grammar.
const std::regex& NumberGrammar()
{
    // The lookahead asks for something after the spaces and sign, so an empty text or a lone "-"
    // fails, while "." and "e5" pass without a mantissa digit. An exponent needs at least one
    // digit, so "1e" fails, and a trailing space fails too. Static, because the pattern is
    // compiled once and matched against tens of thousands of texts.
    static const std::regex grammar(R"(^ *[+-]?(?=.)[0-9]*(\.[0-9]*)?([eE][+-]?[0-9]+)?$)");
    return grammar;
}

// The value by the C library, where a mantissa without digits means 0.
double ReferenceValue(const std::string& text)
{
    // An explicit "C" locale keeps the decimal point a point, whatever locale the program has set.
    // It is made once and kept for the whole run.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const size_t mantissaEnd = text.find_first_of("eE");
    // Looks for digits before the e only: ".e5" has one in its exponent but none in its mantissa,
    // so it counts as 0. Without an e, mantissaEnd is npos and substr takes the whole text.
    if (text.substr(0, mantissaEnd).find_first_of("0123456789") == std::string::npos)
        return 0;
    return strtod_l(text.c_str(), nullptr, c);
}

// TextToFloat can end in three ways: true with a value, false for a text that is no number, or an
// exception for a number too large. The text's grammar and its reference value decide which one is
// right.
void CheckAgainstGrammar(const std::string& text)
{
    const bool expected = std::regex_match(text, NumberGrammar());
    // A start value that would show in the comparison below if a text were accepted without its
    // value being written.
    double value = 12345;
    bool accepted = false;
    bool overflow = false;
    try {
        accepted = TextToFloat(text, value);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Floating point overflow") << "'" << text << "'";
        overflow = true;
    }
    if (!expected) {
        EXPECT_FALSE(accepted || overflow) << "'" << text << "'";
        return;
    }
    // Reached just for texts the grammar accepts. This matters because strtod would also read
    // "0x5" as hexadecimal, and the generated texts contain an x.
    const double reference = ReferenceValue(text);
    // strtod answers a too large number with infinity of either sign, and isinf covers both.
    if (std::isinf(reference)) {
        EXPECT_TRUE(overflow) << "'" << text << "'";
    } else {
        EXPECT_TRUE(accepted) << "'" << text << "'";
        // Exact equality on purpose: both sides must round to the same double.
        EXPECT_EQ(value, reference) << "'" << text << "'";
    }
}

// A stand-alone field with its text and caret or selection set up.
struct Field {
    TezEdit edit { nullptr };
    // A selLength of 0 means a plain caret at selStart. The text goes in first because the
    // positions refer to it.
    Field(const char* text, int selStart, int selLength)
    {
        edit.SetText(QString::fromLatin1(text));
        if (selLength > 0)
            edit.setSelection(selStart, selLength);
        else
            edit.setCursorPosition(selStart);
    }
};

} // namespace

TEST(NumberRule, AgreesWithTheGrammarOnEveryShortTextAndManyLongOnes)
{
    // Twelve characters at lengths 0 to 4 give 1 + 12 + 144 + 1728 + 20736 = 22621 texts.
    const std::string alphabet = " +-.eE059x\t,";
    std::vector<std::string> texts { "" };
    for (size_t begin = 0, length = 1; length <= 4; ++length) {
        // Texts of the previous length lie between begin and end. The end is fixed before the loop
        // because the vector grows while it is read; the next round then starts from the texts
        // just added.
        const size_t end = texts.size();
        for (size_t i = begin; i < end; ++i)
            for (char c : alphabet)
                texts.push_back(texts[i] + c);
        begin = end;
    }
    for (const std::string& t : texts)
        CheckAgainstGrammar(t);

    // Longer ones, mostly well-formed, to reach values near and beyond the double range.
    std::mt19937 random(20240611);
    const std::string numeric = "0123456789.eE+- ";
    for (int n = 0; n < 20000; ++n) {
        std::string t;
        // Lengths run from 5 to 16; about one character in ten comes from the wider alphabet,
        // which has the characters that spoil a number.
        const int length = 5 + static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i)
            t += random() % 10 == 0 ? alphabet[random() % alphabet.size()] : numeric[random() % numeric.size()];
        // Every fourth text is replaced by a well-formed one such as "42.123e500". Its exponent
        // goes up to 699, so these fall on both sides of the limit near 1.8e308.
        if (n % 4 == 0)
            t = std::to_string(random() % 100) + "." + std::to_string(random()) + "e" + std::to_string(random() % 700);
        CheckAgainstGrammar(t);
    }
}

TEST(NumberRule, HandlesTheDoubleRangeLimits)
{
    struct Case {
        std::string text;
        bool overflow;
        double value;
    };
    // Neither the digit count nor the exponent decides alone. 0.00000000001e318 is 1e-11 times
    // 1e318, so 1e307 and in range; 400 zeros after the point and then 1e400 make 0.1. A value too
    // small becomes 0 without an error, and a zero mantissa stays 0 under a huge exponent.
    const Case cases[] = {
        { std::string(308, '9'), false, 1e308 - 1e292 },
        { std::string(309, '9'), true, 0 },
        { "-" + std::string(309, '9'), true, 0 },
        { "1.7976931348623157e308", false, 1.7976931348623157e308 },
        { "1.7976931348623159e308", true, 0 },
        { "0.00000000001e318", false, 1e307 },
        { "1e-400", false, 0 },
        { "0e99999999999999999999", false, 0 },
        { "1e99999999999999999999", true, 0 },
        { "." + std::string(400, '0') + "1e400", false, 0.1 },
    };
    for (const Case& c : cases) {
        double value = 0;
        if (c.overflow) {
            EXPECT_THROW(TextToFloat(c.text, value), Exception) << c.text.substr(0, 30);
        } else {
            ASSERT_TRUE(TextToFloat(c.text, value)) << c.text.substr(0, 30);
            // Allows the few units in the last place that separate the expected values, themselves
            // rounded, from the parsed ones.
            EXPECT_DOUBLE_EQ(value, c.value) << c.text.substr(0, 30);
        }
    }
}

TEST(NumberField, JudgesEachTypedCharacterOnTheTextWithTheCharacterAtOneEnd)
{
    // A known clipboard text serves twice: a paste shows up as an x in the field, and a copy or
    // cut that got through would replace it.
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    struct Case {
        const char* text;
        int selStart;
        int selLength;
        std::vector<Stroke> keys;
        const char* result;
    };
    // A caret or selection starting at 0 puts the character in front of the whole text, any other
    // place puts it behind. So "30" with the caret after the 3 takes "." because "30." is a
    // number, and becomes "3.0". With "-30" all selected, 5 is judged as "5-30" and refused,
    // though the field would have been left with "5".
    const Case cases[] = {
        // Caret at the end: the candidate is the text followed by the character.
        { "30", 2, 0, { Ch('5') }, "305" },
        { "30", 2, 0, { Ch('.') }, "30." },
        { "30", 2, 0, { Ch('.'), Ch('.') }, "30." },
        { "30", 2, 0, { Ch('-') }, "30" },
        // Caret at the start: the character goes in front.
        { "30", 0, 0, { Ch('-') }, "-30" },
        { "-30", 0, 0, { Ch('-') }, "-30" },
        { "30", 0, 0, { Ch('.') }, ".30" },
        // Caret inside: judged as if at the end, inserted at the caret.
        { "30", 1, 0, { Ch('.') }, "3.0" },
        { "30", 1, 0, { Ch('-') }, "30" },
        // Empty field: a lone "-" passes, and what may follow it.
        { "", 0, 0, { Ch('-') }, "-" },
        { "", 0, 0, { Ch('-'), Ch('-') }, "-" },
        { "", 0, 0, { Ch('-'), Ch('.') }, "-." },
        { "", 0, 0, { Ch('-'), Ch('5') }, "-5" },
        { "", 0, 0, { Ch('.') }, "." },
        // Whole text selected: the selected text stays in the candidate.
        { "30", 0, 2, { Ch('5') }, "5" },
        { "30", 0, 2, { Ch('.') }, "." },
        { "30", 0, 2, { Ch('-') }, "-" },
        { "-30", 0, 3, { Ch('5') }, "-30" },
        { "3.5", 0, 3, { Ch('.') }, "3.5" },
        // Selection not at 0: the whole text plus the character.
        { "3.5", 1, 2, { Ch('.') }, "3.5" },
        { "3.5", 2, 1, { Ch('7') }, "3.7" },
        // Backspace always passes.
        { "-", 1, 0, { Backspace }, "" },
        { "abc", 3, 0, { Backspace }, "ab" },
        // Everything else typed is dropped: letters, space, "+", ",", non-Latin-1,
        // Enter, Escape, the DEL of Ctrl+Backspace and the control characters of
        // Ctrl+A/C/V/X/Z.
        { "30", 2, 0, { Ch('a'), Ch(' '), Ch('+'), Ch(','), Ch('e'), Ch('E'), AltGrEuro, AltGrAt }, "30" },
        { "30", 2, 0, { Enter, Escape, CtrlBackspace }, "30" },
        { "30", 2, 0, { Ctrl('A'), Ch('5') }, "305" },
        { "30", 0, 2, { Ctrl('C') }, "30" },
        { "30", 0, 2, { Ctrl('X') }, "30" },
        { "30", 2, 0, { Ctrl('V') }, "30" },
        { "30", 2, 0, { Ch('5'), Ctrl('Z') }, "305" },
        // Keys that type no character are not judged.
        { "30", 2, 0, { ShiftInsert }, "30x" },
        { "30", 1, 0, { Delete }, "3" },
        { "12", 2, 0, { Home, Delete }, "2" },
        { "-.", 0, 0, { Delete, Delete }, "" },
        // Alt+key types nothing, not even a character the filter would let through.
        { "30", 2, 0, { Alt('5'), Alt('-'), Alt('.'), Alt('a'), Alt('A') }, "30" },
        { "", 0, 0, { Alt('-'), Alt('7') }, "" },
        { "12", 0, 0, { Alt('a'), Ch('5') }, "512" },
        // Text set by the program is judged only as the base of the next candidate.
        { "1e", 2, 0, { Ch('5') }, "1e5" },
        { "1e", 0, 0, { Ch('5') }, "1e" },
        { "abc", 3, 0, { Ch('5') }, "abc" },
        { "abc", 0, 0, { Ch('5') }, "abc" },
        { "5 ", 2, 0, { Ch('5') }, "5 " },
        { "abc", 3, 0, { Backspace, Backspace, Backspace, Ch('5') }, "5" },
    };
    for (const Case& c : cases) {
        // A new field for each case; the strokes of one case build on each other.
        Field f(c.text, c.selStart, c.selLength);
        for (const Stroke& k : c.keys)
            Press(&f.edit, k);
        EXPECT_EQ(f.edit.Text(), c.result) << "'" << c.text << "' at " << c.selStart << "+" << c.selLength;
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "x") << "Ctrl+C or Ctrl+X reached the clipboard";
}

TEST(NumberField, OnKeyPressRunsFirstAndTheFilterJudgesWhatItLeaves)
{
    Field f("30", 2, 0);
    std::string seen;
    // Key comes by reference, so the handler can swap the character before the filter sees it. The
    // first comma becomes a point and gives "30."; the second is swapped too but refused, as
    // "30.." is no number. The letter reaches the handler and is dropped after it.
    f.edit.OnKeyPress = [&](TObject*, char& Key) {
        seen += Key;
        if (Key == ',')
            Key = '.';
    };
    Press(&f.edit, Ch(','));
    Press(&f.edit, Alt(','));
    Press(&f.edit, Ch(','));
    Press(&f.edit, Delete);
    Press(&f.edit, Ch('a'));
    EXPECT_EQ(seen, ",,a") << "Alt+, or Delete was taken for a typed character";
    EXPECT_EQ(f.edit.Text(), "30.");
}

TEST(NumberField, TheDigitThatOverflowsIsReportedAndNotInsertedAndTheFieldGoesOn)
{
    Field f("", 0, 0);
    // 308 nines are just below 1e308 and still fit; a 309th makes about 1e309, beyond the range.
    for (int i = 0; i < 308; ++i)
        Press(&f.edit, Ch('9'));
    ASSERT_EQ(f.edit.Text(), QString(308, u'9'));
    {
        // Must be in place before the key is pressed, as it answers the next box to appear.
        ModalDriver driver([](QMessageBox* b) { ModalDriver::Key(b, Qt::Key_Return); });
        Press(&f.edit, Ch('9'));
        ASSERT_TRUE(driver.seen().shown);
        EXPECT_EQ(driver.seen().text, "Floating point overflow.");
        EXPECT_EQ(driver.seen().title, Application->Title());
        EXPECT_EQ(driver.seen().icon, QMessageBox::Critical);
    }
    EXPECT_EQ(f.edit.Text(), QString(308, u'9'));
    // Shows that the field still takes keys after the error: one nine goes, and the point and 5
    // fit behind the remaining 307.
    Press(&f.edit, Backspace);
    Press(&f.edit, Ch('.'));
    Press(&f.edit, Ch('5'));
    EXPECT_EQ(f.edit.Text(), QString(307, u'9') + ".5");
}

TEST(NumberField, EnteringOtherThanByMouseSelectsTheWholeText)
{
    QWidget window;
    TButton other(&window);
    TezEdit edit(&window);
    edit.move(0, 40);
    edit.SetText("30");
    window.show();
    window.activateWindow();
    // A widget gets the keyboard focus only in an active window, so the focus checks below have to
    // wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case {
        const char* how;
        std::function<void()> enter;
        bool selected;
    };
    // Each way in starts by focusing the button; otherwise the field might hold the focus already
    // and entering it would change nothing.
    const Case cases[] = {
        { "Tab",
            [&] {
                other.setFocus();
                Press(&other, Tab);
            },
            true },
        { "SetFocus",
            [&] {
                other.setFocus();
                edit.SetFocus();
            },
            true },
        { "click",
            [&] {
                other.setFocus();
                QTest::mouseClick(&edit, Qt::LeftButton, {}, QPoint(3, 5));
            },
            false },
    };
    for (const Case& c : cases) {
        c.enter();
        ASSERT_TRUE(edit.hasFocus()) << c.how;
        EXPECT_EQ(edit.selectedText(), c.selected ? "30" : "") << c.how;
    }
    // With the flag off, Tab, which selected the whole text above, must select nothing.
    edit.AutoSelect = false;
    cases[0].enter();
    EXPECT_EQ(edit.selectedText(), "");
}
