/*
 * Turns one key and value into a line of ASCII text and back. formatLine escapes the key and any
 * text value before joining them with a type mark; parseLine splits at the first '=' and unescapes
 * the parts afterwards, which works because escape never lets a raw '=' through. All functions are
 * stateless, and parsing reports bad input with an empty optional.
 */
#include "platform/prefs/PreferencesCodec.h"

#include <charconv>

namespace kestro {

namespace {

constexpr char kHex[] = "0123456789abcdef";

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string PreferencesCodec::escape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        // Plain char may be signed; a byte such as 0xe9 would then be negative and give a wrong
        // index into kHex.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7f || c == '=' || c == '#') {
                out += "\\x";
                // High nibble first: byte 0xe9 gives 14 and 9, so it is written as \xe9.
                out += kHex[c >> 4];
                out += kHex[c & 0x0f];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

std::optional<std::string> PreferencesCodec::unescape(std::string_view escaped) {
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the letter after the backslash; a backslash at the very end has none and is
        // refused.
        if (++i == escaped.size())
            return std::nullopt;
        switch (escaped[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // i stands on the 'x' and both digits must follow. For a text of \x4 the size is 3 and
            // i is 1, so 3 >= 3 refuses it.
            if (i + 2 >= escaped.size())
                return std::nullopt;
            const int high = hexValue(escaped[i + 1]);
            const int low = hexValue(escaped[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::string PreferencesCodec::formatLine(const std::string& key, const PreferenceValue& value) {
    std::string line = escape(key);
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        line += "=i:";
        line += std::to_string(*number);
    } else {
        line += "=s:";
        line += escape(std::get<std::string>(value));
    }
    return line;
}

std::optional<PreferencesCodec::Entry> PreferencesCodec::parseLine(std::string_view line) {
    const std::size_t equals = line.find('=');
    // Type, ':' and body follow the '='. In "a=i:5" equals is 1, the type is at 2, the colon at 3
    // and the body starts at 4. An empty body passes here, since an empty text is valid.
    if (equals == std::string_view::npos || line.size() < equals + 3 || line[equals + 2] != ':')
        return std::nullopt;
    auto key = unescape(line.substr(0, equals));
    if (!key)
        return std::nullopt;
    const char type = line[equals + 1];
    const std::string_view body = line.substr(equals + 3);
    if (type == 'i') {
        std::int64_t number = 0;
        const char* end = body.data() + body.size();
        const auto [stop, error] = std::from_chars(body.data(), end, number);
        // from_chars stops at the first character that does not fit, so "12x" is caught by stop !=
        // end; a number beyond 64 bits is caught by error.
        if (body.empty() || error != std::errc() || stop != end)
            return std::nullopt;
        return Entry{std::move(*key), number};
    }
    if (type == 's') {
        auto text = unescape(body);
        if (!text)
            return std::nullopt;
        return Entry{std::move(*key), std::move(*text)};
    }
    return std::nullopt;
}

} // namespace kestro
