#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// The plug-in state a layout keeps in the attributes "VSTChunk" (base64),
// "VSTChunkSize", "VSTChunkSum" and "VSTChunkCompressed" ("yes": zlib).
struct VSTChunkAttributes {
    const std::string* chunk = nullptr;  // required
    const std::string* size = nullptr;   // absent reads as 0
    const std::string* sum = nullptr;
    const std::string* compressed = nullptr;
};

// What the plug-in gets back: the bytes, only when every check passed.
// Compressed data must inflate (Z_OK) to exactly the stored size, and a
// stored size above 1032 times the compressed length is refused before
// anything is allocated. The failures write the error lines "<name> has a
// chunk checksum failure" or "<name> has different chunk size between
// save and load" (or "<name> postLoad chunk2 is 0" when memory runs out).
struct VSTChunkDecoded {
    std::vector<std::uint8_t> bytes;
    bool ok = false;
};

VSTChunkDecoded decodeVSTChunk(const VSTChunkAttributes& attributes, const std::string& name,
                               const std::string& display);

} // namespace kestro
