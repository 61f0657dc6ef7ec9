#pragma once

#include <cstdint>
#include <optional>

namespace kestro {

class ParameterSource;
class DSPInfo;

// "Size in ms" of the audio buffers: a value outside [minMs, maxMs] is
// refused and the parameter goes back to the size in use (the default when
// none was applied yet); after a change of the DSP context a refused value
// gives way to the last size applied. Off the render thread.
class BufferSizeRule {
public:
    static constexpr double kDefaultMs = 5000.0;

    struct Size {
        double ms;
        std::uint32_t frames;  // usable samples at the context's rate
    };

    BufferSizeRule(double minMs, double maxMs) : minMs_(minMs), maxMs_(maxMs) {}

    // The size parameter id asks for when it is accepted; when it is
    // refused, the parameter is put back to inUseMs (0: none) and carried
    // over its links, and there is no answer. Nothing either without a
    // context (info null).
    std::optional<Size> requested(ParameterSource& owner, std::int32_t id, double inUseMs, const DSPInfo* info) const;

    // Before the size is applied again for a new context: a refused value
    // takes keepMs (the size applied before, 0: none).
    void keepApplied(ParameterSource& owner, std::int32_t id, double keepMs) const;

private:
    bool accepts(double ms) const { return ms >= minMs_ && ms <= maxMs_; }

    double minMs_;
    double maxMs_;
};

} // namespace kestro
