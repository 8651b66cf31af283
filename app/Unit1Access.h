#pragma once

#include <QString>

class TMain;

// What a screen reader says for piano key 1..36: its note in scientific pitch notation
// (key 10 is A4, 440 Hz; key 1 is C4, middle C) and its frequency, "C4, 262 Hz"; black
// keys spelt as sharps in words, "C sharp 4, 278 Hz", since "#" is read out as "number"
// or not at all.
QString KeyAccessibleName(int key);

// Names every control of the form for assistive technology: the keys by note, the fields
// and sliders by their labels, the buttons by their captions.
void NameForScreenReaders(TMain& form);
