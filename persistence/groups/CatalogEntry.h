#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestro {

// One shareable group: a row of a remote catalogue or of the group
// library's cache. Strings are the bytes read, unconverted, but for the
// name and type a group file gives, which are read as the layout reader
// reads them (from ISO-8859-1 unless already UTF-8). url is an
// address (absolute or relative to the catalogue's folder) in a remote
// catalogue and the group file's path in the library.
struct CatalogEntry {
    CatalogEntry() = default;
    CatalogEntry(std::string name, std::string type, std::string description, std::string email, std::string author,
                 std::string url, std::string displayPath, std::uint32_t versionMajor, std::uint32_t versionMinor,
                 std::uint32_t vorbelVersionMajor, std::uint32_t vorbelVersionMinor)
        : name(std::move(name)), description(std::move(description)), email(std::move(email)), url(std::move(url)),
          author(std::move(author)), displayPath(std::move(displayPath)), type(std::move(type)),
          versionMajor(versionMajor), versionMinor(versionMinor), vorbelVersionMajor(vorbelVersionMajor),
          vorbelVersionMinor(vorbelVersionMinor) {}

    std::string name;
    std::string description;
    std::string email;
    std::string url;
    std::string author;
    std::string displayPath;
    std::string type;
    std::uint32_t versionMajor = 1;
    std::uint32_t versionMinor = 0;
    std::uint32_t vorbelVersionMajor = 0;
    std::uint32_t vorbelVersionMinor = 9;

    bool operator==(const CatalogEntry&) const = default;
};

using Catalog = std::vector<CatalogEntry>;

// A remote catalogue that could not be fetched; what() is the transfer's
// error text.
class CatalogException : public std::runtime_error {
public:
    explicit CatalogException(const std::string& message) : std::runtime_error(message) {}
};

// Appends to upgradable the remote entries whose type the first local
// entry of that type holds in a lower version (major, then minor), and to
// added those whose type no local entry has; both keep the remote order.
void compareCatalogs(const Catalog& local, Catalog::const_iterator remoteBegin, Catalog::const_iterator remoteEnd,
                     Catalog& upgradable, Catalog& added);

} // namespace kestro
