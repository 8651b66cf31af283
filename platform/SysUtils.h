#pragma once

#include <exception>
#include <string>

// The base of every failure the program reports: the application object shows its message
// in the error box and carries on.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
