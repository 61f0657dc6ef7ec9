#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// One parameter line of a cached preset, as read.
struct CachedParameter {
    std::int32_t id = 0;
    std::string valueText;
    double userMin = 0.0;
    double userMax = 0.0;
    double mutationFactor = 0.0;
    bool lockedForRandom = false;
};

// One preset of a cached block, as read.
struct CachedPreset {
    std::string name;      // converted from ISO-8859-1
    bool hasName = false;  // the element had a name attribute
    bool readOnly = false;
    std::vector<CachedParameter> parameters;  // document order
    std::map<std::string, std::string> attributes;
};

// The presets read from one embedded block, under the type they were read
// for and the block's text itself, so only a block with exactly the same
// text is served from it.
struct PresetCacheEntry {
    std::string typeKey;
    std::string blockText;
    std::vector<CachedPreset> presets;
};

// Presets of the embedded blocks read during one layout load, so that many
// modules with identical blocks decode and parse it once. Filled and read
// by the layout reader's PresetSerializer, emptied when that serializer is
// destroyed.
//
// Process-wide, created on first use; GUI thread only, no lock.
class PresetCache {
public:
    static PresetCache& instance();

    // The entry of exactly this type and block text, or null.
    const PresetCacheEntry* find(const std::string& typeKey, const std::string& blockText) const;
    // Keeps the entry unless one with the same key is there.
    void add(PresetCacheEntry entry);
    void clear();
    std::size_t size() const { return entries_.size(); }

private:
    PresetCache() = default;

    std::map<std::pair<std::string, std::string>, PresetCacheEntry> entries_;
};

} // namespace kestro
