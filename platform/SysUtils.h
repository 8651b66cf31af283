#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <string>

// The base of every failure the program reports: the application object shows its message
// in the error box and carries on.
class Exception : public std::exception {
public:
    explicit Exception(std::string message)
        : message_(std::move(message))
    {
    }
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Strict integer conversion: optional leading spaces, an optional sign, then either decimal
// digits or hexadecimal digits after "$", "x" or "0x"; nothing may follow, and the signed
// value must fit 32 bits. The sign goes before the prefix: "-$A" is -10, "$-A" is refused.
bool TryStrToInt(const QString& text, int32_t& value);

// As TryStrToInt, raising "'<text>' is not a valid integer value" on failure.
int32_t StrToInt(const QString& text);
