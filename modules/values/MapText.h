#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::map_text {

// The text form of a map store: fields each followed by ";", no header,
// no line break. Not the render thread.

// The pieces of a map text, cut at every ";" (the piece after the last one
// counts, empty for texts the maps write).
std::vector<std::string> pieces(const std::string& text);

// A whole-number field: leading white space, an optional sign, decimal
// digits up to the first other character, 0 without digits; the low
// 32 bits as a signed number.
std::int32_t readIndex(const std::string& piece);
// The same, the low 8 bits.
std::uint8_t readByte(const std::string& piece);
// A value or cents field: a number KStringToDouble reads whole, or one of
// the words the writers below give a value that is not finite ("nan",
// "inf", either with a "-"). False for anything else.
bool readNumber(const std::string& piece, double& value);

// A sample-map value: KDoubleToSavedString, so it reads back the same.
void appendValue(std::string& text, double value);
// A cent deviation: six significant digits ("%g"), "." as decimal point.
void appendCents(std::string& text, float cents);
void appendInteger(std::string& text, long long value);

} // namespace kestro::map_text
