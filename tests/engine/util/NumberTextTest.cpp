/*
 * Checks the conversions between doubles and text, and log2Checked. KStringToDouble stores the
 * number at the start of the text, returns whether the whole text was used, and reports range
 * errors through errno. KDoubleToString picks a form by magnitude, while KDoubleToSavedString adds
 * digits where six decimals would lose some, so its text is also parsed back here.
 */
#include "engine/util/StringUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace kestro {
namespace number_text_test {

// The three results are independent: value is stored even when whole is false, and "1e999" is used
// as a whole yet out of range.
struct ParseCase {
    const char* text;
    double value;
    bool whole;
    bool range; // errno ERANGE expected
};

TEST(KStringToDouble, ParsesLeadingNumberAndReportsWholeText) {
    // An exponent without digits is not used, so "1e+" gives 1 and is not whole. White space is
    // accepted before the number but not after it. Overflow stores 4294967295, not infinity.
    const ParseCase cases[] = {
        {"3,5", 3.5, true, false},
        {" -2.5e2", -250.0, true, false},
        {"1e", 1.0, false, false},
        {"1e+", 1.0, false, false},
        {"12 ", 12.0, false, false},
        {"abc", 0.0, false, false},
        {".", 0.0, false, false},
        {"5.", 5.0, true, false},
        {"+7", 7.0, true, false},
        {"\t\n4", 4.0, true, false},
        {"2.5D1", 25.0, true, false},
        {"1e999", 4294967295.0, true, true},
        {"1e-999", 0.0, true, true},
        {"1e99999999999", 4294967295.0, true, true}, // exponent beyond 32 bits
        {"0e2000000000", 0.0, true, false},         // zero stays zero, at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared because a successful call need not reset errno, and an old ERANGE would be taken
        // for a new one.
        errno = 0;
        double value = -1.0;
        EXPECT_EQ(KStringToDouble(c.text, value), c.whole);
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(errno == ERANGE, c.range);
    }
}

TEST(KDoubleToString, PicksFormByMagnitude) {
    const struct {
        double value;
        bool dot;
        const char* text;
    } cases[] = {
        {2.0, false, "2.0"},
        {0.0, false, "0.0"},
        {-3.0, true, "-3.0"},
        {0.5, false, "0.500000"},
        {0.0000001, false, "9.9999999999999995e-08"},
        {1.5e12, false, "1.5000000000000000e+12"},
        {1e300, true, "1.0000000000000001e+300"}, // integral but never cut
        {440.25, true, "440.250000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = "old";
        KDoubleToString(text, c.dot, c.value);
        EXPECT_EQ(text, c.text);
    }
}

// Whole values are written without printf; the text must be the one
// "%.1f" gives, in the C locale and in one with a decimal comma.
TEST(KDoubleToString, WholeValuesReadAsPrintfWritesThem) {
    // The list includes -0.0, whose sign must survive, and 999999999999, the last whole value
    // before the exponent form starts at 1e12.
    const double values[] = {0.0,           -0.0, 1.0, -1.0, 7.0, 10.0, 512.0, -1024.0, 65536.0, 4294967295.0,
                             999999999999.0, -999999999999.0, 123456789012.0, 1e11};
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because later calls to setlocale may overwrite the text it points to.
    const std::string saved = previous ? previous : "C";
    for (const char* locale : {"C", "de_DE.UTF-8", "de_DE.utf8"}) {
        // A locale that is not installed is skipped. The two German names are spellings of one
        // locale.
        if (!std::setlocale(LC_NUMERIC, locale))
            continue;
        for (double v : values)
            for (bool dot : {false, true}) {
                char expected[64];
                std::snprintf(expected, sizeof expected, "%.1f", v);
                std::string want = expected;
                // snprintf writes the locale's decimal mark. With dot set the text must have '.',
                // otherwise the mark of the locale stays.
                if (dot)
                    for (char& c : want)
                        if (c == ',')
                            c = '.';
                std::string text = "old";
                KDoubleToString(text, dot, v);
                EXPECT_EQ(text, want) << locale << " " << v << " dot " << dot;
            }
    }
    // The locale belongs to the whole process, so later tests would otherwise run with a decimal
    // comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Six decimals where they read back exactly, else the shortest text that
// does (Python's repr of the same double); always '.'.
TEST(KDoubleToSavedString, KeepsSixDecimalsOnlyWhereTheyReadBack) {
    // Six decimals would turn 0.5000004 into 0.500000, so it gets the shortest text instead. 1e-7
    // keeps its long exponent form, which already reads back.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "0.500000"},
        {-3.0, "-3.0"},
        {440.25, "440.250000"},
        {1e-7, "9.9999999999999995e-08"},
        {64.0 / 127.0, "0.5039370078740157"},
        {0.5000004, "0.5000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-1234.5678901, "-1234.5678901"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = "old";
        KDoubleToSavedString(text, c.value);
        EXPECT_EQ(text, c.text);
        double back = 0.0;
        if (std::isfinite(c.value)) {
            EXPECT_TRUE(KStringToDouble(text.c_str(), back));
            // Compares exactly, since EXPECT_DOUBLE_EQ would let a difference in the last bits
            // pass.
            EXPECT_EQ(back, c.value);
        }
    }
}

TEST(Log2Checked, ScalesOnlyRealLogarithms) {
    EXPECT_DOUBLE_EQ(log2Checked(8.0), 3.0);
    EXPECT_DOUBLE_EQ(log2Checked(0.5), -1.0);
    EXPECT_TRUE(std::isinf(log2Checked(0.0)));
    EXPECT_TRUE(std::isnan(log2Checked(-1.0)));
}

} // namespace number_text_test
} // namespace kestro
