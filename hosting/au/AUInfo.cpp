/*
 * Converts Audio Unit records to and from the semicolon-separated text lines of the cache and
 * blacklist files, and translates component types, names and codes into readable text. A file's
 * text is cut by auLines, and each line then goes to one of the two parsers, which split it into
 * fields and read them by position. The line writers must therefore keep the same field order as
 * the parsers, and they pass text fields through auCacheText so that a name cannot add a field.
 * The functions share no state that changes.
 */
#include "hosting/au/AUInfo.h"

#include "platform/au/FourCC.h"

#include <cstdlib>

namespace kestro {

namespace {
namespace auinfo {

// Empty fields are kept, because the parsers go by position: "a;;b" gives three fields, and an
// empty line gives one empty field.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t semi = line.find(';', at);
        out.push_back(line.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
        if (semi == std::string::npos)
            return out;
        at = semi + 1;
    }
}

// Text without leading digits reads as 0 and anything after the digits is ignored, so a damaged
// number does not reject its line; only the field count does.
std::uint64_t unsignedOf(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); }
std::int64_t signedOf(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

} // namespace auinfo
} // namespace

std::string auCategoryOf(std::uint32_t type) {
    switch (type) {
    case au::fourCC("aufx"):
        return "AU Effects";
    case au::fourCC("aumu"):
        return "AU Music Devices";
    case au::fourCC("aumf"):
        return "AU Music Effects";
    case au::fourCC("aupn"):
        return "AU Panners";
    case au::fourCC("augn"):
        return "AU Generators";
    case au::fourCC("aumi"):
        return "AU MIDI Processors";
    case au::fourCC("aumx"):
        return "AU Mixers";
    default:
        return {};
    }
}

const std::vector<std::uint32_t>& auEnumeratedTypes() {
    static const std::vector<std::uint32_t> types = {au::fourCC("aufx"), au::fourCC("aumu"), au::fourCC("aumf"),
                                                     au::fourCC("aupn"), au::fourCC("augn"), au::fourCC("aumi")};
    return types;
}

void splitAUName(const std::string& name, std::string& manufacturer, std::string& unit) {
    // Only the first separator counts: "Acme: Delay: Wide" gives "Acme" and "Delay: Wide". A colon
    // without a following space does not split.
    const std::size_t colon = name.find(": ");
    if (colon == std::string::npos) {
        manufacturer = name;
        unit.clear();
        return;
    }
    manufacturer = name.substr(0, colon);
    unit = name.substr(colon + 2);
}

std::string auCacheText(const std::string& text) {
    std::string out = text;
    // One character replaces one, so the text keeps its length, but the original character cannot
    // be recovered on reading.
    for (char& c : out)
        if (c == ';' || c == '\n' || c == '\r')
            c = '_';
    return out;
}

std::string auCacheLine(const AUInfo& i) {
    return std::to_string(i.key) + ";" + std::to_string(i.version) + ";" + std::to_string(i.manufacturer) + ";" +
           std::to_string(i.type) + ";" + std::to_string(i.subtype) + ";" + std::to_string(i.ins) + ";" +
           std::to_string(i.outs) + ";" + auCacheText(i.category) + ";" + auCacheText(i.manufacturerName) + ";" +
           auCacheText(i.unitName) + ";" + (i.multiConfig ? "1" : "0");
}

std::string auBlacklistLine(const AUComponentEntry& e) {
    return std::to_string(e.manufacturer) + ";" + std::to_string(e.type) + ";" + std::to_string(e.subtype) + ";" +
           std::to_string(e.version) + ";" + auCacheText(e.manufacturerName);
}

bool parseAUCacheLine(const std::string& line, AUInfo& out) {
    const std::vector<std::string> f = auinfo::split(line);
    // Fields beyond the eleventh are ignored. The record is filled in a local copy and assigned at
    // the end.
    if (f.size() < 11)
        return false;
    AUInfo i;
    i.key = static_cast<std::uint32_t>(auinfo::unsignedOf(f[0]));
    i.version = auinfo::unsignedOf(f[1]);
    i.manufacturer = static_cast<std::uint32_t>(auinfo::unsignedOf(f[2]));
    i.type = static_cast<std::uint32_t>(auinfo::unsignedOf(f[3]));
    i.subtype = static_cast<std::uint32_t>(auinfo::unsignedOf(f[4]));
    i.ins = static_cast<std::int32_t>(auinfo::signedOf(f[5]));
    i.outs = static_cast<std::int32_t>(auinfo::signedOf(f[6]));
    i.category = f[7];
    i.manufacturerName = f[8];
    i.unitName = f[9];
    i.multiConfig = auinfo::signedOf(f[10]) == 1;
    out = i;
    return true;
}

bool parseAUBlacklistLine(const std::string& line, AUComponentEntry& out) {
    const std::vector<std::string> f = auinfo::split(line);
    if (f.size() < 5)
        return false;
    out.manufacturer = static_cast<std::uint32_t>(auinfo::unsignedOf(f[0]));
    out.type = static_cast<std::uint32_t>(auinfo::unsignedOf(f[1]));
    out.subtype = static_cast<std::uint32_t>(auinfo::unsignedOf(f[2]));
    out.version = auinfo::unsignedOf(f[3]);
    out.manufacturerName = f[4];
    return true;
}

std::vector<std::string> auLines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            out.push_back(line);
            line.clear();
            // The second half of "\r\n" is skipped here, otherwise each such line end would add an
            // empty line. "a\r\nb" gives two lines, while "a\n\nb" gives three, the middle one
            // empty.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            continue;
        }
        line += c;
    }
    if (!line.empty())
        out.push_back(line);
    return out;
}

std::string auCodeText(std::uint32_t code) {
    std::string out(4, '_');
    for (int k = 0; k < 4; ++k) {
        // The highest byte comes first: for 0x61756678 the shifts 24, 16, 8 and 0 give 'a', 'u',
        // 'f', 'x'.
        const unsigned char c = static_cast<unsigned char>(code >> (24 - 8 * k));
        if (c >= 0x20 && c < 0x7F)
            out[static_cast<std::size_t>(k)] = static_cast<char>(c);
    }
    return out;
}

} // namespace kestro
