#pragma once

#include <atomic>
#include <cstdint>

namespace kestro {

// Changes whose handling belongs to the GUI thread (reading the media pool,
// taking or giving back its references, copying a file) that reach a module
// on the render thread too, over a link from a value moved there. The
// render thread marks the change; the first mark since the GUI thread last
// took them asks the module to post the command that takes them. Neither
// side allocates or locks for it.
class RenderHandOff {
public:
    // Render thread. slot: below 32. True when the command is to be posted.
    bool mark(std::uint32_t slot) {
        return marks_.fetch_or(1u << slot, std::memory_order_acq_rel) == 0;
    }
    // GUI thread, in the command: the marked slots as bits, now cleared.
    std::uint32_t take() { return marks_.exchange(0, std::memory_order_acq_rel); }

private:
    std::atomic<std::uint32_t> marks_{0};
};

} // namespace kestro
