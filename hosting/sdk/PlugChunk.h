#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// A plug-in's state as the layout keeps it: "pluginData" is the base64
// text (no checksum) of the zlib-compressed bytes, "pluginDataSize" and
// "pluginDataSizeCompressed" the two lengths in decimal.
//
// Reading trusts nothing stored: the bytes are handed over only when both
// lengths read as numbers, the text decodes, the stored size is at most
// kMaxExpansion times the compressed bytes, and inflating gives Z_OK with
// exactly the stored size. Any thread but the render thread (allocates).
class PlugChunk {
public:
    static constexpr std::uint64_t kMaxExpansion = 1032;

    struct Attributes {
        std::string data;
        std::string size;
        std::string compressedSize;
    };

    struct Decoded {
        std::vector<std::uint8_t> bytes;
        bool ok = false;
        std::string error;  // why nothing is handed over
    };

    // False with the zlib code in zlibCode when compressing fails.
    static bool encode(const std::uint8_t* bytes, std::size_t length, Attributes& out, int& zlibCode);
    static Decoded decode(const Attributes& in);
};

} // namespace kestro
