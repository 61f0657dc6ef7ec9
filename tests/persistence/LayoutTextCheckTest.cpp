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
