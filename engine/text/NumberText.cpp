/*
 * Converts between text and doubles, and takes a checked base-2 logarithm. Parsing walks one
 * pointer over sign, digits, fraction and exponent, and reports range errors through errno while
 * still giving a usable value. Formatting picks one of three printf forms by magnitude.
 */
#include "engine/text/NumberText.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

namespace kestro {

namespace {

// The size given to a result too large for a double: "1e400" parses to 4294967295 with errno at
// ERANGE, so errno tells it from a real 4294967295.
constexpr double kOverflowMagnitude = 4294967295.0;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the exponent after the letter; false when no digit follows, in which
// case nothing is consumed.
bool readExponent(const char*& p, long long& exponent, bool& overflow) {
    const char* q = p + 1;
    bool negative = false;
    if (*q == '-' || *q == '+') {
        negative = *q == '-';
        ++q;
    }
    if (!isDigit(*q))
        return false;
    long long e = 0;
    overflow = false;
    while (isDigit(*q)) {
        e = e * 10 + (*q - '0');
        if (e > INT_MAX)
            overflow = true;
        if (overflow)
            e = INT_MAX; // keep consuming digits without growing
        ++q;
    }
    exponent = negative ? -e : e;
    p = q;
    return true;
}

double applyExponent(double magnitude, long long exponent) {
    // A zero stays zero whatever the exponent; skipping the loop keeps a
    // text such as 0e2000000000 from spinning for seconds.
    if (magnitude == 0.0)
        return magnitude;
    if (exponent > 0) {
        for (long long i = 0; i < exponent; ++i) {
            magnitude *= 10.0;
            // True only once the product is infinite, which also ends the loop after some 309
            // steps at most, however large the exponent.
            if (magnitude > DBL_MAX) {
                errno = ERANGE;
                return kOverflowMagnitude;
            }
        }
    } else {
        for (long long i = 0; i < -exponent; ++i) {
            magnitude = static_cast<double>(static_cast<long double>(magnitude) * 0.1L);
            // Results below the smallest normal double become 0 with ERANGE, so the scaling hands
            // back no subnormals and a huge negative exponent ends early.
            if (magnitude < DBL_MIN) {
                errno = ERANGE;
                return 0.0;
            }
        }
    }
    return magnitude;
}

} // namespace

// Either '.' or ',' marks the decimals: "-1,5e2" collects 1.5, scales it to 150 and returns -150.
// The result is true only when the whole text was used, yet value is set before that test: "12 Hz"
// gives 12 and false. Null or empty text leaves value untouched.
bool KStringToDouble(const char* text, double& value) {
    if (!text || !*text)
        return false;
    const char* p = text;
    while (*p && (std::isspace(static_cast<unsigned char>(*p)) ||
                  std::iscntrl(static_cast<unsigned char>(*p))))
        ++p;

    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    } else if (*p == '+') {
        ++p;
    }

    double magnitude = 0.0;
    bool digits = false;
    while (isDigit(*p)) {
        magnitude = magnitude * 10.0 + (*p - '0');
        digits = true;
        ++p;
    }
    if (*p == '.' || *p == ',') {
        ++p;
        double scale = 0.1;
        while (isDigit(*p)) {
            magnitude += (*p - '0') * scale;
            scale = static_cast<double>(static_cast<long double>(scale) * 0.1L);
            digits = true;
            ++p;
        }
    }
    if (!digits) {
        value = 0.0;
        return false;
    }

    if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
        long long exponent = 0;
        bool overflow = false;
        if (readExponent(p, exponent, overflow)) {
            if (overflow) {
                errno = ERANGE;
                magnitude = kOverflowMagnitude;
            } else {
                magnitude = applyExponent(magnitude, exponent);
            }
        }
    }

    value = magnitude * sign;
    return *p == '\0';
}

// 3 becomes "3.0", 0.5 becomes "0.500000", and 1e12 takes the exponent form. The integral test
// comes first, so 0 and anything within about 2.2e-16 of it print as "0.0" instead of with an
// exponent.
void KDoubleToString(std::string& text, bool dotDecimal, double value) {
    char buffer[128];
    const double magnitude = std::fabs(value);
    // Integral values of 1e12 and more take the exponent form: "%.1f" of a
    // huge value would not fit the buffer and would be cut.
    if (magnitude < 1e12 && std::fabs(value - std::trunc(value)) <= 2.220446049250313e-16)
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
    else if (magnitude >= 1e12 || magnitude <= 1e-6)
        std::snprintf(buffer, sizeof buffer, "%.16e", value);
    else
        std::snprintf(buffer, sizeof buffer, "%f", value);
    text = buffer;
    // snprintf writes the decimal mark of the C locale, which may be a comma.
    if (dotDecimal) {
        for (char& c : text)
            if (c == ',')
                c = '.';
    }
}

// Scales the natural logarithm by 1/ln 2, so 8 gives about 3. errno is cleared first, as an old
// error would otherwise look like one from log; when log does set it, its result is returned
// unscaled.
double log2Checked(double x) {
    errno = 0;
    const double y = std::log(x);
    if (errno != 0)
        return y;
    return y * 1.4426950408889634;
}

} // namespace kestro
