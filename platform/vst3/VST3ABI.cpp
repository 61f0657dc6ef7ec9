/*
 * Converts text between a plug-in's UTF-16 and UTF-8 by decoding one code point at a time into c
 * and encoding it again, with null input giving empty text in both directions.
 */
#include "platform/vst3/VST3ABI.h"

namespace kestro::vst3 {

std::string toUtf8(const TChar* text, std::size_t max) {
    std::string out;
    if (!text)
        return out;
    // max is tested before text[i], so a full array without a terminating zero is not read past
    // its end; it counts UTF-16 units, not characters.
    for (std::size_t i = 0; i < max && text[i]; ++i) {
        std::uint32_t c = text[i];
        // A surrogate pair is one character; a lone surrogate becomes U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < max && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // For example, 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which is
            // written below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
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
    return out;
}

void toString128(const char* text, String128 out) {
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p && n < 127) {
        std::uint32_t c = *p++;
        int more = 0;
        if (c >= 0xF0) {
            c &= 0x07;
            more = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            more = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            more = 1;
        }
        // The terminating zero is not a continuation byte, so a sequence cut short by the end of
        // the text stops here.
        for (; more > 0 && (*p & 0xC0) == 0x80; --more)
            c = (c << 6) | (*p++ & 0x3F);
        if (c >= 0x10000) {
            // At n = 126 only one unit is left before the terminator, so the pair is dropped whole
            // rather than split.
            if (n + 2 > 127)
                break;
            c -= 0x10000;
            out[n++] = static_cast<TChar>(0xD800 + (c >> 10));
            out[n++] = static_cast<TChar>(0xDC00 + (c & 0x3FF));
        } else {
            out[n++] = static_cast<TChar>(c);
        }
    }
    out[n] = 0;
}

} // namespace kestro::vst3
