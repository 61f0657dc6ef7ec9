/*
 * Turns a PropertyList into XML text and back. Writing walks the value recursively and appends to
 * one string. Reading runs a Parser whose methods share one cursor: document reads the root,
 * valueFromTag picks a reader by element name, and dict and array call back into value for their
 * children, one level deeper. A method that fails records a reason with the offset and returns
 * false, which its callers pass straight up.
 */
#include "platform/au/PropertyListXml.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

// Writing follows the usual layout of these files (tab indentation, base64
// lines of 68 characters). Reading is a small recursive descent over the
// subset; it never recurses deeper than kMaxDepth, so hostile nesting ends in
// an error instead of a stack overflow.

namespace kestro::au {

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Quotes are left alone because the writer puts text between tags and not into attributes.
void escapeInto(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
}

// Packs three bytes into 24 bits and emits them as four 6-bit digits, highest first. The bytes 4D
// 61 6E give the digits 19, 22, 5 and 46, which is "TWFu".
std::string base64(const PropertyList::Bytes& bytes) {
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One byte left: its 8 bits fill two digits, the second padded with zero bits. A lone 4D
    // becomes "TQ==".
    if (i + 1 == bytes.size()) {
        const std::uint32_t v = bytes[i] << 16;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes left: 16 bits need three digits, so 4D 61 becomes "TWE=".
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// depth sets the indentation and nothing else; the root starts at 0 and sits level with the plist
// tag.
void writeValue(std::string& out, const PropertyList& v, int depth) {
    const std::string indent(depth, '\t');
    switch (v.kind()) {
    case PropertyList::Kind::Boolean:
        out += indent + (v.asBoolean() ? "<true/>\n" : "<false/>\n");
        break;
    case PropertyList::Kind::Integer:
        out += indent + "<integer>" + std::to_string(v.asInteger()) + "</integer>\n";
        break;
    case PropertyList::Kind::Real: {
        const double r = v.asReal();
        char buf[40];
        // NaN and the infinities get fixed spellings that strtod in the reader accepts. Other
        // values use 17 significant digits, enough to read back the same double: 0.1 is written as
        // 0.10000000000000001. Even the longest such text, about 24 characters, fits the buffer.
        if (std::isnan(r))
            std::snprintf(buf, sizeof buf, "nan");
        else if (std::isinf(r))
            std::snprintf(buf, sizeof buf, r > 0 ? "+infinity" : "-infinity");
        else
            std::snprintf(buf, sizeof buf, "%.17g", r);
        // A property list has a point whatever the process's numeric locale.
        for (char* c = buf; *c; ++c)
            if (*c == ',')
                *c = '.';
        out += indent + "<real>" + buf + "</real>\n";
        break;
    }
    case PropertyList::Kind::String:
        out += indent + "<string>";
        escapeInto(out, v.asString());
        out += "</string>\n";
        break;
    case PropertyList::Kind::Data: {
        out += indent + "<data>\n";
        const std::string text = base64(v.asData());
        // 68 digits hold 51 bytes, so 100 bytes make 136 digits and two full lines. Empty data
        // writes no line between the tags. The reader skips white space, so the added tabs and
        // line breaks do not change the bytes.
        for (std::size_t i = 0; i < text.size(); i += 68)
            out += indent + text.substr(i, 68) + "\n";
        out += indent + "</data>\n";
        break;
    }
    case PropertyList::Kind::Array:
        if (v.size() == 0) {
            out += indent + "<array/>\n";
            break;
        }
        out += indent + "<array>\n";
        for (std::size_t i = 0; i < v.size(); ++i)
            writeValue(out, v.item(i), depth + 1);
        out += indent + "</array>\n";
        break;
    case PropertyList::Kind::Dictionary:
        if (v.size() == 0) {
            out += indent + "<dict/>\n";
            break;
        }
        out += indent + "<dict>\n";
        // Entries come out in key order, so equal dictionaries give the same text. A key and its
        // value are both indented one level below the dict tag.
        for (const auto& [key, value] : v.entries()) {
            out += indent + "\t<key>";
            escapeInto(out, key);
            out += "</key>\n";
            writeValue(out, value, depth + 1);
        }
        out += indent + "</dict>\n";
        break;
    }
}

// Inverse of the kBase64 table; -1 marks a character outside the alphabet, including '=', which
// the decoder handles before it calls this.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A fixed set, so unlike std::isspace the answer does not depend on the locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads one document from front to back. The text is viewed and not copied, so it must outlive the
// parser. pos_ stays at or below the text's size, which startsWith needs because substr throws
// beyond the end.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Accepts a root value with or without the plist wrapper. In both cases the root value counts
    // as depth 1.
    bool document(PropertyList& out) {
        if (!skipMisc())
            return false;
        Tag tag;
        if (!readStartTag(tag))
            return false;
        if (tag.name == "plist") {
            if (tag.selfClosing)
                return fail("empty <plist>");
            if (!skipMisc() || !value(out, 1) || !skipMisc() || !closing("plist"))
                return false;
        } else if (!valueFromTag(tag, out, 1)) {
            return false;
        }
        if (!skipMisc())
            return false;
        // The closing skipMisc has passed trailing space and comments, so what remains here is a
        // second element or stray text.
        if (pos_ != s_.size())
            return fail("text after the end of the document");
        return true;
    }

    const std::string& error() const { return error_; }

private:
    struct Tag {
        std::string name;
        bool selfClosing = false;
    };

    // Keeps the first reason only, since that one is nearest the cause. It returns false so that a
    // caller can report and leave in one statement.
    bool fail(const std::string& why) {
        if (error_.empty())
            error_ = why + " at offset " + std::to_string(pos_);
        return false;
    }

    // Near the end substr gives a shorter piece, which compares unequal, so no length check is
    // needed.
    bool startsWith(std::string_view prefix) const { return s_.substr(pos_, prefix.size()) == prefix; }

    bool skipPast(std::string_view terminator) {
        const auto at = s_.find(terminator, pos_);
        if (at == std::string_view::npos)
            return fail("unterminated markup");
        pos_ = at + terminator.size();
        return true;
    }

    // Whitespace, comments, the declaration and the document type.
    bool skipMisc() {
        // Loops because these pieces may follow one another in any number and order, and returns
        // at the first thing that is none of them.
        for (;;) {
            while (pos_ < s_.size() && isSpace(s_[pos_]))
                ++pos_;
            if (startsWith("<!--")) {
                if (!skipPast("-->"))
                    return false;
            } else if (startsWith("<?")) {
                if (!skipPast("?>"))
                    return false;
            } else if (startsWith("<!DOCTYPE")) {
                if (!skipPast(">"))
                    return false;
            } else {
                return true;
            }
        }
    }

    // Reads the tag up to and including its '>'. Attributes are stepped over and not kept, so the
    // version on plist has no effect.
    bool readStartTag(Tag& tag) {
        if (pos_ >= s_.size() || s_[pos_] != '<')
            return fail("expected an element");
        ++pos_;
        const auto start = pos_;
        while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                                    s_[pos_] == '-' || s_[pos_] == ':'))
            ++pos_;
        // A closing tag also ends up here, because '/' is not a name character.
        if (pos_ == start)
            return fail("expected an element name");
        tag.name = std::string(s_.substr(start, pos_ - start));
        tag.selfClosing = false;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '>') {
                ++pos_;
                return true;
            }
            if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') {
                pos_ += 2;
                tag.selfClosing = true;
                return true;
            }
            // Jumps over a quoted value whole, so that a '>' or "/>" inside it does not end the
            // tag early.
            if (c == '"' || c == '\'') {
                const auto end = s_.find(c, pos_ + 1);
                if (end == std::string_view::npos)
                    return fail("unterminated attribute");
                pos_ = end + 1;
            } else {
                ++pos_;
            }
        }
        return fail("unterminated tag");
    }

    bool closing(std::string_view name) {
        const std::string expected = "</" + std::string(name);
        if (!startsWith(expected))
            return fail("expected </" + std::string(name) + ">");
        pos_ += expected.size();
        while (pos_ < s_.size() && isSpace(s_[pos_]))
            ++pos_;
        // Also catches a longer name: for "dict", the text "</dictx>" passes the prefix test above
        // and stops here at the x.
        if (pos_ >= s_.size() || s_[pos_] != '>')
            return fail("malformed closing tag");
        ++pos_;
        return true;
    }

    // Character data up to the closing tag of name, entities decoded.
    bool text(const Tag& tag, std::string& out) {
        // Clears first because the characters are appended one by one; a self-closing tag thus
        // yields an empty string.
        out.clear();
        if (tag.selfClosing)
            return true;
        // Stops at the first '<', which must open the matching closing tag. A child element or a
        // comment inside text is therefore refused by closing.
        while (pos_ < s_.size() && s_[pos_] != '<') {
            if (s_[pos_] == '&') {
                const auto end = s_.find(';', pos_);
                // Allows at most nine characters between '&' and ';'. The longest reference
                // needed, "&#x10FFFF;", has eight, and a stray '&' is not paired with a distant
                // semicolon.
                if (end == std::string_view::npos || end - pos_ > 10)
                    return fail("malformed entity");
                const auto name = s_.substr(pos_ + 1, end - pos_ - 1);
                if (!entity(name, out))
                    return false;
                pos_ = end + 1;
            } else {
                out += s_[pos_++];
            }
        }
        return closing(tag.name);
    }

    bool entity(std::string_view name, std::string& out) {
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            // Drops "#" or "#x" to leave the digits. "#x41" leaves "41", read in base 16 as 65,
            // the letter A; "#65" gives the same in base 10.
            const std::string digits(name.substr(hex ? 2 : 1));
            char* end = nullptr;
            const unsigned long code = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            // The empty test is needed because strtoul on "" also leaves end at the terminator.
            // Zero is refused, as is a code above the last Unicode code point.
            if (digits.empty() || *end != '\0' || code == 0 || code > 0x10FFFF)
                return fail("malformed character reference");
            appendUtf8(out, static_cast<std::uint32_t>(code));
        } else {
            return fail("unknown entity");
        }
        return true;
    }

    // Picks one to four bytes by the size of the code; the first byte carries the length and the
    // top bits, the others six bits apiece. U+20AC falls in the three-byte range and gives E2 82
    // AC.
    static void appendUtf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    bool value(PropertyList& out, int depth) {
        Tag tag;
        return readStartTag(tag) && valueFromTag(tag, out, depth);
    }

    // Expects the start tag to be consumed already, which lets document look at the root's name
    // before it decides. out is assigned only once the element has been read in full.
    bool valueFromTag(const Tag& tag, PropertyList& out, int depth) {
        // The root has depth 1, so 128 nested levels pass and the next one is refused before it
        // recurses further.
        if (depth > PropertyListXml::kMaxDepth)
            return fail("nesting too deep");
        const std::string& n = tag.name;
        if (n == "dict")
            return dict(tag, out, depth);
        if (n == "array")
            return array(tag, out, depth);
        std::string content;
        if (n == "true" || n == "false") {
            // Going through text lets both the self-closing form and an open and close pair work.
            if (!text(tag, content))
                return false;
            out = PropertyList::boolean(n == "true");
            return true;
        }
        // The remaining kinds hold plain text, so it is read here once, up to and past the closing
        // tag, and converted below.
        if (!text(tag, content))
            return false;
        if (n == "string") {
            out = PropertyList::string(std::move(content));
        } else if (n == "integer") {
            return integer(content, out);
        } else if (n == "real") {
            return real(content, out);
        } else if (n == "data") {
            PropertyList::Bytes bytes;
            if (!decodeBase64(content, bytes))
                return fail("malformed base64 data");
            out = PropertyList::data(std::move(bytes));
        } else {
            return fail("unsupported element <" + n + ">");
        }
        return true;
    }

    bool dict(const Tag& tag, PropertyList& out, int depth) {
        PropertyList result = PropertyList::dictionary();
        if (!tag.selfClosing) {
            for (;;) {
                if (!skipMisc())
                    return false;
                // Either closing tag ends the loop; closing then checks that it is the right one.
                if (startsWith("</"))
                    break;
                Tag keyTag;
                if (!readStartTag(keyTag))
                    return false;
                if (keyTag.name != "key")
                    return fail("expected <key> in <dict>");
                std::string key;
                // Space and comments may stand between a key and its value, but value itself
                // expects to start right at a '<'.
                if (!text(keyTag, key) || !skipMisc())
                    return false;
                PropertyList item;
                if (!value(item, depth + 1))
                    return false;
                // set replaces an existing entry, so when a key occurs twice the later value wins.
                result.set(std::move(key), std::move(item));
            }
            if (!closing("dict"))
                return false;
        }
        out = std::move(result);
        return true;
    }

    // Works as dict does, without the keys; items keep their order in the text.
    bool array(const Tag& tag, PropertyList& out, int depth) {
        PropertyList result = PropertyList::array();
        if (!tag.selfClosing) {
            for (;;) {
                if (!skipMisc())
                    return false;
                if (startsWith("</"))
                    break;
                PropertyList item;
                if (!value(item, depth + 1))
                    return false;
                result.append(std::move(item));
            }
            if (!closing("array"))
                return false;
        }
        out = std::move(result);
        return true;
    }

    // Lets numbers stand on their own line in the element. Text made of nothing but space becomes
    // empty, which the number readers refuse.
    static std::string trimmed(const std::string& text) {
        std::size_t b = 0, e = text.size();
        while (b < e && isSpace(text[b]))
            ++b;
        while (e > b && isSpace(text[e - 1]))
            --e;
        return text.substr(b, e - b);
    }

    bool integer(const std::string& content, PropertyList& out) {
        const std::string t = trimmed(content);
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // reject a good number.
        errno = 0;
        const long long v = std::strtoll(t.c_str(), &end, 10);
        // end must reach the terminator, so "12a" fails. The empty test stands apart because ""
        // would pass that check and read as 0.
        if (t.empty() || *end != '\0' || errno == ERANGE)
            return fail("malformed integer");
        out = PropertyList::integer(v);
        return true;
    }

    bool real(const std::string& content, PropertyList& out) {
        const std::string t = trimmed(content);
        char* end = nullptr;
        // Read in the C locale: under a decimal comma strtod stops at the point.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        // The locale is created once, on first use, and kept. If that failed, plain strtod is used
        // and follows the process locale.
        const double v = cLocale != static_cast<locale_t>(nullptr) ? strtod_l(t.c_str(), &end, cLocale)
                                                                   : std::strtod(t.c_str(), &end);
        if (t.empty() || *end != '\0')
            return fail("malformed real");
        out = PropertyList::real(v);
        return true;
    }

    // Shifts six bits in per digit and takes a byte out once eight are there. For "TQ==", 19 and
    // 16 make 1232 in 12 bits; shifting by 4 gives 77, the byte 4D, with four zero bits left over.
    static bool decodeBase64(const std::string& text, PropertyList::Bytes& out) {
        std::uint32_t acc = 0;
        int bits = 0;
        bool padding = false;
        for (char c : text) {
            if (isSpace(c))
                continue;
            if (c == '=') {
                padding = true;
                continue;
            }
            const int v = base64Value(c);
            // After the first '=' only further '=' and white space may follow.
            if (v < 0 || padding)
                return false;
            acc = (acc << 6) | static_cast<std::uint32_t>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<std::uint8_t>(acc >> bits));
                // Keeps just the bits not yet written, so acc stays small however long the data
                // is.
                acc &= (1u << bits) - 1;
            }
        }
        return true;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::string error_;
};

} // namespace

std::string PropertyListXml::write(const PropertyList& value) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    writeValue(out, value, 0);
    out += "</plist>\n";
    return out;
}

bool PropertyListXml::read(std::string_view text, PropertyList& out, std::string& error) {
    Parser parser(text);
    // Parsed into a local, so that a failure halfway leaves the caller's value as it was.
    PropertyList result;
    if (!parser.document(result)) {
        error = parser.error();
        return false;
    }
    out = std::move(result);
    error.clear();
    return true;
}

} // namespace kestro::au
