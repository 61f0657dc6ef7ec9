#pragma once

#include "persistence/groups/CatalogEntry.h"

#include <set>
#include <string>

namespace kestro {

// The Catalog XML of remote catalogues and of "groups.cache":
//
//   <?xml version="1.0" encoding="ISO-8859-1"?>
//   <Catalog xmlns:xsi="..." xsi:noNamespaceSchemaLocation='Catalog.xsd'>
//   \t<CatalogEntry type="" name="" displayPath="" author="" url="" email=""
//      version="1.0" vorbelVersion="0.9">description</CatalogEntry>
//   </Catalog>
//
// The reader takes every CatalogEntry child of the first element, whatever
// that element is called; anything it cannot read gives no entries and no
// error. GUI thread (a remote load waits for the transfer).
class CatalogSerializer {
public:
    // The largest catalogue taken from a server.
    static constexpr std::uint64_t kMaxRemoteBytes = std::uint64_t{8} << 20;

    // Appends the entries of the file at source (remote false) or of the
    // address source (remote true). Throws CatalogException when the
    // transfer fails; entries is then unchanged. False when a file could not
    // be read or parsed (nothing appended).
    static bool load(const std::string& source, Catalog& entries, bool remote);
    // The text form of a catalogue, parsed from memory (text NUL-ended).
    static void loadText(const char* text, Catalog& entries);
    // Replaces the file at path; a failure is not reported.
    static void write(const Catalog& entries, const std::string& path);
    static std::string toText(const Catalog& entries);
    // One entry per group file among paths (in their order); files that
    // cannot be read or hold no BoardLayout/VorbelGroup are skipped. With
    // showProgress a box follows the files and the count is told after:
    // in a message box with showCount, in the log otherwise.
    static Catalog buildFromFiles(const std::set<std::string>& paths, bool showProgress, bool showCount);
    // Appends in with '"', '&', '<' and '>' as entities and a carriage
    // return as a character reference.
    static void escape(std::string& out, const std::string& in);
    // "major.minor" by the leading digits of each part; absent or without
    // a '.', the fallback.
    static void parseVersion(const char* text, std::uint32_t& major, std::uint32_t& minor,
                             std::uint32_t fallbackMajor, std::uint32_t fallbackMinor);
};

} // namespace kestro
