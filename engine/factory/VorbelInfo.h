#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace kestro {

// The catalogue record of one module type: what the palette shows and what
// the root factory registers. A plain value, copied freely; any field may be
// empty.
class VorbelInfo {
public:
    VorbelInfo() = default;
    VorbelInfo(std::string typeId, std::string displayName, std::string path, std::string altName,
               bool isGroup)
        : typeId(std::move(typeId)),
          displayName(std::move(displayName)),
          path(std::move(path)),
          altName(std::move(altName)),
          isGroup(isGroup) {}

    std::string typeId;      // the identifier modules of this type are created by
    std::string displayName; // the palette text
    std::string path;        // category levels, each followed by a tab, then the leaf label
    std::string altName;     // a second name whose use belongs to the owning sub-factory
    bool isGroup = false;    // true only for saved groups
};

// Byte order of two texts: the first differing byte decides, compared as
// unsigned; when one text is a prefix of the other, the shorter comes first.
bool lessString(std::string_view a, std::string_view b);

// The order of every set and map of records: lessString over typeId followed
// directly by path. Display name, alternate name and group flag take no part,
// so records whose concatenations are equal are the same key.
bool lessString(const VorbelInfo& a, const VorbelInfo& b);

struct VorbelInfoLess {
    bool operator()(const VorbelInfo& a, const VorbelInfo& b) const { return lessString(a, b); }
};

} // namespace kestro
