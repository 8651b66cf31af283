#include "WindowTest.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <functional>
#include <vector>

#include "app/AppPlatform.h"
#include "app/Unit1.h"
#include "app/Unit1KeyboardPlay.h"
#include "controls/ColorButton.h"
#include "controls/ezEdit.h"
#include "engine/FlowPlay.h"
#include "platform/SpinEdit.h"

namespace {

// A key as the X server reports it: its key code, and the keysym the layout gives it.
// Qt's own key code and the text follow from the keysym as Qt derives them on X11.
struct X11Key {
    uint32_t code;
    uint32_t keysym;
};

int QtKeyOf(uint32_t keysym)
{
    if (keysym >= 'a' && keysym <= 'z')
        return Qt::Key_A + int(keysym - 'a');
    // Latin-1 lower-case letters are keyed by their capitals, as a to z are; ß has none.
    if (keysym >= 0xe0 && keysym <= 0xfe && keysym != 0xf7)
        return int(keysym - 0x20);
    switch (keysym) {
    case 0xff09:
        return Qt::Key_Tab;
    case 0xff0d:
        return Qt::Key_Return;
    case 0xff1b:
        return Qt::Key_Escape;
    case 0xffe2:
        return Qt::Key_Shift;
    case 0xfe51:
        return Qt::Key_Dead_Acute;
    default:
        return int(keysym); // digits, punctuation, space, ß
    }
}

QString TextOf(uint32_t keysym, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        return QString();
    switch (keysym) {
    case 0xff09:
        return QStringLiteral("\t");
    case 0xff0d:
        return QStringLiteral("\r");
    case 0xff1b:
        return QStringLiteral("\x1b");
    case 0xffe2:
    case 0xfe51: // a dead key types with the next one
        return QString();
    default: {
        const QString text { QChar(char16_t(keysym)) };
        return modifiers & Qt::ShiftModifier ? text.toUpper() : text;
    }
    }
}

// The X11 modifier state word that comes with Qt's modifiers.
uint32_t StateOf(Qt::KeyboardModifiers modifiers)
{
    uint32_t state = 0;
    if (modifiers & Qt::ShiftModifier)
        state |= 0x1;
    if (modifiers & Qt::ControlModifier)
        state |= 0x4;
    if (modifiers & Qt::AltModifier)
        state |= 0x8;
    if (modifiers & Qt::GroupSwitchModifier)
        state |= 0x80;
    return state;
}

// The real window with tones recorded. Keys arrive at the window the way the X11 platform
// hands them over: to the window, which passes them to the focused control.
class KeyboardPlay : public ShownAtToneTest {
protected:
    QKeyEvent* Event(QEvent::Type type, X11Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat) const
    {
        return new QKeyEvent(type, QtKeyOf(key.keysym), modifiers, key.code, key.keysym, StateOf(modifiers),
            TextOf(key.keysym, modifiers), autoRepeat);
    }
    void Send(QEvent::Type type, X11Key key, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false)
    {
        std::unique_ptr<QKeyEvent> event(Event(type, key, modifiers, autoRepeat));
        QCoreApplication::sendEvent(form->windowHandle(), event.get());
    }
    void Tap(X11Key key, Qt::KeyboardModifiers modifiers = {})
    {
        Send(QEvent::KeyPress, key, modifiers);
        Send(QEvent::KeyRelease, key, modifiers);
    }
    void ClearRecord()
    {
        tones.clear();
        focusAtTone.clear();
        fieldAtTone.clear();
    }
};

} // namespace

TEST_F(KeyboardPlay, EachKeyPlaysByItsPlaceWhateverTheLayoutPrintsOnIt)
{
    struct Case {
        uint32_t code;
        int key; // 0: plays none
        uint32_t us; // keysym on a US layout
        uint32_t de; // on a German one
    };
    const Case cases[] = {
        // Bottom letter row and the row above it: keys 1..17, C4 to E5.
        { 52, 1, 'z', 'y' },
        { 39, 2, 's', 's' },
        { 53, 3, 'x', 'x' },
        { 40, 4, 'd', 'd' },
        { 54, 5, 'c', 'c' },
        { 55, 6, 'v', 'v' },
        { 42, 7, 'g', 'g' },
        { 56, 8, 'b', 'b' },
        { 43, 9, 'h', 'h' },
        { 57, 10, 'n', 'n' },
        { 44, 11, 'j', 'j' },
        { 58, 12, 'm', 'm' },
        { 59, 13, ',', ',' },
        { 46, 14, 'l', 'l' },
        { 60, 15, '.', '.' },
        { 47, 16, ';', 0xf6 /* ö */ },
        { 61, 17, '/', '-' },
        // Top letter row and the digit row: keys 18..36, F5 to B6.
        { 24, 18, 'q', 'q' },
        { 11, 19, '2', '2' },
        { 25, 20, 'w', 'w' },
        { 12, 21, '3', '3' },
        { 26, 22, 'e', 'e' },
        { 13, 23, '4', '4' },
        { 27, 24, 'r', 'r' },
        { 28, 25, 't', 't' },
        { 15, 26, '6', '6' },
        { 29, 27, 'y', 'z' },
        { 16, 28, '7', '7' },
        { 30, 29, 'u', 'u' },
        { 31, 30, 'i', 'i' },
        { 18, 31, '9', '9' },
        { 32, 32, 'o', 'o' },
        { 19, 33, '0', '0' },
        { 33, 34, 'p', 'p' },
        { 20, 35, '-', 0xdf /* ß */ },
        { 34, 36, '[', 0xfc /* ü */ },
        // Where the pattern has no black key, and keys beyond the two bands.
        { 38, 0, 'a', 'a' },
        { 41, 0, 'f', 'f' },
        { 45, 0, 'k', 'k' },
        { 48, 0, '\'', 0xe4 /* ä */ },
        { 10, 0, '1', '1' },
        { 14, 0, '5', '5' },
        { 17, 0, '8', '8' },
        { 21, 0, '=', 0xfe51 /* dead ´ */ },
        { 35, 0, ']', '+' },
        { 62, 0, 0xffe2 /* Shift_R */, 0xffe2 },
        { 65, 0, ' ', ' ' },
    };
    for (const char* layout : { "US", "German" }) {
        int last = 1;
        Key(last)->SetFocus();
        for (const Case& c : cases) {
            const X11Key pressed { c.code, layout[0] == 'U' ? c.us : c.de };
            ClearRecord();
            Tap(pressed);
            const auto where = testing::Message() << layout << " key code " << c.code;
            EXPECT_EQ(PianoKeyOfScanCode(c.code), c.key) << where;
            if (!c.key) {
                EXPECT_TRUE(tones.empty()) << where;
                EXPECT_EQ(QApplication::focusWidget(), Key(last)) << where;
                continue;
            }
            // As a left press on the key: the focus on it and the field showing its
            // frequency before the tone, the tone for the note length, the key up again.
            ASSERT_EQ(tones, std::vector<Tone> { ToneOf(c.key) }) << where;
            EXPECT_EQ(focusAtTone[0], Key(c.key)) << where;
            EXPECT_EQ(fieldAtTone[0], QString::number(ToneOf(c.key).frequency)) << where;
            EXPECT_FALSE(Key(c.key)->isDown()) << where;
            last = c.key;
        }
    }
}

TEST_F(KeyboardPlay, KeyHeldDownPlaysOnceAndStaysDownUntilLetGo)
{
    const X11Key n { 57, 'n' };
    PlaybackSettings.NoteDuration = 500;
    Send(QEvent::KeyPress, n);
    EXPECT_TRUE(Key(10)->isDown());
    // X11 repeats a held key as pairs of release and press, both marked as repeats.
    for (int i = 0; i < 5; ++i) {
        Send(QEvent::KeyRelease, n, {}, true);
        Send(QEvent::KeyPress, n, {}, true);
    }
    EXPECT_TRUE(Key(10)->isDown());
    Send(QEvent::KeyRelease, n);
    EXPECT_FALSE(Key(10)->isDown());
    EXPECT_EQ(tones, (std::vector<Tone> { { 440, 500 } }));
}

TEST_F(KeyboardPlay, FieldsTakeEveryKeyAsTyping)
{
    struct Case {
        TEdit* field;
        const char* text; // after typing 2, 6 and z over its selected text
    };
    const Case cases[] = {
        // Every field refuses the letter as typing, so it neither plays nor lands in the text.
        { form->CedFreq, "26" },
        { form->CedDelay, "26" },
        { form->edPlayTime, "26" },
    };
    for (const Case& c : cases) {
        c.field->setFocus();
        c.field->selectAll();
        for (const X11Key key : { X11Key { 11, '2' }, X11Key { 15, '6' }, X11Key { 52, 'z' } })
            Tap(key);
        EXPECT_EQ(c.field->text(), c.text);
        EXPECT_EQ(QApplication::focusWidget(), c.field);
        EXPECT_TRUE(tones.empty()) << c.text;
    }
}

TEST_F(KeyboardPlay, OtherKeysAndChordsKeepTheirMeaning)
{
    struct Case {
        const char* name;
        X11Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<Tone> tones;
        int focusedKey; // afterwards
        int clicks; // of key 12
    };
    const Case cases[] = {
        { "Space", { 65, ' ' }, {}, {}, 12, 1 },
        { "Tab", { 23, 0xff09 }, {}, {}, 13, 0 }, // next in the tab order
        { "Return", { 36, 0xff0d }, {}, {}, 12, 0 },
        { "Escape", { 9, 0xff1b }, {}, {}, 12, 0 },
        { "Alt+Z", { 52, 'z' }, Qt::AltModifier, {}, 12, 0 },
        { "Ctrl+Z", { 52, 'z' }, Qt::ControlModifier, {}, 12, 0 },
        { "AltGr+Q", { 24, 'q' }, Qt::GroupSwitchModifier, {}, 12, 0 },
        // Shift only changes the letter, not the key's place.
        { "Shift+Z", { 52, 'z' }, Qt::ShiftModifier, { { 262, 100 } }, 1, 0 },
    };
    for (const Case& c : cases) {
        Key(12)->SetFocus();
        int clicks = 0;
        const auto connection = QObject::connect(Key(12), &QPushButton::clicked, [&] { ++clicks; });
        ClearRecord();
        Tap(c.key, c.modifiers);
        QObject::disconnect(connection);
        EXPECT_EQ(tones, c.tones) << c.name;
        EXPECT_EQ(QApplication::focusWidget(), Key(c.focusedKey)) << c.name;
        EXPECT_EQ(clicks, c.clicks) << c.name;
    }
}

TEST_F(KeyboardPlay, KeyPressedDuringASequencesPausePlaysBetweenItsNotes)
{
    ExpectPressPlaysBetweenFlowPlayNotes([this] {
        QCoreApplication::postEvent(form->windowHandle(), Event(QEvent::KeyPress, { 57, 'n' }, {}, false));
        QCoreApplication::postEvent(form->windowHandle(), Event(QEvent::KeyRelease, { 57, 'n' }, {}, false));
    });
}

TEST_F(KeyboardPlay, AKeyHeldWhileTheWindowLosesTheFocusPlaysAgainNormallyAfterwards)
{
    // Another window of the program, which notes the key releases it gets.
    class Other : public QWidget {
    public:
        int releases = 0;

    protected:
        void keyReleaseEvent(QKeyEvent* event) override
        {
            ++releases;
            event->accept();
        }
    };
    const X11Key n { 57, 'n' };
    Send(QEvent::KeyPress, n);
    ASSERT_TRUE(Key(10)->isDown());

    Other other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(Key(10)->isDown()) << "the piano key stays down with nothing holding it";
    // The key is let go over the other window, which gets its release.
    std::unique_ptr<QKeyEvent> release(Event(QEvent::KeyRelease, n, {}, false));
    QCoreApplication::sendEvent(other.windowHandle(), release.get());
    EXPECT_EQ(other.releases, 1);
    other.hide();

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Send(QEvent::KeyPress, n);
    EXPECT_TRUE(Key(10)->isDown());
    Send(QEvent::KeyRelease, n);
    EXPECT_FALSE(Key(10)->isDown());
    EXPECT_EQ(tones, (std::vector<Tone> { ToneOf(10), ToneOf(10) }));
}
