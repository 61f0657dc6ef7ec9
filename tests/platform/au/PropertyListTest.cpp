/*
 * Covers the PropertyList value type and its XML form. The value tests check key order,
 * replacement and what a read of the wrong kind gives. The XML tests write a value, read it back
 * and compare, or feed text straight to the reader. A refused text must return false, set an error
 * message and leave the output value as it was.
 */
#include "platform/au/PropertyList.h"
#include "platform/au/PropertyListXml.h"
#include "tests/fixtures/DecimalCommaLocale.h"

#include <gtest/gtest.h>

namespace kestro::au {
namespace property_list_test {

// Builds one value that holds the kinds the round trip has to preserve, with empty containers and
// empty data among them.
PropertyList sample() {
    PropertyList d = PropertyList::dictionary();
    d.set("version", PropertyList::integer(0));
    // Holds the characters XML must escape and a two-byte UTF-8 sequence.
    d.set("name", PropertyList::string("a <b> & \"c\" \xC3\xA9"));
    d.set("gain", PropertyList::real(-0.125));
    d.set("on", PropertyList::boolean(true));
    d.set("off", PropertyList::boolean(false));
    d.set("empty-data", PropertyList::data({}));
    // Seven bytes leave one over after two groups of three, so the base64 text ends in padding.
    d.set("bytes", PropertyList::data({0, 1, 2, 253, 254, 255, 7}));
    d.set("empty-dict", PropertyList::dictionary());
    PropertyList a = PropertyList::array();
    a.append(PropertyList::string("MIDI Out 1"));
    // This is -(2^53 + 1), which a double can't hold exactly, so an integer that passed through
    // floating point would come back changed.
    a.append(PropertyList::integer(-9007199254740993LL));
    a.append(PropertyList::array());
    d.set("list", a);
    return d;
}

TEST(PropertyList, DictionaryKeepsKeysSortedAndReplaces) {
    // A default-constructed value is already a dictionary, so set works on it directly.
    PropertyList d;
    d.set("b", PropertyList::integer(2));
    d.set("a", PropertyList::integer(1));
    d.set("b", PropertyList::integer(3));
    ASSERT_EQ(d.size(), 2u);
    // "b" went in first, so finding "a" here shows that entries are ordered by key and not by
    // insertion.
    EXPECT_EQ(d.entries()[0].first, "a");
    EXPECT_EQ(d.find("b")->asInteger(), 3);
    EXPECT_TRUE(d.remove("a"));
    EXPECT_FALSE(d.remove("a"));
    EXPECT_EQ(d.find("a"), nullptr);
}

TEST(PropertyList, WrongKindReadsGiveEmptyValues) {
    const PropertyList s = PropertyList::string("x");
    EXPECT_EQ(s.asInteger(), 0);
    EXPECT_FALSE(s.asBoolean());
    EXPECT_TRUE(s.asData().empty());
    EXPECT_EQ(s.find("x"), nullptr);
    // There is no item to return, so an empty default value comes back, and its kind is
    // Dictionary.
    EXPECT_EQ(s.item(0).kind(), PropertyList::Kind::Dictionary);
    PropertyList copy = s;
    copy.set("k", PropertyList::integer(1)); // ignored on a string
    EXPECT_EQ(copy, s);
    // Conversion to integer cuts the fraction off and doesn't round: 2.9 gives 2.
    EXPECT_EQ(PropertyList::real(2.9).asInteger(), 2);
    EXPECT_EQ(PropertyList::integer(3).asReal(), 3.0);
}

TEST(PropertyListXml, RoundTripsEveryKind) {
    const PropertyList original = sample();
    const std::string text = PropertyListXml::write(original);
    PropertyList back;
    std::string error;
    ASSERT_TRUE(PropertyListXml::read(text, back, error)) << error << "\n" << text;
    EXPECT_EQ(back, original);
}

// A host may run with a decimal-comma locale: a real keeps its point in the
// text, and a point is read back.
TEST(PropertyListXml, RealsKeepTheirPointInADecimalCommaLocale) {
    kestro::test::DecimalCommaLocale german;
    // Without the locale the check would prove nothing, so the test is skipped and not passed.
    if (!german.set())
        GTEST_SKIP() << "no German locale installed";
    PropertyList d = PropertyList::dictionary();
    d.set("gain", PropertyList::real(-0.125));
    const std::string text = PropertyListXml::write(d);
    EXPECT_NE(text.find("<real>-0.125</real>"), std::string::npos) << text;
    PropertyList back;
    std::string error;
    ASSERT_TRUE(PropertyListXml::read(text, back, error)) << error << "\n" << text;
    EXPECT_EQ(back, d);
}

TEST(PropertyListXml, DataOfEveryLengthRoundTrips) {
    // Lengths 0 to 79 go through each base64 remainder many times. The contents depend on both
    // index and length, so a shifted or shortened result doesn't compare equal.
    for (std::size_t n = 0; n < 80; ++n) {
        PropertyList::Bytes bytes(n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 37 + n);
        PropertyList back;
        std::string error;
        ASSERT_TRUE(PropertyListXml::read(PropertyListXml::write(PropertyList::data(bytes)), back, error)) << n;
        EXPECT_EQ(back.asData(), bytes) << n;
    }
}

TEST(PropertyListXml, ReadsHandWrittenFiles) {
    // Brings in what the writer need not produce: a comment, a DOCTYPE, a self-closing string,
    // blanks around a number, and data broken over lines. The references &#x41; and &#66; are A
    // and B; AAEC decodes to 0, 1, 2 and /w== to 255.
    const char* text = R"(<?xml version="1.0"?>
<!-- a preset -->
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "x">
<plist version="1.0"><dict>
  <key>name</key><string>A&amp;B &#x41;&#66;</string>
  <key>empty</key><string/>
  <key>n</key><integer> 42 </integer>
  <key>data</key><data>
    AAEC
    /w==
  </data>
</dict></plist>)";
    PropertyList out;
    std::string error;
    ASSERT_TRUE(PropertyListXml::read(text, out, error)) << error;
    EXPECT_EQ(out.find("name")->asString(), "A&B AB");
    EXPECT_EQ(out.find("empty")->asString(), "");
    EXPECT_EQ(out.find("n")->asInteger(), 42);
    EXPECT_EQ(out.find("data")->asData(), (PropertyList::Bytes{0, 1, 2, 255}));
}

TEST(PropertyListXml, RefusesMalformedTextAndLeavesTheResultAlone) {
    // The cases cover missing or incomplete structure, bad or overflowing numbers, bad base64, an
    // unsupported element, bad references, wrong nesting and extra or unfinished content.
    const char* cases[] = {
        "",
        "<plist>",
        "<plist></plist>",
        "<dict><string>no key</string></dict>",
        "<dict><key>a</key></dict>",
        "<integer>12x</integer>",
        "<integer>99999999999999999999999</integer>",
        "<real>one</real>",
        "<data>!!!!</data>",
        "<data>AA==AA</data>",
        "<date>2020-01-01T00:00:00Z</date>",
        "<string>a<b/>c</string>",
        "<string>&bogus;</string>",
        "<string>&#0;</string>",
        "<array><string>x</string>",
        "<string>x</strin>",
        "<true/><true/>",
        "<!-- unterminated",
    };
    for (const char* text : cases) {
        // Starts with a known value, so a reader that stored a partial result before failing would
        // be noticed.
        PropertyList out = PropertyList::string("untouched");
        std::string error;
        EXPECT_FALSE(PropertyListXml::read(text, out, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(out.asString(), "untouched") << text;
    }
}

TEST(PropertyListXml, DeepNestingEndsInAnErrorNotACrash) {
    std::string deep;
    // Without a depth limit, a reader that recurses per level could exhaust the stack on this
    // text; the limit has to end it with a message.
    for (int i = 0; i < 100000; ++i)
        deep += "<array>";
    PropertyList out;
    std::string error;
    EXPECT_FALSE(PropertyListXml::read(deep, out, error));
    EXPECT_NE(error.find("nesting too deep"), std::string::npos) << error;

    std::string fine;
    // One level below kMaxDepth must still be accepted, so the limit can't be tightened unnoticed.
    for (int i = 0; i < PropertyListXml::kMaxDepth - 1; ++i)
        fine += "<array>";
    for (int i = 0; i < PropertyListXml::kMaxDepth - 1; ++i)
        fine += "</array>";
    EXPECT_TRUE(PropertyListXml::read(fine, out, error)) << error;
}

} // namespace property_list_test
} // namespace kestro::au
