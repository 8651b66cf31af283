/*
 * Decides whether a text is a decimal number and uses that to filter typing in an edit field.
 * TextToFloat checks the syntax in one left-to-right pass, then hands a normalised copy to
 * std::from_chars for the value. KeyPress runs it on the text with the new character added, and
 * zeroes the key to refuse it.
 */
#include "controls/ezEdit.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/SysUtils.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool TextToFloat(const std::string& text, double& value)
{
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Stops "", "   " and "-"; a lone "." gets past and ends as zero below.
    if (i == n)
        return false;

    const size_t intBegin = i;
    while (i < n && IsDigit(text[i]))
        ++i;
    const size_t intEnd = i;
    size_t fracBegin = i, fracEnd = i;
    if (i < n && text[i] == '.') {
        fracBegin = ++i;
        while (i < n && IsDigit(text[i]))
            ++i;
        fracEnd = i;
    }
    // Exponent, saturated far beyond any double's range so it cannot overflow an int.
    int64_t exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            expNegative = text[i++] == '-';
        const size_t expBegin = i;
        while (i < n && IsDigit(text[i])) {
            exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
            ++i;
        }
        if (i == expBegin)
            return false;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return false;

    // Decimal exponent of the leading significant digit; it tells an overflow from an
    // underflow when the conversion reports the value out of range.
    const std::string intPart = text.substr(intBegin, intEnd - intBegin);
    const std::string fracPart = text.substr(fracBegin, fracEnd - fracBegin);
    const size_t intLead = intPart.find_first_not_of('0');
    const size_t fracLead = fracPart.find_first_not_of('0');
    if (intLead == std::string::npos && fracLead == std::string::npos) {
        // Zero digits give zero whatever the exponent, so "0e999" never reaches the range check;
        // the sign is kept.
        value = negative ? -0.0 : 0.0;
        return true;
    }
    // "123.4" gives 2, "0.05" gives -2.
    const int64_t lead = intLead != std::string::npos ? static_cast<int64_t>(intPart.size() - intLead) - 1
                                                      : -static_cast<int64_t>(fracLead) - 1;

    // from_chars takes no leading "+" or spaces, so the text is rebuilt: "+.5" becomes "0.5e0".
    const std::string canonical = std::string(negative ? "-" : "") + (intPart.empty() ? "0" : intPart) + "."
        + (fracPart.empty() ? "0" : fracPart) + "e" + std::to_string(exponent);
    double result = 0;
    const auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), result);
    if (ec == std::errc::result_out_of_range) {
        // "1e400" has 400 + 0 > 0 and raises; "1e-400" becomes zero.
        if (exponent + lead > 0)
            throw Exception("Floating point overflow");
        result = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != canonical.data() + canonical.size()) {
        return false; // not reached for text that kept the rule
    }
    value = result;
    return true;
}

void TezEdit::KeyPress(char& Key)
{
    TEdit::KeyPress(Key);
    // Backspace passes unjudged.
    if (Key == 8)
        return;
    // "e" is refused here although TextToFloat accepts exponents, so one can't be typed.
    if (Key != '-' && Key != '.' && !IsDigit(Key)) {
        Key = 0;
        return;
    }
    const std::string text = Text().toStdString();
    // In "12" with the caret after the 1, "-" is tried as "12-" and refused.
    const std::string candidate = SelStart() != 0 ? text + Key : Key + text;
    // TextToFloat rejects a lone minus, but a negative number has to start with it.
    if (candidate == "-")
        return;
    double value = 0;
    if (!TextToFloat(candidate, value))
        Key = 0;
}
