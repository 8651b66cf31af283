#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>
#include <string>

// Written apart from the product, as a state machine over the number grammar of the numeric
// field, so the fuzz targets can tell a wrong answer from a right one.
namespace reference {

enum class NumberVerdict { NotANumber, Number, Overflow };

inline bool Digit(char c) { return c >= '0' && c <= '9'; }

inline bool MatchesNumberGrammar(const std::string& text)
{
    enum State { Blanks, Sign, Whole, Fraction, ExpMark, ExpSign, ExpDigits, Dead };
    State s = Blanks;
    for (char c : text) {
        const bool digit = Digit(c);
        const bool sign = c == '+' || c == '-';
        const bool e = c == 'e' || c == 'E';
        switch (s) {
        case Blanks:
            s = c == ' ' ? Blanks : sign ? Sign : digit ? Whole : c == '.' ? Fraction : e ? ExpMark : Dead;
            break;
        case Sign:
        case Whole:
            s = digit ? Whole : c == '.' ? Fraction : e ? ExpMark : Dead;
            break;
        case Fraction:
            s = digit ? Fraction : e ? ExpMark : Dead;
            break;
        case ExpMark:
            s = sign ? ExpSign : digit ? ExpDigits : Dead;
            break;
        case ExpSign:
        case ExpDigits:
            s = digit ? ExpDigits : Dead;
            break;
        case Dead:
            return false;
        }
    }
    return s == Whole || s == Fraction || s == ExpDigits;
}

// The value by the C library; a mantissa without digits ("." "-.e5") stands for zero.
inline double NumberValue(const std::string& text)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string mantissa = text.substr(0, text.find_first_of("eE"));
    if (mantissa.find_first_of("0123456789") == std::string::npos)
        return 0;
    return strtod_l(text.c_str(), nullptr, c);
}

inline NumberVerdict JudgeNumber(const std::string& text, double* value = nullptr)
{
    if (!MatchesNumberGrammar(text))
        return NumberVerdict::NotANumber;
    const double v = NumberValue(text);
    if (value)
        *value = v;
    return std::isinf(v) ? NumberVerdict::Overflow : NumberVerdict::Number;
}

[[noreturn]] inline void Disagree(const char* what, const std::string& text)
{
    std::fprintf(stderr, "DISAGREEMENT: %s on '%.200s' (%zu bytes)\n", what, text.c_str(), text.size());
    std::abort();
}

} // namespace reference
