/*
 * Translates cables from one module's ports to another's. build() turns two port lists into a
 * table of channel numbers, and remap() sends cable ends through the table for their side.
 */
#include "editing/PortMap.h"

namespace kestro::port_map {

std::vector<std::int32_t> build(const std::vector<ChannelInfo>& oldPorts, const std::vector<ChannelInfo>& newPorts) {
    std::vector<std::int32_t> map;
    map.reserve(oldPorts.size());
    for (const ChannelInfo& port : oldPorts) {
        // Old ports A0, A1, B0 against new ports A0, B0 give 0, -1, 1: B0 moves from position 2 to
        // 1 and A1 has no counterpart.
        std::int32_t found = -1;
        for (std::size_t i = 0; i < newPorts.size(); ++i)
            if (newPorts[i].kind == port.kind && newPorts[i].indexInKind == port.indexInKind) {
                found = static_cast<std::int32_t>(i);
                break;
            }
        map.push_back(found);
    }
    return map;
}

namespace {

// A channel outside the table counts as having no counterpart: with three entries, channel 3 or -1
// gives -1.
std::int32_t through(const std::vector<std::int32_t>& map, std::int32_t channel) {
    return channel >= 0 && static_cast<std::size_t>(channel) < map.size() ? map[static_cast<std::size_t>(channel)] : -1;
}

} // namespace

std::vector<LinkInfo> remap(const std::vector<LinkInfo>& cables, const std::string& uid, const std::string& newUID,
                            const std::vector<std::int32_t>& inputMap, const std::vector<std::int32_t>& outputMap) {
    std::vector<LinkInfo> out;
    auto rename = [&](LinkInfo link) {
        if (link.producerId == uid)
            link.producerId = newUID;
        if (link.listenerId == uid)
            link.listenerId = newUID;
        out.push_back(link);
    };
    // The loop variable is a copy, so the caller's cables stay as they were.
    for (LinkInfo link : cables) {
        if (link.producerId == uid || link.listenerId != uid)
            continue;
        link.listenerChannel = through(inputMap, link.listenerChannel);
        if (link.listenerChannel >= 0)
            rename(link);
    }
    for (LinkInfo link : cables) {
        if (link.producerId != uid)
            continue;
        link.producerChannel = through(outputMap, link.producerChannel);
        if (link.producerChannel >= 0)
            rename(link);
    }
    return out;
}

} // namespace kestro::port_map
