#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
