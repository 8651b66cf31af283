#include "WindowTest.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "app/AppPlatform.h"
#include "controls/ColorButton.h"
#include "engine/Tone.h"
#include "platform/SpinEdit.h"

// Readable failures: colours print as rgb(r,g,b).
void PrintTo(const QColor& c, std::ostream* os);

namespace {

// Where the layout rule puts key k: white key w (counted from the left) at 8 + 40 w; in
// octave o the black keys for semitones 1, 3, 6, 8, 10 at 8 + 280 o + 28, 68, 148, 188, 228.
struct Expected {
    bool white;
    QRect rect;
};

Expected KeyByRule(int key)
{
    const int octave = (key - 1) / 12;
    const int semitone = (key - 1) % 12;
    const int blackOffsets[12] = { -1, 28, -1, 68, -1, -1, 148, -1, 188, -1, 228, -1 };
    if (blackOffsets[semitone] >= 0)
        return { false, QRect(8 + 280 * octave + blackOffsets[semitone], 88, 25, 68) };
    int whiteInOctave = 0;
    for (int s = 0; s < semitone; ++s)
        whiteInOctave += blackOffsets[s] < 0 ? 1 : 0;
    return { true, QRect(8 + 40 * (7 * octave + whiteInOctave), 88, 41, 121) };
}

// The main window, shown and active, with tones recorded instead of played.
class Keyboard : public WindowTest {
protected:
    // A point of the form's client area in the window's coordinates, for real mouse input.
    QPoint InWindow(QPoint client) const { return form->Client()->mapTo(form.get(), client); }
    QPoint Middle(int key) const
    {
        // Low on the key, below any black key.
        const QRect r = Key(key)->geometry();
        return InWindow(QPoint(r.center().x(), r.bottom() - 5));
    }
};

} // namespace

TEST_F(Keyboard, KeysFollowTheLayoutRuleAndBlackKeysLieOnTop)
{
    for (int key = 1; key <= KeyCount; ++key) {
        const QString name = QStringLiteral("btn%1").arg(key, 3, 10, QLatin1Char('0'));
        auto* button = form->Client()->findChild<TColorButton*>(name);
        ASSERT_NE(button, nullptr) << key;
        EXPECT_EQ(Key(key), button) << key;
        EXPECT_EQ(button->Tag, key);
        const Expected e = KeyByRule(key);
        EXPECT_EQ(button->geometry(), e.rect) << key;
        EXPECT_EQ(button->Color(), e.white ? clWhite : clBlack) << key;
        EXPECT_EQ(button->text(), "") << key;
    }
    EXPECT_EQ(KeyButtons[0], nullptr);

    // Every pixel of the keyboard belongs to the black key there if there is one, else to
    // one of the white keys there.
    for (int y = 88; y < 88 + 121; ++y)
        for (int x = 8; x < 8 + 21 * 40 + 1; ++x) {
            const QPoint p(x, y);
            std::vector<int> whites;
            int black = 0;
            for (int key = 1; key <= KeyCount; ++key) {
                const Expected e = KeyByRule(key);
                if (e.rect.contains(p))
                    (e.white ? whites.push_back(key) : void(black = key));
            }
            auto* hit = dynamic_cast<TColorButton*>(form->Client()->childAt(p));
            ASSERT_NE(hit, nullptr) << x << "," << y;
            if (black)
                ASSERT_EQ(hit->Tag, black) << x << "," << y;
            else
                ASSERT_NE(std::find(whites.begin(), whites.end(), hit->Tag), whites.end()) << x << "," << y;
        }
}

TEST_F(Keyboard, TabWalksTheKeysInTheirTabOrder)
{
    // Tab orders 3..17 are the black keys, 18..38 the white ones.
    const std::vector<int> expected { 2, 4, 7, 9, 11, 23, 14, 16, 19, 21, 35, 26, 28, 31, 33, 1, 3, 5, 10, 6, 8, 12, 13,
        15, 20, 17, 18, 22, 24, 25, 30, 27, 29, 32, 34, 36 };
    Key(2)->SetFocus();
    std::vector<int> walked { Key(2)->Tag };
    for (size_t i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* key = dynamic_cast<TColorButton*>(QApplication::focusWidget());
        walked.push_back(key ? key->Tag : 0);
    }
    EXPECT_EQ(walked, expected);
}

TEST_F(Keyboard, PressWhereBlackKeyTwoOverlapsKeysOneAndThreeSoundsKeyTwo)
{
    const QRect k1 = KeyByRule(1).rect, k2 = KeyByRule(2).rect, k3 = KeyByRule(3).rect;
    const QRect all = k1 & k2 & k3;
    ASSERT_FALSE(all.isEmpty());
    const QPoint p = all.center();
    EXPECT_EQ(QApplication::widgetAt(form->mapToGlobal(InWindow(p))), Key(2));
    QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, InWindow(p));
    EXPECT_EQ(tones, (std::vector<Tone> { { 278, 100 } }));
    EXPECT_EQ(form->CedFreq->text(), "278");
    EXPECT_EQ(QApplication::focusWidget(), Key(2));
    QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {}, InWindow(p));
}

TEST_F(Keyboard, PressShowsTheKeysFrequencyAndSoundsItForTheNoteLength)
{
    struct Case {
        const char* delayTyped; // typed over the Delay field first, when set
        Qt::MouseButton button;
        int key;
        Tone tone;
    };
    const Case cases[] = {
        { nullptr, Qt::LeftButton, 10, { 440, 100 } },
        { "500", Qt::LeftButton, 20, { 785, 500 } }, // leaving the field applies it
        { "500", Qt::RightButton, 22, { 880, 500 } }, // the field keeps the focus
        // A half-typed Delay reaches the note length before the field limits it; the tone
        // still keeps to the field's range.
        { "5", Qt::RightButton, 1, { 262, 100 } },
        { "99999", Qt::MiddleButton, 36, { 1996, 10000 } },
    };
    for (const Case& c : cases) {
        if (c.delayTyped) {
            form->CedDelay->setFocus();
            form->CedDelay->selectAll();
            QTest::keyClicks(form->CedDelay, c.delayTyped);
        }
        tones.clear();
        // As the tone starts, the field on screen already shows the key's frequency.
        bool fieldShown = false;
        onTone = [&] {
            const QPoint at = form->CedFreq->mapTo(form.get(), QPoint(0, 0));
            const QImage painted
                = form->screen()
                      ->grabWindow(form->winId(), at.x(), at.y(), form->CedFreq->width(), form->CedFreq->height())
                      .toImage()
                      .convertToFormat(QImage::Format_RGB32);
            fieldShown = painted == form->CedFreq->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QTest::mouseClick(form->windowHandle(), c.button, {}, Middle(c.key));
        onTone = nullptr;
        EXPECT_EQ(tones, std::vector<Tone> { c.tone }) << c.key;
        EXPECT_EQ(form->CedFreq->text(), QString::number(c.tone.frequency)) << c.key;
        EXPECT_TRUE(fieldShown) << c.key;
    }
}

// The tuning table is deliberately not equal temperament, so no formula gives its values; but
// each key, found where the layout rule puts it, sounds the note it is named (C4 to B6, A4 =
// 440 Hz): nearer that note of equal temperament than any other.
TEST_F(Keyboard, EachKeySoundsTheNoteItIsNamed)
{
    const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    for (int key = 1; key <= KeyCount; ++key) {
        const std::string name = names[(key - 1) % 12] + std::to_string(4 + (key - 1) / 12);
        const QRect r = KeyByRule(key).rect;
        tones.clear();
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, InWindow(QPoint(r.center().x(), r.bottom() - 5)));
        ASSERT_EQ(tones.size(), 1u) << name;
        const double semitonesFromA4 = 12 * std::log2(tones[0].frequency / 440.0);
        EXPECT_EQ(std::lround(semitonesFromA4), key - 10) << name << " plays " << tones[0].frequency << " Hz";
        EXPECT_EQ(form->CedFreq->text(), QString::number(tones[0].frequency)) << name;
        if (key == 10) {
            EXPECT_EQ(tones[0].frequency, 440u);
        }
    }
}

TEST_F(Keyboard, KeyShowsTheFocusedLookBeforeItsToneStarts)
{
    // A left press on the key, and what a sequence does: move the focus, then sound.
    struct Case {
        const char* name;
        std::function<void()> play;
        QColor insideOutline; // the pressed frame, or the raised one
    };
    const Case cases[] = {
        { "left press", [&] { QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, Middle(10)); },
            ColorToQColor(clBtnShadow) },
        { "focus then tone",
            [&] {
                Platform().FocusKey(10);
                Sound(Platform(), 440, 100);
            },
            ColorToQColor(clBtnHighlight) },
    };
    for (const Case& c : cases) {
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, Middle(1));
        tones.clear();
        QImage key1, key10;
        bool key10HadFocus = false;
        onTone = [&] {
            // What is in the window's backing store as the tone begins.
            auto painted = [&](int k) {
                const QPoint at = InWindow(Key(k)->geometry().topLeft());
                return form->screen()
                    ->grabWindow(form->winId(), at.x(), at.y(), Key(k)->width(), Key(k)->height())
                    .toImage();
            };
            key1 = painted(1);
            key10 = painted(10);
            key10HadFocus = Key(10)->hasFocus();
        };
        c.play();
        onTone = nullptr;
        ASSERT_EQ(tones, (std::vector<Tone> { { 440, 100 } })) << c.name;
        EXPECT_TRUE(key10HadFocus) << c.name;
        ASSERT_FALSE(key10.isNull()) << c.name;
        // Key 10 (below the black keys): outline, the frame inside it, the dotted rectangle
        // 4 pixels in. Key 1 lost both.
        EXPECT_EQ(QColor(key10.pixel(0, 100)), ColorToQColor(clWindowFrame)) << c.name;
        EXPECT_EQ(QColor(key10.pixel(1, 100)), c.insideOutline) << c.name;
        EXPECT_EQ(QColor(key10.pixel(4, 100)), QColor(Qt::black)) << c.name; // white inverted
        EXPECT_EQ(QColor(key1.pixel(0, 100)), ColorToQColor(clBtnHighlight)) << c.name;
        EXPECT_EQ(QColor(key1.pixel(4, 100)), QColor(Qt::white)) << c.name;
    }
}

TEST_F(Keyboard, RightAndMiddlePressesSoundButLeaveTheFocus)
{
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, Middle(1));
    ASSERT_EQ(QApplication::focusWidget(), Key(1));
    struct Case {
        Qt::MouseButton button;
        int key;
        uint32_t frequency;
    };
    for (const Case c : { Case { Qt::RightButton, 5, 330 }, Case { Qt::MiddleButton, 36, 1996 } }) {
        tones.clear();
        QTest::mouseClick(form->windowHandle(), c.button, {}, Middle(c.key));
        EXPECT_EQ(tones, (std::vector<Tone> { { c.frequency, 100 } })) << c.key;
        EXPECT_EQ(QApplication::focusWidget(), Key(1)) << c.key;
    }
}

TEST_F(Keyboard, DoubleClickSoundsTwice)
{
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {}, Middle(36));
    EXPECT_EQ(tones, (std::vector<Tone> { { 1996, 100 }, { 1996, 100 } }));
}

TEST_F(Keyboard, SpaceOnAFocusedKeyClicksItWithoutASound)
{
    Key(12)->SetFocus();
    int clicks = 0;
    QObject::connect(Key(12), &QPushButton::clicked, [&] { ++clicks; });
    QTest::keyClick(Key(12), Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(tones.empty());
}
