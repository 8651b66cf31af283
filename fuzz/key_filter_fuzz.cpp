// The numeric field's key filter on any text, caret or selection and typed byte, against
// the reference: backspace passes, only "-" "." and digits are judged, each on the text
// with the character at its start (selection starting at 0) or its end, a lone "-" passes,
// and a candidate beyond the double range raises "Floating point overflow".
#include <cstddef>
#include <cstdint>
#include <string>

#include "NumberReference.h"
#include "QtFuzzApp.h"
#include "controls/ezEdit.h"
#include "platform/SysUtils.h"

using namespace reference;

namespace {

class Probe : public TezEdit {
public:
    Probe()
        : TezEdit(nullptr)
    {
    }
    using TezEdit::KeyPress;
};

enum class Outcome { Passed, Dropped, Overflow };

Outcome ExpectedOutcome(char key, const std::string& text, int selStart)
{
    if (key == 8)
        return Outcome::Passed;
    if (key != '-' && key != '.' && !Digit(key))
        return Outcome::Dropped;
    const std::string candidate = selStart == 0 ? key + text : text + key;
    if (candidate == "-")
        return Outcome::Passed;
    switch (JudgeNumber(candidate)) {
    case NumberVerdict::NotANumber:
        return Outcome::Dropped;
    case NumberVerdict::Overflow:
        return Outcome::Overflow;
    case NumberVerdict::Number:
        break;
    }
    return Outcome::Passed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartHeadlessApplication();
    return 0;
}

// Layout: typed byte, mode (bits 0-1 caret/forward/backward selection, bit 2 an OnKeyPress
// handler that swaps the byte for the next one), replacement byte, position, length, then
// the field's text as Latin-1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    static Probe field;
    const char typed = static_cast<char>(data[0]);
    const int mode = data[1];
    const char replacement = static_cast<char>(data[2]);
    const std::string latin1(reinterpret_cast<const char*>(data + 5), size - 5);

    field.OnKeyPress = nullptr;
    field.setText(QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size())));
    const std::string text = field.Text().toLatin1().toStdString();
    const int n = static_cast<int>(text.size());
    const int start = data[3] % (n + 1);
    const int length = n - start > 0 ? data[4] % (n - start + 1) : 0;
    int selStart = start;
    switch (mode & 3) {
    case 1:
        field.setSelection(start, length);
        break;
    case 2:
        field.setSelection(start + length, -length); // anchor at the far end
        break;
    default:
        field.setCursorPosition(start);
        break;
    }
    if (field.SelStart() != selStart)
        Disagree(
            ("selection start " + std::to_string(field.SelStart()) + " instead of " + std::to_string(selStart)).c_str(),
            text);

    char key = typed;
    if (mode & 4)
        field.OnKeyPress = [replacement](TObject*, char& k) { k = replacement; };
    const char judged = mode & 4 ? replacement : typed;
    const Outcome expected = ExpectedOutcome(judged, text, selStart);

    Outcome outcome = Outcome::Passed;
    try {
        field.KeyPress(key);
        if (key == 0)
            outcome = Outcome::Dropped;
        else if (key != judged)
            Disagree("the filter changed the character instead of dropping it", text);
    } catch (const Exception& e) {
        if (e.Message() != "Floating point overflow")
            Disagree(("unexpected error: " + e.Message()).c_str(), text);
        outcome = Outcome::Overflow;
    }
    if (outcome != expected) {
        static const char* names[] = { "passed", "dropped", "overflow" };
        Disagree((std::string("key ") + std::to_string(static_cast<unsigned char>(judged)) + " at "
                     + std::to_string(selStart) + ": " + names[int(outcome)] + ", expected " + names[int(expected)])
                     .c_str(),
            text);
    }
    if (field.Text().toLatin1().toStdString() != text)
        Disagree("the filter changed the text", text);
    return 0;
}
