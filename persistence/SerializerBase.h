#pragma once

#include <ostream>
#include <string>

namespace kestro {

// The text conventions shared by the layout and preset writers: entity
// escaping and the conversion between the system encoding (UTF-8 here) and
// the ISO-8859-1 bytes the files declare.
//
// Plain functions of their arguments; any thread but the render thread.
class SerializerBase {
public:
    // Longest converted text the writer produces, in bytes.
    static constexpr std::size_t kMaxConvertedLength = 2047;

    virtual ~SerializerBase();

    // Writes text with '"', '&', '<' and '>' replaced by their entities;
    // every other byte is copied unchanged.
    static void writeEscaped(std::ostream& out, const std::string& text);
    // Appends the escaped input to output.
    static void escape(std::string& output, const std::string& input);
    // The text of an element, written as writeEscaped does, except that a
    // text of white space only, which the parser drops, goes into a CDATA
    // section (unless it holds a carriage return, which would come back
    // as a line feed there).
    static void writeElementText(std::ostream& out, const std::string& text);

    // output := input converted from UTF-8 to ISO-8859-1; the unchanged
    // input when it is not valid UTF-8, holds a character outside
    // ISO-8859-1, converts to more than kMaxConvertedLength bytes or
    // converts to bytes that fromLatin1 would take for UTF-8.
    static void toLatin1(std::string& output, const std::string& input);
    // output := input converted from ISO-8859-1 to UTF-8. A text that is
    // valid UTF-8 with characters beyond ASCII is what toLatin1 left
    // unchanged and comes back unchanged, so such texts survive a write and
    // a read.
    static void fromLatin1(std::string& output, const std::string& input);
};

} // namespace kestro
