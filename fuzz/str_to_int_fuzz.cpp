// The strict integer conversion against the reference: the same texts accepted with the same
// value; on a refusal TryStrToInt leaves its output alone and StrToInt raises the message
// naming the whole text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "IntReference.h"
#include "NumberReference.h"
#include "platform/SysUtils.h"

using namespace reference;

// The first byte picks how the rest becomes text: Latin-1, UTF-8, or raw UTF-16 units (which
// reach digits of other scripts and lone surrogates).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype n = static_cast<qsizetype>(size - 1);
    QString text;
    switch (data[0] % 3) {
    case 0:
        text = QString::fromLatin1(bytes, n);
        break;
    case 1:
        text = QString::fromUtf8(bytes, n);
        break;
    default:
        for (qsizetype i = 0; i + 1 < n; i += 2)
            text += QChar(static_cast<char16_t>(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
        break;
    }
    const std::string shown = text.toStdString();
    const std::optional<int32_t> expected = ReadInteger(text);

    constexpr int32_t untouched = 0x5EED;
    int32_t value = untouched;
    const bool accepted = TryStrToInt(text, value);
    if (accepted != expected.has_value())
        Disagree(accepted ? "TryStrToInt accepted" : "TryStrToInt refused", shown);
    if (accepted && value != *expected)
        Disagree(
            ("TryStrToInt read " + std::to_string(value) + ", expected " + std::to_string(*expected)).c_str(), shown);
    if (!accepted && value != untouched)
        Disagree("TryStrToInt wrote its output on a refusal", shown);

    try {
        const int32_t read = StrToInt(text);
        if (!expected || read != *expected)
            Disagree(("StrToInt read " + std::to_string(read)).c_str(), shown);
    } catch (const Exception& e) {
        if (expected)
            Disagree(("StrToInt raised " + e.Message()).c_str(), shown);
        if (e.Message() != "'" + shown + "' is not a valid integer value")
            Disagree(("StrToInt's message: " + e.Message()).c_str(), shown);
    }
    return 0;
}
