#pragma once

#include <QString>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

// The strict integer conversion written apart from the product: split the text into blanks,
// sign, prefix and digits, then read the digits with the standard library into 64 bits and
// test the signed 32-bit range there.
namespace reference {

inline std::optional<int32_t> ReadInteger(const QString& text)
{
    std::string ascii;
    for (QChar c : text) {
        if (c.unicode() > 127)
            return std::nullopt;
        ascii += static_cast<char>(c.unicode());
    }
    size_t i = ascii.find_first_not_of(' ');
    if (i == std::string::npos)
        return std::nullopt;
    bool negative = false;
    if (ascii[i] == '+' || ascii[i] == '-')
        negative = ascii[i++] == '-';
    const std::string rest = ascii.substr(i);
    int base = 10;
    std::string digits = rest;
    if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
        base = 16;
        digits = rest.substr(1);
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        digits = rest.substr(2);
    }
    const char* allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos)
        return std::nullopt;
    const size_t significant = digits.find_first_not_of('0');
    digits = significant == std::string::npos ? "0" : digits.substr(significant);
    if (digits.size() > 12) // far beyond 32 bits in either base, and within 64
        return std::nullopt;
    int64_t magnitude = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    const int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace reference
