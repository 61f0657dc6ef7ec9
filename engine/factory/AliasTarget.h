#pragma once

#include <map>
#include <string>

namespace kestro {

class VorbelFactory;

// Where an identifier that is no longer registered now leads.
struct AliasTarget {
    std::string typeId;            // the current type identifier
    VorbelFactory* owner = nullptr; // the sub-factory that creates it; not owned
};

// Old type identifier (byte order) to its target.
using AliasMap = std::map<std::string, AliasTarget>;

} // namespace kestro
