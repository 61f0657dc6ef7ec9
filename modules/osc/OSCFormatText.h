#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestro {

// A format text that arrives from a user or over OSC, parsed into literal
// text, exactly one numeric conversion and literal text again. It is never
// handed to scanf or printf: formatting writes the literals itself around
// a conversion the module builds from the checked pieces ("%" flags width
// precision letter), and scanning matches the literals and reads the
// number with strtod/strtol, both in the C locale: numbers keep their
// point whatever locale the host set.
//
// Accepted: flags "-+ #0", a width and (formatting only) a precision of
// digits, each at most 511, and a conversion letter of the kind asked for;
// "%%" stands for '%'. Refused: a second conversion, "%n", "%s", "*",
// length modifiers, anything else after '%'.
class OSCFormatText {
public:
    enum class Kind { Float, Int };
    enum class Use { Format, Scan };
    static constexpr int kMaxField = 511;

    // False (out unchanged) for a text that breaks the rules. GUI or OSC
    // receive thread (it allocates).
    static bool parse(std::string_view text, Kind kind, Use use, OSCFormatText& out);

    // Writes prefix, the value, suffix into out (at most capacity - 1
    // characters, cut there, always terminated). Any thread, the render
    // thread included: no allocation.
    void format(double value, char* out, std::size_t capacity) const;
    void format(std::int32_t value, char* out, std::size_t capacity) const;

    // Scanning: the literal before the conversion must match (white space
    // in it matches any run of white space), then the number is read
    // (leading white space skipped, at most `width` characters). False
    // when nothing could be read.
    bool scan(const char* text, float& value) const;
    bool scan(const char* text, std::int32_t& value) const;

    Kind kind() const { return kind_; }

private:
    bool readNumber(const char* text, std::string& digits) const;
    void writeAround(const char* number, char* out, std::size_t capacity) const;

    Kind kind_ = Kind::Float;
    std::string prefix_;
    std::string suffix_;
    char conversion_[24] = {}; // "%" flags width precision letter, built here
    char letter_ = 'f';
    int width_ = 0;      // 0: none
};

} // namespace kestro
