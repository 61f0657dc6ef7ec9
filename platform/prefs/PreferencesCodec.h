#pragma once

#include "platform/prefs/PreferenceValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestro {

// One line of a preferences file:
//   <key>=i:<decimal 64-bit integer>
//   <key>=s:<text>
// Keys and texts are escaped so that any bytes survive: "\\" for a
// backslash, "\n", "\r", "\t", and "\xHH" for other control bytes, bytes of
// 0x7f and above, '=' and '#'. The file is therefore plain ASCII, the first
// '=' always ends the key, and a line starting with '#' is a comment.
class PreferencesCodec {
public:
    struct Entry {
        std::string key;
        PreferenceValue value;
    };

    static std::string escape(std::string_view raw);
    // Empty optional for a bad or truncated escape.
    static std::optional<std::string> unescape(std::string_view escaped);

    // The line without its newline.
    static std::string formatLine(const std::string& key, const PreferenceValue& value);
    // Empty optional for a line that is not an entry (callers skip blank
    // lines and comments before asking).
    static std::optional<Entry> parseLine(std::string_view line);
};

} // namespace kestro
