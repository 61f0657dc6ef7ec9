#include "persistence/LayoutTextCheck.h"
#include "tests/fixtures/XmlNesting.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

namespace kestro {
namespace layout_text_check_test {

using test::nestedText;
using test::parsedDepth;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

TEST(LayoutTextCheckTest, OnlyABoardLayoutWithATopGroupIsALayout) {
    const struct {
        const char* name;
        std::string text;
        bool layout;
    } cases[] = {
        {"layout", kDeclaration + "<BoardLayout scaleFactor=\"-1\">\n\t<VorbelGroup id=\"a\"/>\n</BoardLayout>\n", true},
        {"comment first", "<!-- saved --><BoardLayout><VorbelGroup/></BoardLayout>", true},
        {"no top group", kDeclaration + "<BoardLayout>\n\t<Automation id=\"Automation\"/>\n</BoardLayout>\n", false},
        {"group deeper down", "<BoardLayout><MediaPool><VorbelGroup/></MediaPool></BoardLayout>", false},
        {"selection", "<VorbelSelection><VorbelGroup/></VorbelSelection>", false},
        {"layout second", "<Other/><BoardLayout><VorbelGroup/></BoardLayout>", false},
        {"unclosed", "<BoardLayout><VorbelGroup/>", false},
        {"not XML", "hello, this is no layout", false},
        {"empty", "", false},
        {"NUL before the end", std::string("<BoardLayout><VorbelGroup/>\0</BoardLayout>", 42), false},
        {"too deep", "<BoardLayout><VorbelGroup>" + nestedText("<g>", "</g>", LayoutTextCheck::kMaxElementDepth - 1) +
                         "</VorbelGroup></BoardLayout>",
         false},
        {"deep but within", "<BoardLayout><VorbelGroup>" + nestedText("<g>", "</g>", LayoutTextCheck::kMaxElementDepth - 2) +
                                "</VorbelGroup></BoardLayout>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LayoutTextCheck::holdsLayout(c.text), c.layout);
    }
}

TEST(LayoutTextCheckTest, UTF8IsCheckedStrictly) {
    const struct {
        const char* name;
        std::string text;
        std::size_t badAt; // the text's size when it is UTF-8
    } cases[] = {
        {"ASCII", "<a b=\"c\"/>", 10},
        {"all lengths", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9\xEF\xBB\xBF", 12},
        {"largest", "x\xF4\x8F\xBF\xBF", 5},
        {"lone 0xFF", "ab\xFF", 2},
        {"continuation first", "\x80", 0},
        {"overlong slash", "a\xC0\xAF", 1},
        {"overlong three", "\xE0\x80\xAF", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"cut at the end", "abc\xE2\x82", 3},
        {"cut before ASCII", "\xE2\x82<", 0},
        {"Latin-1", "caf\xE9", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t badAt = 99;
        EXPECT_EQ(LayoutTextCheck::isUtf8(c.text, badAt), c.badAt == c.text.size());
        EXPECT_EQ(badAt, c.badAt);
    }
}

// The parser takes a text with a byte-order mark, a UTF-8 declaration or
// none as UTF-8 and steps over a sequence by its lead byte: such a text
// must be UTF-8 or it never reaches the parser. Files that declare
// ISO-8859-1, as the writers do, read as before.
TEST(LayoutTextCheckTest, MalformedUTF8IsRefusedUnlessASingleByteEncodingIsDeclared) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        const char* name;
        std::string text;
        const char* why; // empty when parsed
        const char* rootName;
    } cases[] = {
        {"BOM and 0xFF name", bom + "<\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF>", "is not valid UTF-8 (byte 4)", nullptr},
        {"BOM, Latin-1 declared", bom + kDeclaration + "<a n=\"caf\xE9\"/>", "is not valid UTF-8 (byte 56)", nullptr},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"\xE9\"/>", "is not valid UTF-8 (byte 44)",
         nullptr},
        {"no declaration", "<a n=\"\xE9\xFF\"/>", "is not valid UTF-8 (byte 6)", nullptr},
        {"Latin-1 declared", kDeclaration + "<caf\xE9 n=\"\xFF\xE9\"/>", "", "caf\xE9"},
        {"Latin-1 declared, single quotes", "<?xml version='1.0' encoding = 'iso-8859-1'?><\xFF/>", "", "\xFF"},
        {"UTF-8 text", bom + "<caf\xC3\xA9/>", "", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiXmlDocument document;
        std::string why = "old";
        const char* stop = LayoutTextCheck::parse(document, c.text.c_str(), why);
        EXPECT_EQ(why, c.why);
        if (c.rootName) {
            EXPECT_FALSE(document.Error()) << document.ErrorDesc();
            ASSERT_NE(document.RootElement(), nullptr);
            EXPECT_EQ(document.RootElement()->ValueStr(), c.rootName);
        } else {
            EXPECT_EQ(stop, nullptr);
            EXPECT_EQ(document.RootElement(), nullptr);
        }
    }
    EXPECT_FALSE(LayoutTextCheck::holdsLayout(bom + "<BoardLayout><VorbelGroup/><\xFF/></BoardLayout>"));
    EXPECT_TRUE(LayoutTextCheck::holdsLayout(kDeclaration + "<BoardLayout><VorbelGroup n=\"\xE9\"/></BoardLayout>"));
}

// The count decides whether the parser may run, so it must never come out
// below the nesting the parser builds, whatever hides tags from it.
TEST(LayoutTextCheckTest, DepthIsNeverBelowWhatTheParserBuilds) {
    const struct {
        const char* name;
        std::string text;
        std::size_t depth;
    } cases[] = {
        {"plain", "<a><b><c/></b><d></d></a>", 3},
        {"empty elements", "<a/><b/><c><d/></c>", 2},
        {"quoted end tag", "<a x=\"</a>\"><b y='/>'><c/></b></a>", 3},
        {"comment", "<a><!-- <b><c><d> --><e/></a>", 2},
        {"cdata", "<a><![CDATA[<b><c>]]></a>", 1},
        {"declaration with quotes", "<a><b><?xml version=\"</b></a>\"?><c><d/></c></b></a>", 4},
        {"unknown node", "<a><!DOCTYPE x><b/></a>", 2},
        {"no element", "< a><1b></1b>", 0},
        {"unquoted value", "<a x=1><b x=2/></a>", 2},
        {"blanks", "<a\n\tx = \"1\" ><b\n/></a >", 2},
        // A declaration quotes only its own three values: the rest runs to
        // a blank or '>', quotes or not.
        {"declaration with other words", "<?xml version=\"1.0gOut=\"0\" numDiscOut=\"0\"/>\n<a><b/></a>", 2},
        {"declaration, quote in a word", "<?xml x=\"a>\"<a><b><c/></b></a>", 3},
        // Read as UTF-8, a lead byte takes the '<' or quote behind it along.
        {"UTF-8 hides a quote", "<?xml version=\"1.0\"?><r><a x=\"\xE0\"> <b y=\" z=\"w\"><c><d/></c></a></r>", 4},
        {"UTF-8 by byte-order mark", "\xEF\xBB\xBF<r><a x=\"\xC3\"> <b y=\" z=\"w\"><c><d/></c></a></r>", 4},
        {"UTF-8 hides a tag", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xE0<a><b/></r>", 3},
        {"Latin-1 keeps them", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a x=\"\xE0\"><b/></a></r>", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string padded = c.text;
        padded.append(4, '\0');
        TiXmlDocument document;
        document.Parse(padded.c_str());
        const std::size_t counted = LayoutTextCheck::elementDepth(c.text, 100);
        EXPECT_EQ(counted, c.depth);
        EXPECT_GE(counted, parsedDepth(&document));
    }
}

// The reader loads the text from a file, which turns line ends into LF
// first; that can move where a UTF-8 sequence ends.
TEST(LayoutTextCheckTest, TheTextIsJudgedAsTheFileReaderSeesIt) {
    EXPECT_EQ(LayoutTextCheck::asLoaded(std::string("a\r\nb\rc\n\0d", 10)), "a\nb\nc\n");
    std::string deep;
    for (std::size_t k = 0; k < LayoutTextCheck::kMaxElementDepth; ++k)
        deep += "\xE0\r\n\xE0x<g>";
    // Handed over as it is, each lead byte hides the next tag; from the
    // file none does.
    const std::string text = "\xEF\xBB\xBF<BoardLayout><VorbelGroup>" + deep + "</VorbelGroup></BoardLayout>";
    EXPECT_LE(LayoutTextCheck::elementDepth(text, 1000), 3u);
    EXPECT_GT(LayoutTextCheck::elementDepth(LayoutTextCheck::asLoaded(text), 1000), LayoutTextCheck::kMaxElementDepth);
    EXPECT_FALSE(LayoutTextCheck::holdsLayout(text));
}

TEST(LayoutTextCheckTest, CountingStopsPastTheLimit) {
    const std::string deep = nestedText("<a>", "</a>", 100000);
    EXPECT_EQ(LayoutTextCheck::elementDepth(deep, 10), 11u);
    EXPECT_FALSE(LayoutTextCheck::holdsLayout("<BoardLayout><VorbelGroup>" + deep + "</VorbelGroup></BoardLayout>"));
}

} // namespace layout_text_check_test
} // namespace kestro
