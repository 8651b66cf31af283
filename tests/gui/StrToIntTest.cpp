/*
 * Pins down which texts StrToInt reads as a signed 32-bit integer and how it and TryStrToInt
 * refuse the rest. Accepted are leading spaces, then one optional sign, then decimal digits, or
 * hex digits after $, x or 0x.
 */
#include <gtest/gtest.h>

#include "platform/SysUtils.h"

TEST(StrToInt, AcceptsDecimalAndPrefixedHexWithinSigned32Bits)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        { "0", 0 },
        { "37", 37 },
        { "   42", 42 },
        { "+5", 5 },
        { "-7", -7 },
        { "  -0", 0 },
        { "000000000000000000012", 12 },
        { "2147483647", 2147483647 },
        { "-2147483648", INT32_MIN },
        { "$ff", 255 },
        { "$7FFFFFFF", 2147483647 },
        { "x1A", 26 },
        { "X1a", 26 },
        { "0x10", 16 },
        { "0X10", 16 },
        { "-$A", -10 },
        { "+0x10", 16 },
        { " -x10", -16 },
        { "-$80000000", INT32_MIN },
        { "$0000000000000001", 1 },
    };
    for (const Case& c : cases) {
        // No row expects this value, so it shows up if the call throws and assigns nothing.
        int32_t value = -12345;
        EXPECT_NO_THROW(value = StrToInt(c.text)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(StrToInt, RefusesEverythingElseNamingTheText)
{
    // The range applies to the signed result: "$80000000" is refused rather than wrapped to a
    // negative number, while "-$80000000" is accepted above.
    const char* texts[] = {
        "", " ", "-", "+", "1.5", "5 ", "\t5", "1e3", "--5", "+-5", "- 5", "12a", "1,000", "2147483648", "-2147483649",
        "99999999999999999999", "$80000000", "$FFFFFFFF", "$", "x", "0x", "-$", "$-A", "0x-1", "$G", "00x5", "0b101",
        "$ 1", "\xd9\xa3", // an Arabic-Indic digit
    };
    for (const char* text : texts) {
        const QString q = QString::fromUtf8(text);
        try {
            const int32_t value = StrToInt(q);
            ADD_FAILURE() << "'" << text << "' read as " << value;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
        }
        // A failed TryStrToInt must leave its output argument as it was.
        int32_t untouched = 77;
        EXPECT_FALSE(TryStrToInt(q, untouched)) << text;
        EXPECT_EQ(untouched, 77) << text;
    }
}
