/*
 * Checks the ordering of texts and of factory list records, and that a set built on it drops
 * duplicates. Records compare as if identifier and path were joined into one text, so the point
 * where one ends and the other begins has no influence. The comparisons are tried in both
 * directions, since two items count as equal when neither comes before the other.
 */
#include "engine/factory/VorbelInfo.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestro {
namespace vorbel_info_test {

TEST(LessString, OrdersTextsByUnsignedBytesThenLength) {
    struct Case {
        std::string a, b;
        bool aFirst, bFirst;
    };
    // As a signed char, \xE9 would be negative and sort before "a". The explicit length 3 keeps
    // the bytes after the embedded zero; without it both texts would be just "a" and compare
    // equal.
    const Case cases[] = {
        {"a", "b", true, false},
        {"abc", "abd", true, false},
        {"ab", "abc", true, false}, // a prefix comes first
        {"", "a", true, false},
        {"same", "same", false, false},
        {"", "", false, false},
        {"Z", "a", true, false},         // upper case before lower case
        {"a", "\xE9", true, false},      // bytes above 127 sort after ASCII
        {std::string("a\0b", 3), std::string("a\0c", 3), true, false}, // embedded zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lessString(c.a, c.b), c.aFirst) << c.a << " < " << c.b;
        EXPECT_EQ(lessString(c.b, c.a), c.bFirst) << c.b << " < " << c.a;
    }
}

// The path comes second here, unlike in the constructor, because identifier and path alone decide
// the order and the rest can usually be left out.
VorbelInfo rec(std::string typeId, std::string path, std::string name = "n",
               std::string alt = "", bool group = false) {
    return VorbelInfo(std::move(typeId), std::move(name), std::move(path), std::move(alt), group);
}

TEST(VorbelInfo, ConstructorKeepsFieldsInOrder) {
    const VorbelInfo info("com.kestro.DelayLine", "Delay Line", "Building Blocks\tDelay Line",
                          "alt", true);
    EXPECT_EQ(info.typeId, "com.kestro.DelayLine");
    EXPECT_EQ(info.displayName, "Delay Line");
    EXPECT_EQ(info.path, "Building Blocks\tDelay Line");
    EXPECT_EQ(info.altName, "alt");
    EXPECT_TRUE(info.isGroup);
}

TEST(VorbelInfoOrder, ComparesTypeIdFollowedByPath) {
    struct Case {
        VorbelInfo a, b;
        bool aFirst, bFirst;
        const char* why;
    };
    // "xy" with "z" and "x" with "yz" both join to "xyz", so neither is first. "a" with "bd" joins
    // to "abd", which comes after "abc" from "ab" with "c", although "a" alone would sort before
    // "ab".
    const Case cases[] = {
        {rec("x", "A\tp"), rec("x", "B\tp"), true, false, "same identifier: the path decides"},
        {rec("x", "z"), rec("y", "a"), true, false, "the identifier decides first"},
        {rec("x", "p", "one", "", false), rec("x", "p", "two", "alt", true), false, false,
         "display name, alternate name and group flag take no part"},
        {rec("xy", "z"), rec("x", "yz"), false, false, "same concatenation, split differently"},
        {rec("ab", ""), rec("a", "bc"), true, false, "a prefix concatenation comes first"},
        {rec("a", "bd"), rec("ab", "c"), false, true, "differs after both split points"},
        {rec("ab\xC3", ""), rec("ab", "c"), false, true, "bytes compare as unsigned"},
        {rec("", ""), rec("", ""), false, false, "two empty records"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lessString(c.a, c.b), c.aFirst) << c.why;
        EXPECT_EQ(lessString(c.b, c.a), c.bFirst) << c.why << " (swapped)";
    }
}

TEST(VorbelInfoOrder, SetsCollapseEqualKeysAndKeepTheFirst) {
    std::set<VorbelInfo, VorbelInfoLess> set;
    set.insert(rec("com.kestro.Gate", "Building Blocks\tGate", "Gate"));
    set.insert(rec("com.kestro.Gate", "Building Blocks\tGate", "Other name", "alt", true));
    set.insert(rec("com.kestro.Gat", "eBuilding Blocks\tGate"));
    set.insert(rec("com.kestro.Gate", "Routing\tGate"));
    // The second record repeats the first one's key and the third joins to the same text, so both
    // are rejected and the first record's name stays. Only the Routing path adds a second element.
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set.begin()->displayName, "Gate");
    EXPECT_EQ(std::next(set.begin())->path, "Routing\tGate");
}

} // namespace vorbel_info_test
} // namespace kestro
