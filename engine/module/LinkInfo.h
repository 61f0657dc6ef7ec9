#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// One cable: an output port of the producer feeds an input port of the
// listener. Channels are positions in the module's output or input port
// list, counting all kinds. Layout files store exactly these four values.
struct LinkInfo {
    std::string producerId;            // UID of the module that feeds the cable
    std::int32_t producerChannel = 0;  // its output port
    std::string listenerId;            // UID of the module that receives it
    std::int32_t listenerChannel = 0;  // its input port

    bool operator==(const LinkInfo& other) const {
        return producerChannel == other.producerChannel && listenerChannel == other.listenerChannel &&
               producerId == other.producerId && listenerId == other.listenerId;
    }
    bool operator!=(const LinkInfo& other) const { return !(*this == other); }
};

} // namespace kestro
