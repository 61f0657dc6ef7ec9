// Arbitrary bytes as a catalogue, read as "Get remote catalog" reads a
// server's answer and as start-up reads groups.cache: whatever entries
// come out must be written and read back the same, and compare with any
// local list without trouble.
#include "fuzz/MemoryFile.h"
#include "persistence/groups/CatalogSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestro;
    // As the transfer hands it over: the bytes and one NUL.
    const std::string text(reinterpret_cast<const char*>(data), size);
    Catalog remote;
    CatalogSerializer::loadText(text.c_str(), remote);
    static fuzz::MemoryFile memory("groups.cache");
    Catalog cached;
    CatalogSerializer::load(memory.hold(data, size), cached, false);

    const std::string written = CatalogSerializer::toText(remote);
    Catalog again;
    CatalogSerializer::loadText(written.c_str(), again);
    // A NUL inside a value ends the text the reader sees: only whole
    // values come back.
    bool hasNul = false;
    for (const CatalogEntry& entry : remote)
        for (const std::string* field : {&entry.name, &entry.type, &entry.description, &entry.email, &entry.author,
                                         &entry.url, &entry.displayPath})
            hasNul = hasNul || field->find('\0') != std::string::npos;
    if (!hasNul && again.size() != remote.size())
        std::abort();

    Catalog upgradable, added;
    compareCatalogs(cached, remote.begin(), remote.end(), upgradable, added);
    if (upgradable.size() + added.size() > remote.size())
        std::abort();
    return 0;
}
