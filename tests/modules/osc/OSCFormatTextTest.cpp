/*
 * Checks that a printf- or scanf-style text is accepted with one conversion of the wanted kind and
 * refused otherwise, and that numbers then pass through it correctly. Format cases go through
 * formatted(), which parses and prints in one step; scan cases call scan() on the object that
 * parse() filled. The last test repeats a few cases under another locale.
 */
#include "modules/osc/OSCFormatText.h"

#include "tests/fixtures/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace osc_format_text_test {

using Kind = OSCFormatText::Kind;
using Use = OSCFormatText::Use;

// A refusal comes back as a marker string, so one expected text per case covers both parse() and
// format().
std::string formatted(const char* text, Kind kind, double value) {
    OSCFormatText f;
    if (!OSCFormatText::parse(text, kind, Use::Format, f))
        return "<refused>";
    char out[512];
    if (kind == Kind::Float)
        f.format(value, out, sizeof out);
    else
        f.format(static_cast<std::int32_t>(value), out, sizeof out);
    return out;
}

TEST(OSCFormatText, FormatsWithOneCheckedConversion) {
    // A doubled percent sign is literal text and does not count as a conversion: in "a%%b%6.1fc"
    // the value rounds to 3.1 and is padded to six characters.
    struct Case {
        const char* text;
        Kind kind;
        double value;
        std::string expected;
    } cases[] = {
        {"%.2f", Kind::Float, 3.14159, "3.14"},
        {"a%%b%6.1fc", Kind::Float, 3.14159, "a%b   3.1c"},
        {"%+e", Kind::Float, 1.5, "+1.500000e+00"},
        {"n=%d", Kind::Int, 42, "n=42"},
        {"%05x", Kind::Int, 255, "000ff"},
        {"%d", Kind::Float, 1, "<refused>"},
        {"%f", Kind::Int, 1, "<refused>"},
        {"%f %f", Kind::Float, 1, "<refused>"},
        {"%n", Kind::Int, 1, "<refused>"},
        {"%s", Kind::Float, 1, "<refused>"},
        {"%*d", Kind::Int, 1, "<refused>"},
        {"%ld", Kind::Int, 1, "<refused>"},
        {"%Lf", Kind::Float, 1, "<refused>"},
        {"%999999999f", Kind::Float, 1, "<refused>"},
        {"%.512f", Kind::Float, 1, "<refused>"},
        {"no conversion", Kind::Float, 1, "<refused>"},
        {"%", Kind::Float, 1, "<refused>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatted(c.text, c.kind, c.value), c.expected);
    }
}

TEST(OSCFormatText, TheWidestFieldsAreCutAtTheBuffer) {
    // 1e300 has 301 digits before the point, so with 511 decimals the full text would be 813
    // characters; the 512-byte buffer keeps 511 and the terminator.
    const std::string out = formatted("%511.511f", Kind::Float, 1e300);
    EXPECT_EQ(out.size(), 511u);
}

// A sender may repeat a flag as often as a packet holds: it counts once.
TEST(OSCFormatText, ARepeatedFlagCountsOnce) {
    // Flags also override each other: '+' wins over ' ', and '-' over '0', so 255 with "#" gives
    // "0xff" and one blank on the right to reach width 5.
    struct Case {
        std::string flags;
        Kind kind;
        const char* rest;
        double value;
        const char* expected;
    } cases[] = {
        {std::string(4000, '-'), Kind::Float, "8.2f|", 1.5, "1.50    |"},
        {std::string(4000, '0'), Kind::Int, "6d", 42, "000042"},
        {std::string(2000, '+') + std::string(2000, ' '), Kind::Float, ".1f", 2.0, "+2.0"},
        {"-+ #0-+ #0", Kind::Int, "5x", 255, "0xff "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flags, 0, 12) + c.rest);
        const std::string text = "%" + c.flags + c.rest;
        EXPECT_EQ(formatted(text.c_str(), c.kind, c.value), c.expected);
    }
}

TEST(OSCFormatText, ScansTheOneConversion) {
    OSCFormatText f;
    ASSERT_TRUE(OSCFormatText::parse("%f", Kind::Float, Use::Scan, f));
    float v = 0.0f;
    EXPECT_TRUE(f.scan("2.5", v));
    EXPECT_EQ(v, 2.5f);
    EXPECT_FALSE(f.scan("abc", v));

    OSCFormatText hex;
    ASSERT_TRUE(OSCFormatText::parse("x = %2x", Kind::Int, Use::Scan, hex));
    std::int32_t n = 0;
    // A blank in the format matches any run of blanks, even none. Width 2 then reads "ff" after
    // the skipped blanks and leaves the third f, giving 255.
    EXPECT_TRUE(hex.scan("x=  fff", n));
    EXPECT_EQ(n, 255);
    EXPECT_FALSE(hex.scan("y = 1", n));

    for (const char* refused : {"%s", "%*d", "%n", "%.2f", "%hd", "%d %d"}) {
        SCOPED_TRACE(refused);
        OSCFormatText g;
        EXPECT_FALSE(OSCFormatText::parse(refused, Kind::Int, Use::Scan, g));
    }
}

// A host that set a locale with a decimal comma still sends and reads
// numbers with a point, as the peers on the network write them.
TEST(OSCFormatText, NumbersKeepThePointInADecimalCommaLocale) {
    test::DecimalCommaLocale german;
    if (!german.set())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(formatted("%.2f", Kind::Float, 3.14159), "3.14");
    EXPECT_EQ(formatted("%+e", Kind::Float, 1.5), "+1.500000e+00");

    OSCFormatText f;
    ASSERT_TRUE(OSCFormatText::parse("v=%f", Kind::Float, Use::Scan, f));
    float v = 0.0f;
    EXPECT_TRUE(f.scan("v=2.5", v));
    EXPECT_EQ(v, 2.5f);
}

} // namespace osc_format_text_test
} // namespace kestro
