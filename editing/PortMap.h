#pragma once

#include "engine/module/ChannelInfo.h"
#include "engine/module/LinkInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// Ports of two modules (or of one group before and after a change)
// correspond by kind and index within the kind, not by position.
namespace port_map {

// For each old port in order, the position in the new list of the port of
// the same kind and index within the kind; -1 when there is none.
std::vector<std::int32_t> build(const std::vector<ChannelInfo>& oldPorts, const std::vector<ChannelInfo>& newPorts);

// The cables of uid moved onto the other module's ports: the input side
// (cables into uid) first, then the output side (cables out of uid), in
// cable order, ends naming uid renamed to newUID. Cables whose port has
// no counterpart are dropped.
std::vector<LinkInfo> remap(const std::vector<LinkInfo>& cables, const std::string& uid, const std::string& newUID,
                            const std::vector<std::int32_t>& inputMap, const std::vector<std::int32_t>& outputMap);

} // namespace port_map
} // namespace kestro
