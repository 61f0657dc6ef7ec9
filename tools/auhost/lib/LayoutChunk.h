#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::auhost {

// The layout as the plug-in keeps it in its saved state (entry
// "VorbelData"): the four-character code "VorC" as a 32-bit word, the
// length of the layout text as a 32-bit word (both in this machine's byte
// order), then the text as one zlib stream. The host program packs a
// layout file this way to hand it over as a host restores a state.
class LayoutChunk {
public:
    static constexpr char kStateKey[] = "VorbelData";
    static constexpr std::uint32_t kMagic = 0x566F7243u;  // "VorC"
    // Longest layout text handled, in bytes.
    static constexpr std::uint64_t kMaxText = std::uint64_t{512} << 20;

    static bool pack(const std::string& text, std::vector<std::uint8_t>& chunk, std::string& error);
    static bool unpack(const std::vector<std::uint8_t>& chunk, std::string& text, std::string& error);
};

} // namespace kestro::auhost
