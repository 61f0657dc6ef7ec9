#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

class DSPInfo;
class LayoutGroup;
class Vorbel;

// Whether a layout can run a block shorter than its context's, as a host
// call of fewer frames asks: every module then processes exactly those
// frames (DSPInfo::setBlockFrames) and the layout's time follows the host's.
// A module that keeps block-sized state of its own (spectral frames, a
// container or adapter with contexts of its own, a ring of whole blocks, a
// hosted plug-in or ReWire device told its block size) cannot; a layout holding one runs a
// whole block padded with silence instead.
//
// Decided once per graph generation, on the render thread under the graph
// lock, walking storage reserved when the check is made: a layout of more
// modules than that room pads as well.
class ShortBlockCheck {
public:
    static constexpr std::size_t kMaxModules = 4096;

    ShortBlockCheck();

    // Render thread, graph lock held; never allocates. True when every
    // module under top runs short blocks on context info. Decides again
    // after a graph change, with one log line naming the outcome.
    bool fits(LayoutGroup* top, const DSPInfo* info);
    // Why the module cannot run a short block on context info, or null.
    static const char* reasonAgainst(Vorbel& module, const DSPInfo* info);
    // The next fits() decides again.
    void forget() { decided_ = false; }

private:
    bool decide(LayoutGroup* top, const DSPInfo* info);

    std::vector<Vorbel*> walk_;
    std::uint64_t generation_ = 0;
    bool decided_ = false;
    bool fits_ = false;
};

} // namespace kestro
