// The depth count follows the way the XML parser tells nodes apart at a
// '<': "<?xml" is a declaration, "<!--" a comment up to "-->", "<![CDATA["
// a text up to "]]>", any other "<!" or '<' not followed by a letter, '_'
// or a byte above 126 an unknown node up to the next '>', "</" an end tag,
// and everything else an element whose tag ends at the first '>' outside
// quotes; a tag whose last character before that '>' is '/' is an empty
// element, which counts as a level but closes at once.
//
// Two habits of the parser move those boundaries and are followed here. A
// declaration quotes only its "version", "encoding" and "standalone"
// values; anything else in it runs to the next blank or '>'. And once the
// text is taken as UTF-8 (a byte-order mark, or the first declaration at
// the top), element text and quoted values are read a whole sequence at a
// time, so a lead byte hides the '<' or quote right behind it. Which way
// the first declaration decides is not worked out: the text is counted
// both ways and the larger count holds.
//
// Where the parser would stop with an error the count may go on and come
// out higher, never lower, than the nesting the parser reached.
#include "persistence/LayoutTextCheck.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace kestro {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix, bool ignoreCase) {
    if (at > text.size() || text.size() - at < prefix.size())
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
    return found == kNone ? text.size() : found + end.size();
}

// The parser's own character classes (the C library's, bytes above 126
// count as letters).
bool isBlank(unsigned char c) { return std::isspace(c) != 0 || c == '\n' || c == '\r'; }
bool isNameStart(unsigned char c) { return c >= 127 || std::isalpha(c) != 0 || c == '_'; }
bool isNameChar(unsigned char c) {
    return c >= 127 || std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.' || c == ':';
}

// Bytes the parser takes at once for a lead byte in UTF-8 text.
std::size_t sequenceLength(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

class DepthScanner {
public:
    // utf8AfterDeclaration: how the first top-level declaration sets the
    // reading of the rest.
    DepthScanner(std::string_view text, std::size_t limit, bool utf8AfterDeclaration)
        : text_(text), limit_(limit), utf8AfterDeclaration_(utf8AfterDeclaration) {}

    std::size_t run() {
        if (startsWith(text_, 0, "\xEF\xBB\xBF", false)) {
            utf8_ = true;
            decided_ = true;
        }
        std::size_t at = 0;
        while (at < text_.size()) {
            at = find(at, '<');
            if (at == kNone)
                break;
            if (startsWith(text_, at, "<?xml", true)) {
                const bool top = depth_ == 0;
                at = skipDeclaration(at);
                if (top && !decided_) {
                    utf8_ = utf8AfterDeclaration_;
                    decided_ = true;
                }
                if (at == kNone)
                    break;  // the parser stops here
            } else if (startsWith(text_, at, "<!--", false)) {
                at = skipPast(text_, at + 4, "-->");
            } else if (startsWith(text_, at, "<![CDATA[", false)) {
                at = skipPast(text_, at + 9, "]]>");
            } else if (startsWith(text_, at, "</", false)) {
                depth_ = depth_ > 0 ? depth_ - 1 : 0;
                at = skipPast(text_, at, ">");
            } else if (at + 1 < text_.size() && isNameStart(static_cast<unsigned char>(text_[at + 1]))) {
                char last = 0;
                at = skipTag(at, last);
                // An empty element is one level below its parent but opens
                // nothing for what follows.
                deepest_ = std::max(deepest_, depth_ + 1);
                if (last != '/')
                    ++depth_;
                if (deepest_ > limit_)
                    return deepest_;
            } else {
                at = skipPast(text_, at + 1, ">");
            }
        }
        return deepest_;
    }

private:
    // The first `wanted` at or after from where the parser reads text: at
    // the start of a character.
    std::size_t find(std::size_t from, char wanted) const {
        if (!utf8_)
            return text_.find(wanted, from);
        for (std::size_t k = from; k < text_.size(); k += sequenceLength(static_cast<unsigned char>(text_[k])))
            if (text_[k] == wanted)
                return k;
        return kNone;
    }

    std::size_t skipBlanks(std::size_t at) const {
        while (at < text_.size()) {
            if (utf8_ && (startsWith(text_, at, "\xEF\xBB\xBF", false) || startsWith(text_, at, "\xEF\xBF\xBE", false) ||
                          startsWith(text_, at, "\xEF\xBF\xBF", false))) {
                at += 3;
            } else if (isBlank(static_cast<unsigned char>(text_[at]))) {
                ++at;
            } else {
                break;
            }
        }
        return at;
    }

    // A tag from its '<' to the '>' outside quotes; lastChar receives the
    // last character before it that is not blank.
    std::size_t skipTag(std::size_t from, char& lastChar) const {
        lastChar = 0;
        for (std::size_t k = from + 1; k < text_.size(); ++k) {
            const char c = text_[k];
            if (c == '"' || c == '\'') {
                const std::size_t close = find(k + 1, c);
                if (close == kNone)
                    return text_.size();
                k = close;
                lastChar = c;
            } else if (c == '>') {
                return k + 1;
            } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                lastChar = c;
            }
        }
        return text_.size();
    }

    // One "name = value" of a declaration; the position after it, or kNone
    // where the parser fails.
    std::size_t skipAttribute(std::size_t at) const {
        const std::size_t n = text_.size();
        if (at >= n || !isNameStart(static_cast<unsigned char>(text_[at])))
            return kNone;
        while (at < n && isNameChar(static_cast<unsigned char>(text_[at])))
            ++at;
        at = skipBlanks(at);
        if (at >= n || text_[at] != '=')
            return kNone;
        at = skipBlanks(at + 1);
        if (at >= n)
            return kNone;
        const char quote = text_[at];
        if (quote == '"' || quote == '\'') {
            const std::size_t close = find(at + 1, quote);
            return close == kNone || close + 1 >= n ? kNone : close + 1;
        }
        for (; at < n && !isBlank(static_cast<unsigned char>(text_[at])) && text_[at] != '/' && text_[at] != '>'; ++at)
            if (text_[at] == '"' || text_[at] == '\'')
                return kNone;
        return at;
    }

    // A declaration from its '<'; the position after its '>', or kNone
    // where the parser fails.
    std::size_t skipDeclaration(std::size_t from) const {
        std::size_t at = from + 5;
        while (at < text_.size()) {
            if (text_[at] == '>')
                return at + 1;
            at = skipBlanks(at);
            if (at >= text_.size())
                break;
            if (startsWith(text_, at, "version", true) || startsWith(text_, at, "encoding", true) ||
                startsWith(text_, at, "standalone", true)) {
                at = skipAttribute(at);
                if (at == kNone)
                    return kNone;
            } else {
                while (at < text_.size() && text_[at] != '>' && !isBlank(static_cast<unsigned char>(text_[at])))
                    ++at;
            }
        }
        return kNone;
    }

    std::string_view text_;
    std::size_t limit_;
    bool utf8AfterDeclaration_;
    bool utf8_ = false;
    bool decided_ = false;
    std::size_t depth_ = 0;
    std::size_t deepest_ = 0;
};

} // namespace

std::size_t LayoutTextCheck::elementDepth(std::string_view text, std::size_t limit) {
    const std::size_t legacy = DepthScanner(text, limit, false).run();
    if (legacy > limit)
        return legacy;
    return std::max(legacy, DepthScanner(text, limit, true).run());
}

std::string LayoutTextCheck::asLoaded(std::string_view text) {
    std::string loaded;
    loaded.reserve(text.size());
    for (std::size_t k = 0; k < text.size() && text[k] != '\0'; ++k) {
        if (text[k] == '\r') {
            loaded += '\n';
            if (k + 1 < text.size() && text[k + 1] == '\n')
                ++k;
        } else {
            loaded += text[k];
        }
    }
    return loaded;
}

bool LayoutTextCheck::holdsLayout(std::string_view text) {
    // Judged as the layout reader will see it once it is in a file.
    std::string loaded = asLoaded(text);
    if (elementDepth(loaded, kMaxElementDepth) > kMaxElementDepth)
        return false;
    // A multi-byte sequence cut off at the end makes the parser step past
    // the terminating NUL; the padding keeps that inside the buffer.
    loaded.append(4, '\0');
    TiXmlDocument document;
    document.Parse(loaded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document.Error())
        return false;
    const TiXmlElement* root = document.FirstChildElement();
    return root && root->ValueStr() == "BoardLayout" && root->FirstChildElement("VorbelGroup");
}

} // namespace kestro
