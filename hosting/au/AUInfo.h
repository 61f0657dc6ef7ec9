#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// One channel configuration of one installed Audio Unit: a line of the
// cache file "au_x64.cache" (fields joined by ';': key, version,
// manufacturer, type, subtype, ins, outs, category, manufacturer name, unit
// name, multiConfig). ins/outs 99999 stand for any count.
struct AUInfo {
    std::uint32_t key = 0;  // the subtype
    std::uint64_t version = 0;
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturer = 0;
    std::int32_t ins = 0;
    std::int32_t outs = 0;
    std::string category;
    std::string manufacturerName;
    std::string unitName;
    bool multiConfig = false;

    bool operator==(const AUInfo&) const = default;
};

// One installed component as the enumeration finds it: a line of the
// blacklist file "au_x64_blacklist.cache" (manufacturer, type, subtype,
// version, manufacturer name).
struct AUComponentEntry {
    std::uint32_t manufacturer = 0;
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint64_t version = 0;
    std::string manufacturerName;

    bool operator==(const AUComponentEntry&) const = default;
};

// The palette category of a component type ("AU Effects", ...); empty for
// a type that has none.
std::string auCategoryOf(std::uint32_t type);

// The six component types enumerated, in order.
const std::vector<std::uint32_t>& auEnumeratedTypes();

// "Manufacturer: Unit" split at its first ": " (unit empty without one).
void splitAUName(const std::string& name, std::string& manufacturer, std::string& unit);

// A text field of a cache line: ';' and line ends would shift the fields or
// end the line, so they are written as '_'.
std::string auCacheText(const std::string& text);

std::string auCacheLine(const AUInfo& info);
std::string auBlacklistLine(const AUComponentEntry& entry);
// False for a line of too few fields (then out is unchanged).
bool parseAUCacheLine(const std::string& line, AUInfo& out);
bool parseAUBlacklistLine(const std::string& line, AUComponentEntry& out);

// The lines of a text, ended by "\n", "\r" or "\r\n".
std::vector<std::string> auLines(const std::string& text);

// A four-character code as its four characters, a non-printable byte as '_'.
std::string auCodeText(std::uint32_t code);

} // namespace kestro
