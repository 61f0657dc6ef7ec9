#include "persistence/SerializerBase.h"

#include <algorithm>
#include <cstdint>

namespace kestro {

namespace {

// Decodes one UTF-8 sequence at text[i]; false for a malformed, overlong or
// surrogate sequence.
bool decodeUTF8(const std::string& text, std::size_t& i, std::uint32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b0 = byte(i);
    std::size_t extra = 0;
    if (b0 < 0x80) {
        cp = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        cp = b0 & 0x1F;
        extra = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        cp = b0 & 0x0F;
        extra = 2;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        cp = b0 & 0x07;
        extra = 3;
    } else {
        return false;
    }
    if (i + extra >= text.size() && extra > 0)
        return false;
    for (std::size_t k = 1; k <= extra; ++k) {
        const std::uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += extra + 1;
    return true;
}

// True when text is valid UTF-8 and holds at least one multi-byte sequence.
bool isUTF8BeyondASCII(const std::string& text) {
    bool beyond = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t cp = 0;
        if (!decodeUTF8(text, i, cp))
            return false;
        beyond = beyond || cp >= 0x80;
    }
    return beyond;
}

} // namespace

SerializerBase::~SerializerBase() = default;

void SerializerBase::writeEscaped(std::ostream& out, const std::string& text) {
    std::string escaped;
    escape(escaped, text);
    out << escaped;
}

void SerializerBase::writeElementText(std::ostream& out, const std::string& text) {
    // The parser's test of blank text, in the C locale.
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (!text.empty() && std::all_of(text.begin(), text.end(), blank) && text.find('\r') == std::string::npos) {
        out << "<![CDATA[" << text << "]]>";
        return;
    }
    writeEscaped(out, text);
}

void SerializerBase::escape(std::string& output, const std::string& input) {
    output.reserve(output.size() + input.size() + input.size() / 20);
    for (const char c : input) {
        switch (c) {
        case '"':
            output += "&quot;";
            break;
        case '&':
            output += "&amp;";
            break;
        case '<':
            output += "&lt;";
            break;
        case '>':
            output += "&gt;";
            break;
        case '\r':
            // The parser turns raw carriage returns into line feeds; as a
            // character reference it comes back as it was.
            output += "&#13;";
            break;
        default:
            output += c;
        }
    }
}

void SerializerBase::toLatin1(std::string& output, const std::string& input) {
    std::string converted;
    converted.reserve(input.size());
    std::size_t i = 0;
    while (i < input.size()) {
        std::uint32_t cp = 0;
        if (!decodeUTF8(input, i, cp) || cp > 0xFF || converted.size() >= kMaxConvertedLength) {
            output = input;
            return;
        }
        converted += static_cast<char>(cp);
    }
    // Bytes such as those of "\xc3\x83\xc2\xa9" would read back as UTF-8
    // (here one letter instead of two): the text is kept in UTF-8, which the
    // reader takes unchanged.
    if (isUTF8BeyondASCII(converted)) {
        output = input;
        return;
    }
    output = std::move(converted);
}

void SerializerBase::fromLatin1(std::string& output, const std::string& input) {
    // Texts the writer could not convert were written in UTF-8; ISO-8859-1
    // text is practically never valid UTF-8 beyond ASCII.
    if (isUTF8BeyondASCII(input)) {
        output = input;
        return;
    }
    std::string converted;
    converted.reserve(input.size() * 2);
    for (const char c : input) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            converted += c;
        } else {
            converted += static_cast<char>(0xC0 | (b >> 6));
            converted += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    output = std::move(converted);
}

} // namespace kestro
