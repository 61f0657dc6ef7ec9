#pragma once

#include <cstdint>
#include <locale>
#include <ostream>
#include <string>

class TiXmlDocument;
class TiXmlElement;

// Small text helpers of the layout and preset readers and writers: number
// forms, attribute access on parsed elements, processing-mode words and
// document parsing with the settings every reader needs.
namespace kestro::layout_text {

// The general notation with six significant digits ("%g"), "." as the
// decimal separator whatever the locale.
std::string general(double value);

// The form of a user bound: general where it reads back as value, so that
// such bounds are written as they always were; else the shortest text that
// gives value back ("." again).
std::string boundText(double value);

// For its lifetime the stream writes numbers in the C form (no digit
// grouping, "." as separator) whatever the process's global C++ locale;
// the stream's own locale comes back afterwards. Writers of files hold one.
class ClassicNumbers {
public:
    explicit ClassicNumbers(std::ostream& out) : out_(out), was_(out.imbue(std::locale::classic())) {}
    ~ClassicNumbers() { out_.imbue(was_); }
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;

private:
    std::ostream& out_;
    std::locale was_;
};

// A user bound as read: the limit itself when text is the six-digit form
// (general) of limit, which is what a bound at a range end such as
// 3.4028234663852886e38 is written as; otherwise read.
double boundAtLimit(const char* text, double read, double limit);

// depth tab characters.
void tabs(std::ostream& out, int depth);

// The attribute's text, or null when absent.
const char* attribute(const TiXmlElement* element, const char* name);
// The attribute's text, or empty when absent.
std::string attributeText(const TiXmlElement* element, const char* name);
// The text of the element's first child when that is a text; else empty.
std::string firstText(const TiXmlElement* element);

// Leading decimal integers: optional blanks and sign, then digits; reading
// stops at the first other character; no digits read 0. Out-of-range values
// saturate at the type's limits (unsigned readers: a minus sign gives 0).
std::int32_t leadingInt(const char* text);
std::uint32_t leadingUnsigned(const char* text);
std::int64_t leadingInt64(const char* text);
std::uint64_t leadingUnsigned64(const char* text);

// "process" 0, "mute" 1, "passthrough" or "bypass" 2; anything else or
// null 0.
std::int32_t readProcessingMode(const char* text);
// The written word of a mode; empty for a mode outside 0..2.
const char* processingModeText(std::int32_t mode);

// Parses a whole file or text into document with white space kept as it
// is. False when the file cannot be read or the text is not well formed.
bool loadDocument(TiXmlDocument& document, const std::string& path);
// The parse result of TinyXML: where the parser stopped (null on error).
const char* parseDocument(TiXmlDocument& document, const char* text);

} // namespace kestro::layout_text
