/*
 * Checks the text forms in which Audio Unit records are kept. A record is written to one line of
 * semicolon-separated fields, read back and compared whole, so writer and reader are held to the
 * same field order; the blacklist line gets the same round trip. The other cases fix how short,
 * odd or overlong lines are read and how names, codes and categories are derived. No unit is
 * opened here.
 */
#include "hosting/au/AUInfo.h"

#include <gtest/gtest.h>

namespace kestro::auinfo_test {

// Key and subtype hold the same number, as the probe tests also expect of probed records.
AUInfo gainRecord() {
    AUInfo i;
    i.key = 1751605614;
    i.version = 65536;
    i.type = 1635083896;
    i.subtype = 1751605614;
    i.manufacturer = 1265922932;
    i.ins = 2;
    i.outs = 2;
    i.category = "AU Effects";
    i.manufacturerName = "Kestro Tests";
    i.unitName = "Hosted Gain";
    i.multiConfig = true;
    return i;
}

TEST(AUInfo, CacheLineHasElevenFieldsInTheFileOrder) {
    // The codes stand as manufacturer, type, subtype: not their order in the record.
    EXPECT_EQ(auCacheLine(gainRecord()),
              "1751605614;65536;1265922932;1635083896;1751605614;2;2;AU Effects;Kestro Tests;Hosted Gain;1");
    AUInfo back;
    ASSERT_TRUE(parseAUCacheLine(auCacheLine(gainRecord()), back));
    EXPECT_EQ(back, gainRecord());
}

TEST(AUInfo, SemicolonInANameIsWrittenReplacedSoTheFieldsStay) {
    AUInfo i = gainRecord();
    i.unitName = "Gain; Deluxe";
    i.manufacturerName = "A;B";
    AUInfo back;
    ASSERT_TRUE(parseAUCacheLine(auCacheLine(i), back));
    EXPECT_EQ(back.unitName, "Gain_ Deluxe");
    EXPECT_EQ(back.manufacturerName, "A_B");
    // An unreplaced semicolon would push a piece of a name into the eleventh field, and this flag
    // would then read false.
    EXPECT_TRUE(back.multiConfig);
    EXPECT_EQ(back.ins, 2);
}

TEST(AUInfo, ReadingRules) {
    struct Case {
        const char* line;
        bool read;
        std::int32_t ins;
        bool multi;
    };
    const Case cases[] = {
        {"1;2;3;4;5;6;7;c;m;u;1", true, 6, true},
        {"1;2;3;4;5;6;7;c;m;u", false, 0, false},  // ten fields
        {"1;2;3;4;5;-2;7;c;m;u;2", true, -2, false},  // only 1 is true
        {"1;2;3;4;5;x;7;c;m;u;1;extra;more", true, 0, true},  // no number reads 0; extras ignored
    };
    for (const Case& c : cases) {
        AUInfo i;
        i.ins = 0;
        EXPECT_EQ(parseAUCacheLine(c.line, i), c.read) << c.line;
        if (c.read) {
            EXPECT_EQ(i.ins, c.ins) << c.line;
            EXPECT_EQ(i.multiConfig, c.multi) << c.line;
        }
    }
    // A carriage return with a line feed counts as one break, so no empty line appears between a
    // and b.
    const auto lines = auLines("a\r\nb\rc\nd");
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(AUInfo, BlacklistLineAndNames) {
    const AUComponentEntry e{1265922932, 1635083896, 1751212660, 65536, "Kestro Tests"};
    EXPECT_EQ(auBlacklistLine(e), "1265922932;1635083896;1751212660;65536;Kestro Tests");
    AUComponentEntry back;
    ASSERT_TRUE(parseAUBlacklistLine(auBlacklistLine(e), back));
    EXPECT_EQ(back, e);
    EXPECT_FALSE(parseAUBlacklistLine("1;2;3;4", back));

    std::string m, u;
    // The cut is at the first colon; later colons stay in the unit name.
    splitAUName("Kestro: Test Gain: Two", m, u);
    EXPECT_EQ(m, "Kestro");
    EXPECT_EQ(u, "Test Gain: Two");
    splitAUName("NoColon", m, u);
    EXPECT_EQ(m, "NoColon");
    EXPECT_EQ(u, "");
    EXPECT_EQ(auCodeText(0x61756678), "aufx");
    // The two middle bytes, 0x00 and 0x01, are not printable and come out as underscores.
    EXPECT_EQ(auCodeText(0x61000178), "a__x");
    EXPECT_EQ(auCategoryOf(0x61756d78), "AU Mixers");
    EXPECT_EQ(auCategoryOf(0x12345678), "");
}

} // namespace kestro::auinfo_test
