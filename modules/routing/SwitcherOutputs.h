#pragma once

#include <cstdint>

namespace kestro {

class ParameterSource;

// The output choice the switchers share: "Active Output" (id 0, a choice
// of "Output 1".."Output N") and a hidden "Processing Mode Output K" per
// output (id K: 0 for the active output, 1 for the others), kept in step
// with each other and carried over the parameter links.
class SwitcherOutputs {
public:
    enum ParameterIds : std::int32_t { ActiveOutputId = 0, FirstModeId = 1 };

    // GUI thread: declares the parameters of count outputs.
    static void declare(ParameterSource& owner, std::int32_t count);

    // Sets "Active Output" and every output's mode, the mutes first, and
    // carries each over its links (not back to the owner).
    static void publish(ParameterSource& owner, std::int32_t count, std::int32_t active);

    // The output a change of parameter id asks for: "Active Output" (within
    // range) when it changed or all did, the output whose mode was set to
    // 0; -1 for any other change.
    static std::int32_t requested(ParameterSource& owner, std::int32_t id, std::int32_t count);
};

} // namespace kestro
