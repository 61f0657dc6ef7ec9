#pragma once

#include "platform/au/PropertyList.h"

#include <string>
#include <string_view>

namespace kestro::au {

// The XML form of property lists (the form of preset and saved-state files):
// plist, dict, key, array, string, data (base64), integer, real, true and
// false. Reading accepts exactly this subset with comments, the XML
// declaration and a document type; anything else is refused with a one-line
// reason. Any thread; no shared state.
class PropertyListXml {
public:
    static std::string write(const PropertyList& value);

    // False with a reason in error (and out untouched) for malformed text,
    // unsupported elements, nesting deeper than kMaxDepth or numbers out of
    // range.
    static bool read(std::string_view text, PropertyList& out, std::string& error);

    static constexpr int kMaxDepth = 128;
};

} // namespace kestro::au
