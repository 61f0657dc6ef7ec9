#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TiXmlDocument;

namespace kestro {

// Checks on a layout file's text made before anything is built from it, so
// that text which cannot give a layout is refused while the open layout is
// still in place.
//
// Plain functions of their arguments; any thread but the render thread.
class LayoutTextCheck {
public:
    // Deeper element nesting than any layout has; the XML parser recurses
    // once per level, so deeper texts are refused before it runs.
    static constexpr std::size_t kMaxElementDepth = 256;
    // More text than a layout, preset or group file holds: longer files are
    // refused before they are read.
    static constexpr std::uint64_t kMaxFileSize = std::uint64_t{512} << 20;

    // Whether text is well-formed UTF-8 (no overlong forms, surrogates or
    // values past U+10FFFF, no sequence cut off). badAt gets the offset of
    // the first bad byte.
    static bool isUtf8(std::string_view text, std::size_t& badAt);

    // Whether text opens with an XML declaration naming an encoding other
    // than UTF-8 (the writers declare ISO-8859-1).
    static bool declaresSingleByteEncoding(std::string_view text);

    // The only way outside XML text reaches the parser. Once the parser
    // takes a text as UTF-8 (a byte-order mark, a UTF-8 declaration or none)
    // it steps over a sequence by its lead byte alone, so malformed UTF-8
    // would take it past the end of its buffer: such text is refused, and
    // so is text nested deeper than kMaxElementDepth. Text that declares a
    // single-byte encoding and is no UTF-8 is read a byte at a time, as the
    // parser reads it anyway. Returns where the parser stopped, or null
    // (why says why when the text was refused before the parser ran).
    static const char* parse(TiXmlDocument& document, const char* text, std::string& why);

    // True when text, written to a file and read back by the layout
    // reader, parses as XML whose first element is "BoardLayout" with a
    // "VorbelGroup" child, nested at most kMaxElementDepth deep.
    static bool holdsLayout(std::string_view text);

    // The deepest element nesting of text as the XML parser will see it
    // when handed the text itself (an element inside an element is at
    // depth 2), counted without building anything; never below what the
    // parser builds. The count stops once it passes limit. Comments, CDATA
    // sections, declarations and quoted attribute values open nothing.
    static std::size_t elementDepth(std::string_view text, std::size_t limit);

    // The text the parser gets when it loads text from a file: cut at the
    // first NUL, every CR LF and lone CR made a LF.
    static std::string asLoaded(std::string_view text);
};

} // namespace kestro
