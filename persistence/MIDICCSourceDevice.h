#pragma once

#include <cstdint>

namespace kestro {

// The part of a module with MIDI controller parameters that replacing it
// hands over (with its "CCTypes" attribute and its parameter links): the id
// its controller parameters start from. The editing commands find it with
// dynamic_cast.
class MIDICCSourceDevice {
public:
    virtual ~MIDICCSourceDevice() = default;
    virtual std::int32_t getCCBaseId() = 0;
};

} // namespace kestro
