/*
 * Keeps parsed presets in one map keyed by type and block text, which find searches and add fills
 * without replacing an entry.
 */
#include "persistence/PresetCache.h"

namespace kestro {

PresetCache& PresetCache::instance() {
    static PresetCache cache;
    return cache;
}

const PresetCacheEntry* PresetCache::find(const std::string& typeKey, const std::string& blockText) const {
    const auto it = entries_.find({typeKey, blockText});
    return it == entries_.end() ? nullptr : &it->second;
}

void PresetCache::add(PresetCacheEntry entry) {
    // Copies both strings, since the entry keeps its own when moved in.
    auto key = std::make_pair(entry.typeKey, entry.blockText);
    entries_.try_emplace(std::move(key), std::move(entry));
}

void PresetCache::clear() { entries_.clear(); }

} // namespace kestro
