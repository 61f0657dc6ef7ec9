#include "persistence/SerializerBase.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kestro {
namespace serializer_base_test {

std::string repeated(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

TEST(SerializerBase, EscapesOnlyTheFourMarkupCharactersAndCarriageReturns) {
    std::string out = "x";
    SerializerBase::escape(out, "a<b>c&d\"e'f\tg\nh\ri");
    EXPECT_EQ(out, "xa&lt;b&gt;c&amp;d&quot;e'f\tg\nh&#13;i");
    std::ostringstream stream;
    SerializerBase::writeEscaped(stream, "<&>");
    EXPECT_EQ(stream.str(), "&lt;&amp;&gt;");
}

TEST(SerializerBase, ConvertsToLatin1WhereItCanAndLeavesTheRest) {
    struct Case {
        std::string in;
        std::string latin1;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9 \xc3\xbf", "caf\xe9 \xff"},
        {"euro \xe2\x82\xac", "euro \xe2\x82\xac"},  // no equivalent: unchanged
        {"bad \xc3", "bad \xc3"},                    // not UTF-8: unchanged
        // Latin-1 bytes that would read as UTF-8 ("\xc3\xa9"): unchanged;
        // with a byte that is no UTF-8 beside them they stay Latin-1.
        {"\xc3\x83\xc2\xa9", "\xc3\x83\xc2\xa9"},
        {"\xc3\x83\xc2\xa9 \xc3\xa9", "\xc3\xa9 \xe9"},
        {std::string(2047, 'a'), std::string(2047, 'a')},
        {std::string(2048, 'a'), std::string(2048, 'a')},
    };
    for (const Case& c : cases) {
        std::string out;
        SerializerBase::toLatin1(out, c.in);
        EXPECT_EQ(out, c.latin1) << c.in.substr(0, 20);
    }
}

// What the writer converted comes back converted; what it had to leave in
// UTF-8 comes back unchanged instead of being garbled.
TEST(SerializerBase, EveryTextSurvivesAWriteAndARead) {
    const std::string texts[] = {"plain",
                                 "caf\xc3\xa9",
                                 "\xc3\x84rger \xc3\xb6",
                                 "euro \xe2\x82\xac \xc3\xa9",
                                 "\xe6\x97\xa5\xe6\x9c\xac",
                                 "\xc3\x83\xc2\xa9",
                                 "x \xc3\x82\xc2\xbb y",
                                 "\xc3\x83\xc2\xa9 \xc3\xa9",
                                 repeated("\xc3\xa9", 1500),
                                 repeated("\xc3\xa9", 2100)};
    for (const std::string& text : texts) {
        std::string written;
        std::string read;
        SerializerBase::toLatin1(written, text);
        SerializerBase::fromLatin1(read, written);
        EXPECT_EQ(read, text) << text.substr(0, 20);
    }
    std::string read;
    SerializerBase::fromLatin1(read, "caf\xe9");
    EXPECT_EQ(read, "caf\xc3\xa9");
    std::string longText(1200, '\xe9');
    SerializerBase::fromLatin1(read, longText);
    EXPECT_EQ(read.size(), 2400u);
}

} // namespace serializer_base_test
} // namespace kestro
