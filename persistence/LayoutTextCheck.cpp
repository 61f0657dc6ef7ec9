// The depth count follows the way the XML parser tells nodes apart at a
// '<': "<?xml" is a declaration (its attribute values may be quoted),
// "<!--" a comment up to "-->", "<![CDATA[" a text up to "]]>", any other
// "<!" or '<' not followed by a letter, '_' or a byte above 126 an unknown
// node up to the next '>', "</" an end tag, and everything else an element
// whose tag ends at the first '>' outside quotes; a tag whose last
// character before that '>' is '/' is an empty element, which counts as a
// level but closes at once. Where the
// parser would stop with an error the count may go on and come out higher,
// never lower, than the nesting the parser reached.
#include "persistence/LayoutTextCheck.h"

#include <tinyxml.h>

#include <string>

namespace kestro {

namespace {

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix, bool ignoreCase) {
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        char c = text[at + k];
        if (ignoreCase && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[k])
            return false;
    }
    return true;
}

// The position after the first `end` at or after from, or the text's end.
std::size_t skipPast(std::string_view text, std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

bool opensElement(unsigned char next) {
    return (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '_' || next >= 127;
}

// Scans a tag from its '<' to the '>' outside quotes; lastChar receives the
// last character before it that is not blank.
std::size_t skipTag(std::string_view text, std::size_t from, char& lastChar) {
    char quote = 0;
    lastChar = 0;
    for (std::size_t k = from + 1; k < text.size(); ++k) {
        const char c = text[k];
        if (quote) {
            if (c == quote)
                quote = 0;
            lastChar = c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            lastChar = c;
        } else if (c == '>') {
            return k + 1;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            lastChar = c;
        }
    }
    return text.size();
}

} // namespace

std::size_t LayoutTextCheck::elementDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        at = text.find('<', at);
        if (at == std::string_view::npos)
            break;
        char last = 0;
        if (startsWith(text, at, "<?xml", true)) {
            at = skipTag(text, at, last);
        } else if (startsWith(text, at, "<!--", false)) {
            at = skipPast(text, at + 4, "-->");
        } else if (startsWith(text, at, "<![CDATA[", false)) {
            at = skipPast(text, at + 9, "]]>");
        } else if (startsWith(text, at, "</", false)) {
            depth = depth > 0 ? depth - 1 : 0;
            at = skipPast(text, at, ">");
        } else if (at + 1 < text.size() && opensElement(static_cast<unsigned char>(text[at + 1]))) {
            at = skipTag(text, at, last);
            // An empty element is one level below its parent but opens
            // nothing for what follows.
            if (depth + 1 > deepest)
                deepest = depth + 1;
            if (last != '/')
                ++depth;
            if (deepest > limit)
                return deepest;
        } else {
            at = skipPast(text, at + 1, ">");
        }
    }
    return deepest;
}

bool LayoutTextCheck::holdsLayout(std::string_view text) {
    if (elementDepth(text, kMaxElementDepth) > kMaxElementDepth)
        return false;
    // The parser reads up to a NUL, as it does when it loads the file.
    const std::string copy(text);
    TiXmlDocument document;
    document.Parse(copy.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document.Error())
        return false;
    const TiXmlElement* root = document.FirstChildElement();
    return root && root->ValueStr() == "BoardLayout" && root->FirstChildElement("VorbelGroup");
}

} // namespace kestro
