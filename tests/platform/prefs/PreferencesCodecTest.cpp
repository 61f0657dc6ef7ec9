/*
 * Pins down the text form of one stored preference: a key, the first plain equals sign, a type
 * letter (i for 64-bit integers, s for text), a colon and the value. Round trips feed formatLine
 * into parseLine, a table fixes the exact characters written, and a list of bad lines must give no
 * entry. Each test calls static functions only, so no state passes between them.
 */
#include "platform/prefs/PreferencesCodec.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace preferences_codec_test {

using namespace std::string_literals;

// The counter is an int because an unsigned char would wrap from 255 to 0 and never end the loop.
std::string allBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i)
        s += static_cast<char>(i);
    return s;
}

TEST(PreferencesCodec, AnyKeyAndTextRoundTrip) {
    // The eleven texts serve as keys and as values, which makes 121 pairs. The s suffix keeps the
    // text with the nul at ten characters; as a plain literal it would end after "nul".
    const std::string texts[] = {
        "", "plain", "a=b=c", "#comment-like", "line1\nline2\r\n", "back\\slash\\",
        "tab\there", "caf\xc3\xa9 \xe2\x82\xac", "\xff\xfe invalid utf-8", "nul\0inside"s,
        allBytes(),
    };
    for (const auto& key : texts) {
        for (const auto& text : texts) {
            const std::string line = PreferencesCodec::formatLine(key, text);
            EXPECT_EQ(line.find('\n'), std::string::npos);
            const auto entry = PreferencesCodec::parseLine(line);
            ASSERT_TRUE(entry) << line;
            EXPECT_EQ(entry->key, key);
            EXPECT_EQ(std::get<std::string>(entry->value), text);
        }
    }
}

TEST(PreferencesCodec, LinesArePlainAsciiWithKeyEndingAtFirstEquals) {
    struct Case { std::string key; PreferenceValue value; const char* line; };
    // The smallest integer is spelled as a subtraction because 9223372036854775808 alone does not
    // fit a signed 64-bit literal.
    const Case cases[] = {
        {"Plugin.autoProcess", std::int64_t{1}, "Plugin.autoProcess=i:1"},
        {"k", std::int64_t{-9223372036854775807LL - 1}, "k=i:-9223372036854775808"},
        {"a=b", std::string("x=y"), "a\\x3db=s:x\\x3dy"},
        {"#k", std::string("two\nlines\\"), "\\x23k=s:two\\nlines\\\\"},
        {"dir", std::string("/home/\xc3\xa9"), "dir=s:/home/\\xc3\\xa9"},
        {"", std::string(), "=s:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreferencesCodec::formatLine(c.key, c.value), c.line);
        const auto entry = PreferencesCodec::parseLine(c.line);
        ASSERT_TRUE(entry) << c.line;
        EXPECT_EQ(entry->key, c.key);
        EXPECT_EQ(entry->value, c.value);
    }
}

TEST(PreferencesCodec, MalformedLinesAreRefused) {
    // The number with twenty nines exceeds the 64-bit maximum, which has 19 digits, and must be
    // refused, not clamped. A bad escape spoils the line in the key as well as in the value.
    const char* lines[] = {
        "no equals sign", "k=", "k=i", "k=i1", "k=x:1", "k=i:", "k=i:12a", "k=i: 12", "k=i:+",
        "k=i:99999999999999999999", "k=s:bad\\q", "k=s:trailing\\", "k=s:\\x4", "k=s:\\xZZ",
        "bad\\key=s:v",
    };
    for (const char* line : lines)
        EXPECT_FALSE(PreferencesCodec::parseLine(line)) << line;
}

TEST(PreferencesCodec, UnescapeAcceptsUpperCaseHex) {
    EXPECT_EQ(PreferencesCodec::unescape("\\x3D\\xC3\\xa9"), std::optional<std::string>("=\xc3\xa9"));
}

} // namespace preferences_codec_test
} // namespace kestro
