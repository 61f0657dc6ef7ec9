#pragma once

#include <cstdint>
#include <string>

namespace kestro::au {

// A four-character code from its four ASCII characters, first character in
// the most significant byte ("aufx" -> 0x61756678).
constexpr std::uint32_t fourCC(const char (&text)[5]) {
    return (std::uint32_t(std::uint8_t(text[0])) << 24) | (std::uint32_t(std::uint8_t(text[1])) << 16) |
           (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

// Parses exactly four characters; false for any other length.
inline bool parseFourCC(const std::string& text, std::uint32_t& out) {
    if (text.size() != 4)
        return false;
    out = 0;
    for (char c : text)
        out = (out << 8) | std::uint8_t(c);
    return true;
}

// The four characters, each non-printable byte as '?'.
inline std::string fourCCText(std::uint32_t code) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(code >> (24 - 8 * i));
        s[i] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    return s;
}

} // namespace kestro::au
