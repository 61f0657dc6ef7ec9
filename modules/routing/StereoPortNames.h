#pragma once

#include "engine/module/ChannelInfo.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kestro {

// GUI thread, while the ports are built: the first count ports taken as
// stereo pairs are named "<prefix><n> Left" and "<prefix><n> Right", n
// counting pairs from 1.
inline void nameStereoPorts(std::vector<ChannelInfo>& ports, const std::string& prefix,
                            std::size_t count = static_cast<std::size_t>(-1)) {
    for (std::size_t k = 0; k < ports.size() && k < count; ++k)
        ports[k].name = prefix + std::to_string(k / 2 + 1) + (k % 2 ? " Right" : " Left");
}

} // namespace kestro
