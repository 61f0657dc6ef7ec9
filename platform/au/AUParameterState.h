#pragma once

#include "platform/au/AUTypes.h"

#include <cstdint>
#include <vector>

namespace kestro::au {

class AUBase;

// The parameter values inside a unit's class information ("data"): for each
// element of the global, input and output scopes that holds parameters, a
// section of big-endian 32-bit words
//   scope, element, count, then count pairs of (id, value bits).
class AUParameterState {
public:
    struct Value {
        AudioUnitScope scope;
        AudioUnitElement element;
        AudioUnitParameterID id;
        Float32 value;
    };

    static std::vector<std::uint8_t> encode(AUBase& unit);
    // False for a truncated or malformed block; values is then unchanged.
    static bool decode(const std::vector<std::uint8_t>& bytes, std::vector<Value>& values);
    // Sets the values whose element and parameter exist; others are skipped.
    // Host thread; no parameter is created.
    static void apply(AUBase& unit, const std::vector<Value>& values);
};

} // namespace kestro::au
