/*
 * Converts between map entries and their saved text, in which a semicolon ends each field. Writing
 * uses a point as the decimal mark whatever the locale. Reading whole numbers does not fail: bad
 * text gives 0 and large values wrap, whereas readNumber tells its caller when a piece is no
 * number.
 */
#include "modules/values/MapText.h"

#include "engine/util/StringUtils.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kestro::map_text {

namespace {

// Skips leading space, takes one sign and stops at the first character that is no digit; no digits
// give 0. Overflow wraps modulo 2^64, and a minus is applied as two's complement, so "-1" becomes
// 2^64 - 1.
std::uint64_t readWrapped(const std::string& piece) {
    std::size_t i = 0;
    while (i < piece.size() && std::isspace(static_cast<unsigned char>(piece[i])))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-'))
        negative = piece[i++] == '-';
    std::uint64_t v = 0;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i)
        v = v * 10u + static_cast<std::uint64_t>(piece[i] - '0');
    return negative ? ~v + 1u : v;
}

void appendDotted(std::string& text, const char* number) {
    // printf follows the locale's decimal mark, so "0,5" is stored as "0.5;".
    for (const char* c = number; *c; ++c)
        text += *c == ',' ? '.' : *c;
    text += ';';
}

} // namespace

std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out;
    splitText(text, ";", out);
    return out;
}

// Keeps the low 32 bits: "-1" reads back as -1, and "4294967297" as 1.
std::int32_t readIndex(const std::string& piece) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(readWrapped(piece)));
}

// Keeps the low 8 bits, so "300" gives 44.
std::uint8_t readByte(const std::string& piece) { return static_cast<std::uint8_t>(readWrapped(piece)); }

// printf writes an infinity or a NaN as a word that KStringToDouble does
// not read; without these a stored value of that kind would vanish from the
// store at the next load.
bool readNumber(const std::string& piece, double& value) {
    if (KStringToDouble(piece.c_str(), value))
        return true;
    const bool negative = !piece.empty() && piece[0] == '-';
    const std::string word = piece.substr(negative ? 1 : 0);
    if (word == "inf")
        value = std::numeric_limits<double>::infinity();
    else if (word == "nan")
        value = std::numeric_limits<double>::quiet_NaN();
    else
        return false;
    // Restores the sign for both words, as a NaN carries one too.
    value = std::copysign(value, negative ? -1.0 : 1.0);
    return true;
}

void appendValue(std::string& text, double value) {
    std::string number;
    KDoubleToSavedString(number, value);
    appendDotted(text, number.c_str());
}

void appendCents(std::string& text, float cents) {
    char number[48];
    // %g keeps six significant digits: 12.345678 is saved as 12.3457.
    std::snprintf(number, sizeof number, "%g", static_cast<double>(cents));
    appendDotted(text, number);
}

void appendInteger(std::string& text, long long value) {
    text += std::to_string(value);
    text += ';';
}

} // namespace kestro::map_text
