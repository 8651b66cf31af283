#pragma once

#include <QTest>
#include <QWidget>

#include "QtPrint.h"

// One key stroke as the window system delivers it: key code, modifiers and the text it
// types. The texts are those Qt reports for real key events on X11 (checked with xdotool
// on Xvfb): Ctrl+letter types a control character, Delete types U+007F, Alt+letter its
// letter, and AltGr arrives as the group switch, without Alt.
struct Stroke {
    Qt::Key key;
    QString text;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};

inline Stroke Ch(char c)
{
    Qt::Key key = Qt::Key_unknown;
    if (c >= '0' && c <= '9')
        key = Qt::Key(Qt::Key_0 + (c - '0'));
    else if (c >= 'a' && c <= 'z')
        key = Qt::Key(Qt::Key_A + (c - 'a'));
    else if (c >= 'A' && c <= 'Z')
        key = Qt::Key(Qt::Key_A + (c - 'A'));
    else if (c == '.')
        key = Qt::Key_Period;
    else if (c == '-')
        key = Qt::Key_Minus;
    else if (c == '+')
        key = Qt::Key_Plus;
    else if (c == ',')
        key = Qt::Key_Comma;
    else if (c == ' ')
        key = Qt::Key_Space;
    else if (c == '$')
        key = Qt::Key_Dollar;
    // Shifted on a US layout.
    const bool shift = (c >= 'A' && c <= 'Z') || c == '+' || c == '$';
    return { key, QString(QChar::fromLatin1(c)), shift ? Qt::ShiftModifier : Qt::NoModifier };
}

inline Stroke Ctrl(char letter)
{
    return { Qt::Key(Qt::Key_A + (letter - 'A')), QString(QChar(letter - 'A' + 1)), Qt::ControlModifier };
}

inline Stroke Alt(char c)
{
    Stroke s = Ch(c);
    s.mods |= Qt::AltModifier;
    return s;
}

inline const Stroke Backspace { Qt::Key_Backspace, QStringLiteral("\b") };
inline const Stroke CtrlBackspace { Qt::Key_Backspace, QStringLiteral("\b"), Qt::ControlModifier };
inline const Stroke Enter { Qt::Key_Return, QStringLiteral("\r") };
inline const Stroke Escape { Qt::Key_Escape, QStringLiteral("\x1b") };
inline const Stroke Tab { Qt::Key_Tab, QStringLiteral("\t") };
inline const Stroke Up { Qt::Key_Up, QString() };
inline const Stroke Down { Qt::Key_Down, QString() };
inline const Stroke Right { Qt::Key_Right, QString() };
inline const Stroke Home { Qt::Key_Home, QString() };
inline const Stroke Delete { Qt::Key_Delete, QStringLiteral("\x7f") };
inline const Stroke ShiftInsert { Qt::Key_Insert, QString(), Qt::ShiftModifier };
// AltGr+Q and AltGr+E on a German layout.
inline const Stroke AltGrAt { Qt::Key_At, QStringLiteral("@"), Qt::GroupSwitchModifier };
inline const Stroke AltGrEuro { Qt::Key(0x20AC), QString(QChar(0x20AC)), Qt::GroupSwitchModifier };

inline void Press(QWidget* w, const Stroke& s) { QTest::sendKeyEvent(QTest::Click, w, s.key, s.text, s.mods); }

inline void Type(QWidget* w, const QString& text)
{
    for (QChar c : text)
        Press(w, Ch(c.toLatin1()));
}
