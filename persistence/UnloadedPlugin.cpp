#include "persistence/UnloadedPlugin.h"

namespace kestro {

UnloadedPlugin::~UnloadedPlugin() = default;

void UnloadedPlugin::keepRangeText(std::int32_t id, const std::string& bound, const std::string& text) {
    ranges_.emplace(std::make_pair(id, bound), text);
}

bool UnloadedPlugin::keptRangeText(std::int32_t id, const std::string& bound, std::string& out) const {
    const auto it = ranges_.find(std::make_pair(id, bound));
    if (it == ranges_.end())
        return false;
    out = it->second;
    return true;
}

} // namespace kestro
