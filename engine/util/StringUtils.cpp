#include "engine/util/StringUtils.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <limits>
#include <system_error>

namespace kestro {

namespace {

constexpr char kWhiteSpace[] = " \t\n\v\f\r";
// Stored for a magnitude that overflows; readers of saved files expect it.
constexpr double kOverflowMagnitude = 4294967295.0;

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isBlankOrControl(unsigned char c) { return c <= 0x20 || c == 0x7f; }

// Scales magnitude by 10^exponent one factor at a time, as the format has
// always done; the tenths are taken in extended precision. Stops as soon as
// the value leaves the double range.
double applyExponent(double magnitude, bool negative, std::int32_t exponent, bool exponentOverflow) {
    if (magnitude == 0.0)
        return magnitude; // exact, whatever the exponent
    if (exponentOverflow) {
        errno = ERANGE;
        return negative ? 0.0 : kOverflowMagnitude;
    }
    for (std::int32_t i = 0; i < exponent; ++i) {
        if (negative) {
            if (std::isinf(magnitude))
                break; // stays infinite; no need to loop on
            magnitude = static_cast<double>(magnitude * 0.1L);
            if (magnitude < DBL_MIN) {
                errno = ERANGE;
                return 0.0;
            }
        } else {
            magnitude *= 10.0;
            if (magnitude > DBL_MAX) {
                errno = ERANGE;
                return kOverflowMagnitude;
            }
        }
    }
    return magnitude;
}

template <bool KeepEmptyTail>
void split(const std::string& text, const std::string& separator, std::vector<std::string>& items) {
    std::size_t found = separator.empty() ? std::string::npos : text.find(separator);
    if (found == std::string::npos) {
        items.push_back(text);
        return;
    }
    std::size_t start = 0;
    while (found != std::string::npos) {
        items.push_back(text.substr(start, found - start));
        start = found + separator.size();
        found = text.find(separator, start);
    }
    if (KeepEmptyTail || start < text.size())
        items.push_back(text.substr(start));
}

} // namespace

bool KStringToDouble(const char* text, double& value) {
    if (!text || !*text)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p && isBlankOrControl(*p))
        ++p;

    // The digits are gathered into a plain "[-]digits.digitsE[-]exp" text and
    // converted once, correctly rounded: adding digit by digit gives values
    // such as 0.75000000000000011 for "0.75", which would change saved values.
    std::string plain;
    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        plain += '-';
        ++p;
    } else if (*p == '+') {
        ++p;
    }

    double magnitude = 0.0;
    bool anyDigit = false;
    while (isDigit(*p)) {
        magnitude = magnitude * 10.0 + (*p - '0');
        plain += static_cast<char>(*p++);
        anyDigit = true;
    }
    if (*p == '.' || *p == ',') {
        ++p;
        plain += '.';
        double scale = 0.1;
        while (isDigit(*p)) {
            magnitude += (*p - '0') * scale;
            plain += static_cast<char>(*p++);
            scale = static_cast<double>(scale * 0.1L);
            anyDigit = true;
        }
    }
    if (!anyDigit) {
        value = 0.0;
        return false;
    }

    bool exact = true;
    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        const unsigned char* q = p + 1;
        bool negative = false;
        if (*q == '-') {
            negative = true;
            ++q;
        } else if (*q == '+') {
            ++q;
        }
        // Without a digit the letter does not belong to the number.
        if (isDigit(*q)) {
            std::int32_t exponent = 0;
            bool overflow = false;
            for (; isDigit(*q); ++q) {
                const int digit = *q - '0';
                if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10)
                    overflow = true;
                else if (!overflow)
                    exponent = exponent * 10 + digit;
            }
            p = q;
            magnitude = applyExponent(magnitude, negative, exponent, overflow);
            // Out-of-range exponents keep the saturating result and its errno.
            exact = !overflow && exponent <= 400;
            if (exact)
                plain += (negative ? "e-" : "e") + std::to_string(exponent);
        }
    }
    value = magnitude * sign;
    if (exact && std::isfinite(value) && value != 0.0) {
        double rounded = 0.0;
        const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), rounded);
        if (result.ec == std::errc() && result.ptr == plain.data() + plain.size())
            value = rounded;
    }
    return *p == '\0';
}

void KDoubleToString(std::string& text, bool dotDecimal, double value) {
    char buffer[128];
    const double magnitude = std::fabs(value);
    // Whole values of 1e12 and more take the exponent form: "%.1f" of a huge
    // value would not fit the buffer and a saved value would be cut.
    const char* format = "%f";
    // Tiny non-zero values are not whole, however close to 0 they are: "%.1f"
    // would write them as 0.0.
    const bool tiny = magnitude != 0.0 && magnitude <= 1e-6;
    if (magnitude < 1e12 && !tiny && std::fabs(value - std::trunc(value)) <= 2.220446049250313e-16) {
        // A whole value below 1e12, as "%.1f" writes it, without printf:
        // most saved values and every parameter's default are whole.
        char* end = buffer;
        if (std::signbit(value))
            *end++ = '-';
        end = std::to_chars(end, buffer + 40, static_cast<std::uint64_t>(magnitude)).ptr;
        const char* point = nl_langinfo(RADIXCHAR);
        const std::size_t pointLength = point && *point ? std::strlen(point) : 0;
        if (pointLength == 0 || pointLength > 16) {
            format = "%.1f";
        } else {
            std::memcpy(end, point, pointLength);
            end += pointLength;
            *end++ = '0';
            text.assign(buffer, end);
            if (dotDecimal)
                for (char& c : text)
                    if (c == ',')
                        c = '.';
            return;
        }
    } else if (magnitude >= 1e12 || magnitude <= 1e-6)
        format = "%.16e";
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n < 0)
        return;
    text.assign(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n)
                                                                     : sizeof buffer - 1);
    if (dotDecimal)
        for (char& c : text)
            if (c == ',')
                c = '.';
}

// Six decimals merge close values (64/127 came back as 0.503937, envelope
// points 4e-7 apart came back as one); the usual form is kept wherever it
// reads back exactly, so that saved files do not change needlessly.
void KDoubleToSavedString(std::string& text, double value) {
    KDoubleToString(text, true, value);
    double back = 0.0;
    if (!std::isfinite(value) || (KStringToDouble(text.c_str(), back) && back == value))
        return;
    char buffer[32];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (r.ec == std::errc())
        text.assign(buffer, r.ptr);
}

void splitString(const std::string& text, const std::string& separator,
                 std::vector<std::string>& items) {
    split<false>(text, separator, items);
}

void splitText(const std::string& text, const std::string& separator,
               std::vector<std::string>& items) {
    split<true>(text, separator, items);
}

void replaceAll(const std::string& text, std::string& result, const std::string& search,
                const std::string& replacement) {
    if (search.empty()) {
        result = text;
        return;
    }
    std::string out;
    std::size_t start = 0;
    for (std::size_t found = text.find(search); found != std::string::npos;
         found = text.find(search, start)) {
        out.append(text, start, found - start);
        out += replacement;
        start = found + search.size();
    }
    out.append(text, start, std::string::npos);
    result = std::move(out);
}

void trimString(const std::string& text, std::string& result) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) {
        result.clear();
        return;
    }
    const std::size_t last = text.find_last_not_of(kWhiteSpace);
    result = text.substr(first, last - first + 1);
}

bool getLine(std::istream& in, std::string& line) {
    line.clear();
    using Traits = std::istream::traits_type;
    for (;;) {
        const Traits::int_type c = in.get();
        if (Traits::eq_int_type(c, Traits::eof()) || c == '\n')
            break;
        if (c == '\r') {
            const Traits::int_type next = in.peek();
            if (next == '\n')
                in.get();
            break;
        }
        line.push_back(Traits::to_char_type(c));
    }
    return !(line.empty() && in.eof());
}

void toSystemEncoding(const std::string& text, std::string& result) { result = text; }

double log2Checked(double x) {
    errno = 0;
    const double y = std::log(x);
    if (errno != 0)
        return y;
    return y * 1.4426950408889634;
}

} // namespace kestro
