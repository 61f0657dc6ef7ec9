#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// One host-device variant the plug-in offers: the kinds of host-device
// module the factory can create.
struct PluginDeviceRecord {
    static constexpr std::int32_t kInput = 0;
    static constexpr std::int32_t kOutput = 1;
    static constexpr std::int32_t kDuplex = 2;

    std::int32_t kind = kDuplex;
    std::string name;
    std::int32_t inputs = 0;   // audio inputs of the module
    std::int32_t outputs = 0;  // audio outputs of the module
};

} // namespace kestro
