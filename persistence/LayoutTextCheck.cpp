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

bool LayoutTextCheck::isUtf8(std::string_view text, std::size_t& badAt) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The range the second byte must fall in excludes overlong forms,
        // surrogates and values past U+10FFFF at once.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            badAt = i;
            return false;
        }
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) {
            badAt = i;
            return false;
        }
        for (std::size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) {
                badAt = i;
                return false;
            }
        i += length;
    }
    badAt = size;
    return true;
}

bool LayoutTextCheck::declaresSingleByteEncoding(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text.compare(start, 5, "<?xml") != 0)
        return false;
    const std::size_t end = text.find("?>", start);
    const std::string_view declaration = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    const std::size_t key = declaration.find("encoding");
    if (key == std::string_view::npos)
        return false;
    std::size_t at = declaration.find_first_not_of(" \t\r\n", key + 8);
    if (at == std::string_view::npos || declaration[at] != '=')
        return false;
    at = declaration.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string_view::npos || (declaration[at] != '"' && declaration[at] != '\''))
        return false;
    const std::size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string_view::npos)
        return false;
    std::string name(declaration.substr(at + 1, close - at - 1));
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return !name.empty() && name != "UTF-8" && name != "UTF8";
}

const char* LayoutTextCheck::parse(TiXmlDocument& document, const char* text, std::string& why) {
    why.clear();
    if (!text)
        return document.Parse(text, nullptr, TIXML_DEFAULT_ENCODING); // the parser's own error
    const std::string_view view(text);
    TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING;
    std::size_t badAt = 0;
    if (!isUtf8(view, badAt)) {
        const bool byteOrderMark = view.substr(0, 3) == "\xEF\xBB\xBF";
        if (byteOrderMark || !declaresSingleByteEncoding(view)) {
            why = "is not valid UTF-8 (byte " + std::to_string(badAt) + ")";
            return nullptr;
        }
        encoding = TIXML_ENCODING_LEGACY;
    }
    if (elementDepth(view, kMaxElementDepth) > kMaxElementDepth) {
        why = "nests elements deeper than " + std::to_string(kMaxElementDepth) + " levels";
        return nullptr;
    }
    return document.Parse(text, nullptr, encoding);
}

bool LayoutTextCheck::holdsLayout(std::string_view text) {
    // Judged as the layout reader will see it once it is in a file.
    const std::string loaded = asLoaded(text);
    std::string why;
    TiXmlDocument document;
    parse(document, loaded.c_str(), why);
    if (!why.empty() || document.Error())
        return false;
    const TiXmlElement* root = document.FirstChildElement();
    return root && root->ValueStr() == "BoardLayout" && root->FirstChildElement("VorbelGroup");
}

} // namespace kestro
