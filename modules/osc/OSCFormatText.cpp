/*
 * Turns a text with one number conversion into checked pieces, then uses them to write a number as
 * text or to read one back. parse builds the pieces in a local object and hands it over only on
 * success, so it has to succeed before format or scan is useful. Writing prints the number alone
 * into a stack buffer and joins it with the literals; reading matches the prefix, cuts out the
 * characters that follow and converts them. The suffix plays no part in reading.
 */
#include "modules/osc/OSCFormatText.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace kestro {

namespace {
namespace oscformat {

// Numbers go to and come from other programs over the network: they are
// written and read with a point whatever locale the host process set. Made
// by parse, so the render thread never makes it.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The C locale for this thread while it lives; nothing allocates.
class CNumbers {
public:
    // uselocale changes the calling thread only and returns what was set before. Without a C
    // locale previous_ stays null, and the destructor then restores nothing.
    CNumbers() : previous_(cLocale() ? uselocale(cLocale()) : static_cast<locale_t>(nullptr)) {}
    ~CNumbers() {
        if (previous_)
            uselocale(previous_);
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t previous_;
};

// strchr also finds the terminating NUL, so a zero character, which parse passes when the text
// ends early, has to be ruled out first.
bool isFloatLetter(char c) { return c && std::strchr("eEfFgGaA", c); }
bool isIntLetter(char c) { return c && std::strchr("diouxX", c); }

// Digits at text[i...]; -1 when there are none, kMaxField + 1 when too large.
int readField(std::string_view text, std::size_t& i) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return -1;
    long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // Adding stops once the limit is passed, so a long run of digits cannot overflow, yet all
        // of them are consumed: "5120" goes 5, 51, 512 and gives 512, which callers refuse.
        if (value <= OSCFormatText::kMaxField)
            value = value * 10 + (text[i] - '0');
        ++i;
    }
    return value > OSCFormatText::kMaxField ? OSCFormatText::kMaxField + 1 : static_cast<int>(value);
}

} // namespace oscformat
} // namespace

bool OSCFormatText::parse(std::string_view text, Kind kind, Use use, OSCFormatText& out) {
    oscformat::cLocale();
    // Filled in place of out, so that each early return leaves out as it was.
    OSCFormatText parsed;
    parsed.kind_ = kind;
    bool converted = false;
    // Literal text goes to the prefix until the conversion has been read, then to the suffix.
    std::string* literal = &parsed.prefix_;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i++];
        if (c != '%') {
            literal->push_back(c);
            continue;
        }
        if (i < text.size() && text[i] == '%') {
            literal->push_back('%');
            ++i;
            continue;
        }
        if (converted)
            return false;
        std::string conversion = "%";
        // A repeated flag means nothing more, and keeping it once keeps the
        // conversion within its buffer however many a sender repeats.
        while (use == Use::Format && i < text.size() && text[i] != '\0' && std::strchr("-+ #0", text[i])) {
            if (conversion.find(text[i]) == std::string::npos)
                conversion.push_back(text[i]);
            ++i;
        }
        const int width = oscformat::readField(text, i);
        if (width > kMaxField)
            return false;
        // For Format a leading 0 was already taken as a flag, so "%05.2f" gives flag 0, width 5
        // and precision 2.
        if (width > 0)
            conversion += std::to_string(width);
        if (i < text.size() && text[i] == '.') {
            if (use == Use::Scan)
                return false;
            ++i;
            const int precision = oscformat::readField(text, i);
            if (precision > kMaxField)
                return false;
            conversion.push_back('.');
            // A point without digits means precision 0: "%.f" becomes "%.0f".
            conversion += std::to_string(precision < 0 ? 0 : precision);
        }
        const char letter = i < text.size() ? text[i++] : '\0';
        if (kind == Kind::Float ? !oscformat::isFloatLetter(letter) : !oscformat::isIntLetter(letter))
            return false;
        conversion.push_back(letter);
        // The longest conversion is '%', five flags, three digits, a point, three digits and a
        // letter: 14 characters and the terminator.
        if (conversion.size() >= sizeof parsed.conversion_)
            return false;
        std::memcpy(parsed.conversion_, conversion.c_str(), conversion.size() + 1);
        parsed.letter_ = letter;
        parsed.width_ = width > 0 ? width : 0;
        converted = true;
        literal = &parsed.suffix_;
    }
    if (!converted)
        return false;
    out = std::move(parsed);
    return true;
}

void OSCFormatText::writeAround(const char* number, char* out, std::size_t capacity) const {
    if (capacity == 0)
        return;
    std::size_t used = 0;
    // One place is kept for the terminator: with capacity 4, "ab" and "12" give "ab1".
    for (const char* part : {prefix_.c_str(), number, suffix_.c_str()})
        for (const char* c = part; *c && used + 1 < capacity; ++c)
            out[used++] = *c;
    out[used] = '\0';
}

void OSCFormatText::format(double value, char* out, std::size_t capacity) const {
    // Width and precision are at most 511 and the value is a double, so the
    // number needs far less than this; longer results are cut.
    char number[1024];
    {
        const oscformat::CNumbers c;
        std::snprintf(number, sizeof number, conversion_, value);
    }
    writeAround(number, out, capacity);
}

void OSCFormatText::format(std::int32_t value, char* out, std::size_t capacity) const {
    char number[1024];
    // The argument type has to agree with the letter, as d and i take an int and the other
    // accepted letters an unsigned; -1 under "%x" prints ffffffff.
    if (letter_ == 'd' || letter_ == 'i')
        std::snprintf(number, sizeof number, conversion_, static_cast<int>(value));
    else
        std::snprintf(number, sizeof number, conversion_, static_cast<unsigned>(value));
    writeAround(number, out, capacity);
}

bool OSCFormatText::readNumber(const char* text, std::string& digits) const {
    const char* p = text;
    for (const char* f = prefix_.c_str(); *f; ++f) {
        if (std::isspace(static_cast<unsigned char>(*f))) {
            // White space in the prefix also matches none at all: "vol %f" reads "vol0.5" as well
            // as "vol   0.5".
            while (std::isspace(static_cast<unsigned char>(*p)))
                ++p;
        } else if (*p++ != *f) {
            return false;
        }
    }
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // The width counts from the first character after the white space: "%3f" on "  12345" keeps
    // "123". Without a width the whole rest is kept, and the conversion stops at the first
    // character that does not belong to the number.
    const std::size_t limit = width_ > 0 ? static_cast<std::size_t>(width_) : std::strlen(p);
    digits.assign(p, std::min(limit, std::strlen(p)));
    return !digits.empty();
}

bool OSCFormatText::scan(const char* text, float& value) const {
    std::string digits;
    if (!text || kind_ != Kind::Float || !readNumber(text, digits))
        return false;
    char* end = nullptr;
    const float v = oscformat::cLocale() ? strtof_l(digits.c_str(), &end, oscformat::cLocale())
                                         : std::strtof(digits.c_str(), &end);
    // end still at the start means that no number was found; value is then left untouched.
    if (end == digits.c_str())
        return false;
    value = v;
    return true;
}

bool OSCFormatText::scan(const char* text, std::int32_t& value) const {
    std::string digits;
    if (!text || kind_ != Kind::Int || !readNumber(text, digits))
        return false;
    // Base 0 lets the text choose its base: under "%i", "0x1F" reads as 31 and "010" as 8, while
    // "%d" reads "010" as 10.
    const int base = letter_ == 'i' ? 0 : letter_ == 'o' ? 8 : (letter_ == 'x' || letter_ == 'X') ? 16 : 10;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(digits.c_str(), &end, base);
    if (end == digits.c_str())
        return false;
    // Only the low 32 bits are kept, so under "%x" the text "ffffffff" gives -1, the reverse of
    // what format writes.
    value = static_cast<std::int32_t>(v);
    return true;
}

} // namespace kestro
