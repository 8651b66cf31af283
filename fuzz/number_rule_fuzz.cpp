// The numeric field's number rule against the reference grammar and the C library's value:
// the same texts accepted, the same value, and "Floating point overflow" exactly where the
// value is beyond the double range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "NumberReference.h"
#include "controls/ezEdit.h"
#include "platform/SysUtils.h"

using namespace reference;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    double expectedValue = 0;
    const NumberVerdict expected = JudgeNumber(text, &expectedValue);

    double value = 0;
    bool accepted = false;
    bool overflow = false;
    try {
        accepted = TextToFloat(text, value);
    } catch (const Exception& e) {
        if (e.Message() != "Floating point overflow")
            Disagree(("unexpected error: " + e.Message()).c_str(), text);
        overflow = true;
    }

    switch (expected) {
    case NumberVerdict::NotANumber:
        if (accepted || overflow)
            Disagree("accepted a text outside the grammar", text);
        break;
    case NumberVerdict::Overflow:
        if (!overflow)
            Disagree("no overflow for a value beyond the double range", text);
        break;
    case NumberVerdict::Number:
        if (!accepted)
            Disagree("refused a number", text);
        if (value != expectedValue)
            Disagree(("value " + std::to_string(value) + " differs from the C library's").c_str(), text);
        break;
    }
    return 0;
}
