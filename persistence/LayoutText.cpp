/*
 * Turns numbers, mode words and XML text into the forms the layout uses and back. The signed and
 * unsigned integer readers share one saturating digit loop and differ in the limit they pass and
 * in how they treat the sign. Both document entry points parse through LayoutTextCheck and turn
 * its refusal into a document error, so callers can test the document alone.
 */
#include "persistence/LayoutText.h"

#include "engine/util/StringUtils.h"
#include "persistence/LayoutTextCheck.h"
#include "platform/files/WholeFile.h"
#include "platform/log/TraceLog.h"

#include <tinyxml.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kestro::layout_text {

std::string general(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    // to_chars writes no terminating zero, so the end pointer bounds the string.
    return std::string(buffer, result.ptr);
}

// Six digits moved a bound typed as 1234567 to 1234570 and 0.1234567 to
// 0.123457 at the next load.
std::string boundText(double value) {
    std::string text = general(value);
    double back = 0.0;
    // Infinities and NaN leave here too, since NaN would never equal its own read-back. 0.5 passes
    // as "0.5"; 0.1234567 becomes "0.123457", reads back different and goes on to the shortest
    // form.
    if (!std::isfinite(value) || (KStringToDouble(text.c_str(), back) && back == value))
        return text;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

double boundAtLimit(const char* text, double read, double limit) {
    // The comparison is on text, not numbers: "3.40282e+38" matches the largest float and yields
    // it in full, while "3.402820e+38" doesn't match and yields read.
    return text && general(limit) == text ? limit : read;
}

void tabs(std::ostream& out, int depth) {
    for (int i = 0; i < depth; ++i)
        out << '\t';
}

const char* attribute(const TiXmlElement* element, const char* name) {
    return element ? element->Attribute(name) : nullptr;
}

std::string attributeText(const TiXmlElement* element, const char* name) {
    const char* text = attribute(element, name);
    return text ? std::string(text) : std::string();
}

std::string firstText(const TiXmlElement* element) {
    if (!element)
        return {};
    const TiXmlNode* child = element->FirstChild();
    // Only the first child counts, so a comment ahead of the text gives an empty result.
    const TiXmlText* text = child ? child->ToText() : nullptr;
    return text ? std::string(text->Value()) : std::string();
}

namespace {

// Magnitude of the leading digits, saturated at limit; negative set for a
// minus sign.
std::uint64_t leadingMagnitude(const char* text, bool& negative, std::uint64_t limit) {
    negative = false;
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    std::uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const auto digit = static_cast<std::uint64_t>(*text - '0');
        // Testing for room before multiplying keeps even a 64-bit limit from wrapping. With limit
        // 2147483648 and value 214748364, digit 8 still fits and digit 9 saturates; once at the
        // limit, further digits leave it there.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return value;
}

} // namespace

std::int32_t leadingInt(const char* text) {
    bool negative = false;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    // The limit is one above max, so an overflow stays visible as m > max. "-2147483648" takes
    // that branch and gives min directly, because its magnitude can't be held as a positive int32
    // to negate.
    const std::uint64_t m = leadingMagnitude(text, negative, max + 1);
    if (negative)
        return m > max ? std::numeric_limits<std::int32_t>::min() : -static_cast<std::int32_t>(m);
    return m > max ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(m);
}

std::uint32_t leadingUnsigned(const char* text) {
    bool negative = false;
    const std::uint64_t m = leadingMagnitude(text, negative, std::numeric_limits<std::uint32_t>::max());
    return negative ? 0u : static_cast<std::uint32_t>(m);
}

std::int64_t leadingInt64(const char* text) {
    bool negative = false;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t m = leadingMagnitude(text, negative, max + 1);
    if (negative)
        return m > max ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(m);
    return m > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(m);
}

std::uint64_t leadingUnsigned64(const char* text) {
    bool negative = false;
    const std::uint64_t m = leadingMagnitude(text, negative, std::numeric_limits<std::uint64_t>::max());
    return negative ? 0u : m;
}

std::int32_t readProcessingMode(const char* text) {
    if (!text)
        return 0;
    // The match is exact and case-sensitive: "Mute" reads as 0.
    const std::string t(text);
    if (t == "mute")
        return 1;
    if (t == "passthrough" || t == "bypass")
        return 2;
    return 0;
}

const char* processingModeText(std::int32_t mode) {
    switch (mode) {
    case 0:
        return "process";
    case 1:
        return "mute";
    case 2:
        // A mode read from "bypass" is written back as this word.
        return "passthrough";
    default:
        return "";
    }
}

namespace {
// Marks document as failed, as the parser would for text it cannot read.
void refuse(TiXmlDocument& document) {
    document.Clear();
    // TinyXML keeps the first error set on a document, so the old one must go before SetError can
    // take effect.
    document.ClearError();
    document.SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
}
} // namespace

bool loadDocument(TiXmlDocument& document, const std::string& path) {
    // This is a static TinyXML setting: it stays off for later parses in the process.
    TiXmlBase::SetCondenseWhiteSpace(false);
    std::string bytes;
    if (!readWholeFile(path, bytes, LayoutTextCheck::kMaxFileSize)) {
        refuse(document);
        return false;
    }
    // The text exactly as the parser's own file loading would hand it on.
    const std::string loaded = LayoutTextCheck::asLoaded(bytes);
    document.SetValue(path);
    std::string why;
    // A null result with an empty why is the parser's own failure; its error stays in the document
    // and the final return reports it.
    if (!LayoutTextCheck::parse(document, loaded.c_str(), why) && !why.empty()) {
        TraceLog::errorf("%s refused: it %s", path.c_str(), why.c_str());
        refuse(document);
        return false;
    }
    return !document.Error();
}

const char* parseDocument(TiXmlDocument& document, const char* text) {
    TiXmlBase::SetCondenseWhiteSpace(false);
    std::string why;
    const char* stop = LayoutTextCheck::parse(document, text, why);
    if (!why.empty()) {
        TraceLog::errorf("XML text refused: it %s", why.c_str());
        refuse(document);
    }
    // Null after a refusal; otherwise it can point into text, which must then outlive it.
    return stop;
}

} // namespace kestro::layout_text
