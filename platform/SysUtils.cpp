/*
 * Reads a 32-bit integer in one pass over the text: spaces, sign, base prefix, then digits.
 * TryStrToInt writes value only on success, so after a failure the caller's variable is unchanged.
 * StrToInt turns that failure into an Exception.
 */
#include "platform/SysUtils.h"

namespace {

int DigitValue(char16_t c, int base)
{
    // -1 marks a character that is no digit in this base.
    int d = -1;
    if (c >= u'0' && c <= u'9')
        d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
    return d;
}

} // namespace

bool TryStrToInt(const QString& text, int32_t& value)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Refuses empty text and a sign or prefix without digits.
    if (i == n)
        return false;
    // The magnitude of the most negative value; larger magnitudes stop the scan early, so
    // the sum never leaves 64 bits.
    constexpr int64_t limit = int64_t(1) << 31;
    int64_t magnitude = 0;
    for (; i < n; ++i) {
        const int d = DigitValue(text[i].unicode(), base);
        if (d < 0)
            return false;
        // For "$1F" this goes 0 * 16 + 1 = 1, then 1 * 16 + 15 = 31.
        magnitude = magnitude * base + d;
        if (magnitude > limit)
            return false;
    }
    // 2147483648 fits only with a minus sign.
    if (!negative && magnitude == limit)
        return false;
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

int32_t StrToInt(const QString& text)
{
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw Exception("'" + text.toStdString() + "' is not a valid integer value");
    return value;
}
