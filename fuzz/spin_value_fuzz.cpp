// The spin edit's Value on any text and any limits, against the reference integer reading:
// an integer text reads as itself, limits or not, and stays as it is; any other text is
// replaced by MinValue in decimal, with one OnChange, and MinValue is read. Writing the value
// back applies the limit rule.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "IntReference.h"
#include "NumberReference.h"
#include "QtFuzzApp.h"
#include "platform/SpinEdit.h"

using namespace reference;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartHeadlessApplication();
    return 0;
}

// Layout: MinValue and MaxValue (32 bits each, little-endian), one byte choosing Latin-1 or
// UTF-8 for the rest, which is the field's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    int32_t minValue, maxValue;
    std::memcpy(&minValue, data, 4);
    std::memcpy(&maxValue, data + 4, 4);
    const char* bytes = reinterpret_cast<const char*>(data + 9);
    const qsizetype n = static_cast<qsizetype>(size - 9);
    const QString text = data[8] & 1 ? QString::fromUtf8(bytes, n) : QString::fromLatin1(bytes, n);

    static TCSpinEdit field(nullptr);
    field.OnChange = nullptr;
    field.MinValue = minValue;
    field.MaxValue = maxValue;
    field.SetText(text);
    const std::string shown = text.toStdString();
    if (field.Text() != text)
        Disagree("the field did not take the text", shown);

    std::vector<QString> changes;
    int nestedRead = 0;
    field.OnChange = [&](TObject*) {
        changes.push_back(field.Text());
        nestedRead = field.Value(); // as the Delay field's handler does
    };
    const std::optional<int32_t> integer = ReadInteger(text);
    const int read = field.Value();
    if (integer) {
        if (read != *integer)
            Disagree(("read " + std::to_string(read) + " instead of " + std::to_string(*integer)).c_str(), shown);
        if (field.Text() != text || !changes.empty())
            Disagree("an integer text was changed by reading it", shown);
    } else {
        const QString replaced = QString::number(minValue);
        if (read != minValue)
            Disagree(("read " + std::to_string(read) + " from a text that is no integer").c_str(), shown);
        if (field.Text() != replaced)
            Disagree("the text was not replaced by MinValue", shown);
        if (changes.size() != 1 || changes.front() != replaced || nestedRead != minValue)
            Disagree(("OnChange ran " + std::to_string(changes.size()) + " times").c_str(), shown);
    }

    // Writing the value back: below MinValue becomes MinValue, else above MaxValue becomes
    // MaxValue, unless the two are equal.
    changes.clear();
    const QString before = field.Text();
    int32_t limited = read;
    if (minValue != maxValue)
        limited = read < minValue ? minValue : read > maxValue ? maxValue : read;
    field.SetValue(read);
    const QString after = QString::number(limited);
    if (field.Text() != after)
        Disagree(("writing " + std::to_string(read) + " gave '" + field.Text().toStdString() + "'").c_str(), shown);
    if (changes.size() != (before == after ? 0u : 1u))
        Disagree("OnChange did not follow the write exactly once", shown);
    field.OnChange = nullptr;
    return 0;
}
