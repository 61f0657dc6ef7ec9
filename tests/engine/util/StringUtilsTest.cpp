/*
 * Checks the string helpers: parsing and printing numbers, splitting, replacing, trimming, reading
 * lines and encoding paths, along with log2Checked. Most tests run a table of inputs and expected
 * results through one loop, often with old contents in the output to show whether a helper
 * replaces them. splitString appends to its output, while replaceAll and trimString overwrite
 * theirs and also accept the input string as output. The round-trip tests join KDoubleToString and
 * KStringToDouble, so a change to the format of one affects the other.
 */
#include "engine/util/StringUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <sstream>
#include <cstdlib>
#include <string>

namespace kestro {
namespace string_utils_test {

TEST(KStringToDouble, ParsesAndReportsWholeTextUse) {
    struct Case { const char* text; double value; bool whole; bool range; };
    // A comma and a point are both decimal marks, and d works as an exponent letter like e. Text
    // without digits, such as "-" or ".", stores 0 and returns false. Overflow keeps the sign and
    // stores 4294967295 or its negative with ERANGE.
    const Case cases[] = {
        {"3,5", 3.5, true, false},
        {"3.5", 3.5, true, false},
        {" -2.5e2", -250, true, false},
        {"\t\n+7", 7, true, false},
        {"1e", 1, false, false},
        {"1e+", 1, false, false},
        {"2d3", 2000, true, false},
        {"2E-1", 0.2, true, false},
        {"12 ", 12, false, false},
        {"abc", 0, false, false},
        {".", 0, false, false},
        {"-", 0, false, false},
        {"5.", 5, true, false},
        {",25", 0.25, true, false},
        {"1.5x", 1.5, false, false},
        {"1e999", 4294967295.0, true, true},
        {"-1e999", -4294967295.0, true, true},
        {"1e-999", 0, true, true},
        {"1e99999999999", 4294967295.0, true, true},
        // A tiny number stays tiny even when its exponent overflows 32 bits.
        {"1e-99999999999", 0, true, true},
        // Zero is exact: no range error however large the exponent.
        {"0e-999", 0, true, false},
        {"0e99999999999", 0, true, false},
    };
    for (const auto& c : cases) {
        errno = 0;
        // An unlikely start value, so that a 0 in the table proves that the parser stored it.
        double value = -123;
        EXPECT_EQ(KStringToDouble(c.text, value), c.whole) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        EXPECT_EQ(errno == ERANGE, c.range) << c.text;
    }
}

TEST(KStringToDouble, NullOrEmptyLeavesValue) {
    // Differs from "abc", which stores 0: with null or empty text the caller's value stays, so it
    // can serve as a default.
    double value = 42;
    EXPECT_FALSE(KStringToDouble(nullptr, value));
    EXPECT_FALSE(KStringToDouble("", value));
    EXPECT_EQ(value, 42);
}

TEST(KStringToDouble, MantissaBeyondDoubleRange) {
    // This is 1e400 written out, beyond the largest double of about 1.8e308. On its own it becomes
    // infinity without a range error. A positive exponent leads to the overflow value and ERANGE
    // instead, and a large negative one leaves it infinite.
    const std::string huge = "1" + std::string(400, '0');
    struct Case { std::string text; double value; bool range; };
    const Case cases[] = {
        {huge, std::numeric_limits<double>::infinity(), false},
        {huge + "e1", 4294967295.0, true},
        // Must not step through two billion tenths.
        {huge + "e-2000000000", std::numeric_limits<double>::infinity(), false},
    };
    for (const auto& c : cases) {
        errno = 0;
        double value = 0;
        EXPECT_TRUE(KStringToDouble(c.text.c_str(), value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(errno == ERANGE, c.range);
    }
}

TEST(KStringToDouble, RoundTripsSavedValuesClosely) {
    // Values written by KDoubleToString come back within the digit-by-digit
    // parser's accuracy.
    for (const double v : {0.1, 123.456, -98765.4321, 1.5e12, 3.0e-7, 0.5}) {
        std::string text;
        KDoubleToString(text, true, v);
        double back = 0;
        EXPECT_TRUE(KStringToDouble(text.c_str(), back)) << text;
        // The tolerance grows with the value: about 1.5 for 1.5e12, but 3e-19 for 3.0e-7.
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-12) << text;
    }
}

TEST(KDoubleToString, ChoosesTheFormatByMagnitude) {
    struct Case { double value; const char* text; };
    // Size decides before wholeness: 1500000000000.5 and 1e20 both take the exponent form because
    // they reach 1e12. The same holds for -9223372036854775808, the lowest 64-bit integer.
    const Case cases[] = {
        {2, "2.0"},
        {-3, "-3.0"},
        {0, "0.0"},
        {0.5, "0.500000"},
        {0.0000001, "9.9999999999999995e-08"},
        {1500000000000.5, "1.5000000000005000e+12"},
        {-2.5e-7, "-2.4999999999999999e-07"},
        {1.5e12, "1.5000000000000000e+12"}, // whole values of 1e12 and more take the exponent form
        {1e20, "1.0000000000000000e+20"},
        {-9223372036854775808.0, "-9.2233720368547758e+18"},
        {1e300, "1.0000000000000001e+300"}, // whole but never cut
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        std::string text = "old";
        KDoubleToString(text, false, c.value);
        EXPECT_EQ(text, c.text) << c.value;
    }
}

TEST(Split, KeepsEmptyItemsAndDiffersOnlyInTheTail) {
    // The member string holds what splitString must give, and text_ what splitText must give.
    struct Case { const char* text; const char* sep; std::vector<std::string> string, text_; };
    // The two differ when the text ends with a separator: "a,,b," gives a, empty, b from
    // splitString, and one more empty item from splitText. Empty items elsewhere are kept by both.
    // Empty text gives one empty item, and an empty separator leaves the text whole.
    const Case cases[] = {
        {"a,,b,", ",", {"a", "", "b"}, {"a", "", "b", ""}},
        {"a,b", ",", {"a", "b"}, {"a", "b"}},
        {"abc", ",", {"abc"}, {"abc"}},
        {"", ",", {""}, {""}},
        {",", ",", {""}, {"", ""}},
        {"a::b::", "::", {"a", "b"}, {"a", "b", ""}},
        {"a:", "::", {"a:"}, {"a:"}},
        {"a,b", "", {"a,b"}, {"a,b"}},
    };
    for (const auto& c : cases) {
        // The first entry must survive, because splitString adds to the vector it is given.
        std::vector<std::string> s{"kept"}, t;
        splitString(c.text, c.sep, s);
        splitText(c.text, c.sep, t);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.string.begin(), c.string.end());
        EXPECT_EQ(s, expected) << c.text;
        EXPECT_EQ(t, c.text_) << c.text;
    }
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutOverlap) {
    struct Case { const char* text; const char* search; const char* replacement; const char* result; };
    // In "aaa" the first two letters match and become b, and the single a left over cannot match,
    // so the result is "ba". An empty search text matches nothing and returns the text unchanged.
    const Case cases[] = {
        {"a.b.c", ".", "::", "a::b::c"},
        {"aaa", "aa", "b", "ba"},
        {"none", "x", "y", "none"},
        {"", "x", "y", ""},
        {"xx", "x", "", ""},
        {"abc", "", "z", "abc"},
    };
    for (const auto& c : cases) {
        std::string result = "old";
        replaceAll(c.text, result, c.search, c.replacement);
        EXPECT_EQ(result, c.result) << c.text;
    }
    // Input and output are the same string here, so the result must not be written over text that
    // is still to be read.
    std::string same = "1-2-3";
    replaceAll(same, same, "-", "+");
    EXPECT_EQ(same, "1+2+3");
}

TEST(TrimString, RemovesWhiteSpaceAtBothEnds) {
    struct Case { const char* text; const char* result; };
    // Vertical tab and form feed count as white space too. Spaces inside the text stay, and text
    // of nothing but white space becomes empty.
    const Case cases[] = {{" \t a b \r\n", "a b"}, {"ab", "ab"}, {" \v\f ", ""}, {"", ""}};
    for (const auto& c : cases) {
        std::string result = "old";
        trimString(c.text, result);
        EXPECT_EQ(result, c.result);
    }
    std::string same = "  x  ";
    trimString(same, same);
    EXPECT_EQ(same, "x");
}

TEST(GetLine, AcceptsEveryLineEnding) {
    struct Case { std::string input; std::vector<std::string> lines; };
    // "\r\n" is one ending, or "a\r\nb" would give an empty line in between. An ending at the
    // close of the input starts no further line, so "a\n\nb\n" gives three lines, and a last line
    // without an ending is still returned.
    const Case cases[] = {
        {"a\r\nb\rc", {"a", "b", "c"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"", {}},
        {"only", {"only"}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        std::vector<std::string> lines;
        std::string line;
        while (getLine(in, line))
            lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        // The call that fails also clears line, so the last line cannot be taken for a new one.
        EXPECT_TRUE(line.empty());
        EXPECT_FALSE(getLine(in, line)); // stays at the end
    }
}

TEST(ToSystemEncoding, PassesPathsUnchanged) {
    std::string result = "old";
    // The bytes c3 a9 are one accented letter in UTF-8, and they must come through as they are,
    // not converted.
    toSystemEncoding("/home/u/Caf\xc3\xa9.wav", result);
    EXPECT_EQ(result, "/home/u/Caf\xc3\xa9.wav");
}

TEST(Log2Checked, ComputesOrPassesDomainErrorsThrough) {
    EXPECT_DOUBLE_EQ(log2Checked(8.0), 3.0);
    EXPECT_DOUBLE_EQ(log2Checked(0.25), -2.0);
    EXPECT_EQ(log2Checked(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(log2Checked(-1.0)));
}

TEST(KStringToDouble, DecimalTextsConvertCorrectlyRounded) {
    // Saved values must read back as the very double that was written.
    const char* texts[] = {"0.75", "0,75", "0.1", "123.456", "-98765.4321", "440.25",
                           "1.5000000000000000e+12", "9.9999999999999995e-08", "3.14159265358979311600",
                           "2.2250738585072014e-308", "1.7976931348623157e308"};
    for (const char* text : texts) {
        // strtod serves as the reference but does not take a comma as decimal mark in the C
        // locale, so it gets a copy with points. KStringToDouble gets the text as listed.
        std::string dotted(text);
        for (char& c : dotted)
            if (c == ',')
                c = '.';
        double value = 0;
        EXPECT_TRUE(KStringToDouble(text, value)) << text;
        EXPECT_EQ(value, std::strtod(dotted.c_str(), nullptr)) << text;
    }
    // Unlike the earlier round trip, this one allows no tolerance. The values suit the printed
    // forms: 0.1 is written as 0.100000, and 6.02214076e23 gets 17 significant digits, which are
    // enough to identify any double.
    for (double v : {0.1, 0.2, 0.3, 0.75, 6.02214076e23, 1e-300, 2.5e-7, -440.25}) {
        std::string text;
        KDoubleToString(text, true, v);
        double back = 0;
        EXPECT_TRUE(KStringToDouble(text.c_str(), back)) << text;
        EXPECT_EQ(back, v) << text;
    }
}

} // namespace string_utils_test
} // namespace kestro
