#pragma once

#include <cstdint>

class TMain;
class TColorButton;

// The piano key 1..36 that a key of the computer keyboard plays, by the key's place on the
// keyboard (its X11 key code, whatever the layout prints on it), or 0 for one that plays
// none. Two bands of two rows: the bottom letter row plays white keys 1..17 (C4 to E5)
// with black ones on the row above it, the top letter row white keys 18..36 (F5 to B6)
// with black ones on the digit row.
int PianoKeyOfScanCode(uint32_t scanCode);

// Lets the computer keyboard play the form's piano keys, each press the way a left mouse
// press on the key plays it, while the focus is anywhere but a text field.
void InstallKeyboardPlay(TMain& form);

// What a left mouse press on a key does (focus, handler, tone; back when the tone has ended),
// and its release, for the key's other ways to play: the computer keyboard and MIDI.
void PressLikeLeftMouse(TColorButton& key);
void ReleaseLikeLeftMouse(TColorButton& key);
