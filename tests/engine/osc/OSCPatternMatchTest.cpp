/*
 * Runs oscPatternMatch, which tests a name against an OSC address pattern, on plain C strings. A
 * table covers wildcards, alternatives, character sets and malformed patterns; the other cases
 * cover a null pattern, bytes above ASCII, patterns with a huge number of possible splits, and the
 * length limit on names. No case shares state with another.
 */
#include "engine/osc/OSCPatternMatch.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace osc_pattern_match_test {

// An unclosed bracket or brace, a trailing backslash and a stray closing bracket each make the
// match fail, so "a]" does not even match itself. A dash between two characters forms a range, but
// first or last in the set it stands for itself.
TEST(OSCPatternMatch, TheAddressPatternRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"Gain", "Gain", true},
        {"Gain", "gain", false},
        {"Gain", "Gain_1", false},
        {"{a,b}c", "ac", true},
        {"{a,b}c", "bc", true},
        {"{a,b}c", "c", false},
        {"{ab,a}c", "ac", true},
        {"{ab,a}c", "abc", true},
        {"{Gain,Offset}", "Offset", true},
        {"{a,b", "a", false},
        {"[abc]", "b", true},
        {"[abc]", "[", false},
        {"[!abc]", "d", true},
        {"[!abc]", "!", true},
        {"[!abc]", "a", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "-x", false},
        {"[a-]", "a", true},
        {"[a-]", "-", true},
        {"[-a]", "-", true},
        {"[ab", "a", false},
        {"[", "", false},
        {"[GO]*", "Gain", true},
        {"[GO]*", "Offset", true},
        {"[GO]*", "Mixer", false},
        {"a\\*", "a*", true},
        {"a\\*", "ab", false},
        {"a\\", "a", false},
        {"*", "", true},
        {"*", "anything", true},
        {"a*", "a", true},
        {"a*b", "aXXb", true},
        {"a*b", "aXXc", false},
        {"*a*", "xxaxx", true},
        {"?", "x", true},
        {"?", "", false},
        {"a?c", "abc", true},
        {"a]", "a]", false},
        {"a}", "a}", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(oscPatternMatch(c.pattern, c.name), c.matches);
    }
}

TEST(OSCPatternMatch, NoPatternMatchesOnlyTheEmptyName) {
    EXPECT_TRUE(oscPatternMatch(nullptr, ""));
    EXPECT_FALSE(oscPatternMatch(nullptr, "a"));
}

TEST(OSCPatternMatch, BytesAboveAsciiCompareAsSignedInRanges) {
    // '\xe9' is negative as a signed byte, so it lies in [\x80-a].
    EXPECT_TRUE(oscPatternMatch("[\x80-a]", "\xe9"));
    // As a signed byte \xe9 is -23, below 'b' at 98.
    EXPECT_FALSE(oscPatternMatch("[b-z]", "\xe9"));
}

// Patterns that make a backtracking matcher take exponential time finish
// here; the answers are checked, not the time.
TEST(OSCPatternMatch, PathologicalPatternsAnswer) {
    std::string pattern;
    for (int i = 0; i < 200; ++i)
        pattern += "*a";
    pattern += "b";
    // No 'b' occurs in the name, so failure is certain only once no split among the 200 stars can
    // work.
    const std::string name(4000, 'a');
    EXPECT_FALSE(oscPatternMatch(pattern.c_str(), name.c_str()));
    // Without the final 'b' the pattern needs at least 200 letters, and 4000 are there.
    EXPECT_TRUE(oscPatternMatch(pattern.substr(0, pattern.size() - 1).c_str(), name.c_str()));

    std::string alternatives;
    for (int i = 0; i < 100; ++i)
        alternatives += "{a,aa,aaa}";
    // A hundred groups take 100 to 300 letters, so 150 fit, but nothing is left to match the 'b'.
    EXPECT_FALSE(oscPatternMatch((alternatives + "b").c_str(), std::string(150, 'a').c_str()));
    EXPECT_TRUE(oscPatternMatch(alternatives.c_str(), std::string(150, 'a').c_str()));
}

TEST(OSCPatternMatch, NamesLongerThanADatagramMatchNothing) {
    const std::string name(kOSCMaxMatchName + 1, 'a');
    EXPECT_FALSE(oscPatternMatch("*", name.c_str()));
    EXPECT_TRUE(oscPatternMatch("*", std::string(kOSCMaxMatchName, 'a').c_str()));
}

} // namespace osc_pattern_match_test
} // namespace kestro
