#pragma once

#include <string>

#include "platform/Edit.h"

// The number rule of the numeric edit, over the whole text: leading spaces (not tabs), an
// optional sign, then at least one more character made of digits, an optional "." with
// digits, and an optional exponent "e"/"E" with optional sign and at least one digit;
// nothing after. "." and "e5" are numbers (of value 0), "", "-", "5 " and "1e" are not.
// Returns false for a text that breaks the rule; raises "Floating point overflow" for one
// that keeps it but lies beyond the largest double.
bool TextToFloat(const std::string& text, double& value);

// A single-line edit that refuses typed characters which would stop its text from being a
// decimal number. Each character is judged on the whole text with the character put at
// its start (when the caret or selection starts at 0) or at its end, never on the real
// result; pasted text and text set by the program are not judged at all. So the text is
// not guaranteed to be a number: whoever reads it converts it and handles the failure.
class TezEdit : public TEdit {
public:
    using TEdit::TEdit;

protected:
    void KeyPress(char& Key) override;
};
