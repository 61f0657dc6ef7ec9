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
    // Render thread. slot: below 32. True when the command is to be posted:
    // at the first mark since the last take, and again at the next mark
    // after a full queue dropped events from the render thread, which may
    // have been this command (the marks would otherwise wait for good).
    bool mark(std::uint32_t slot) {
        const bool first = marks_.fetch_or(1u << slot, std::memory_order_acq_rel) == 0;
        const std::uint64_t drops = drops_.load(std::memory_order_acquire);
        if (!first && postedAtDrops_.load(std::memory_order_relaxed) == drops)
            return false;
        postedAtDrops_.store(drops, std::memory_order_relaxed);
        return true;
    }
    // GUI thread, in the command: the marked slots as bits, now cleared.
    // A command posted again after a drop may find none.
    std::uint32_t take() { return marks_.exchange(0, std::memory_order_acq_rel); }

    // The event queue dropped an event from the render thread.
    static void renderEventDropped() { drops_.fetch_add(1, std::memory_order_acq_rel); }

private:
    inline static std::atomic<std::uint64_t> drops_{0};

    std::atomic<std::uint32_t> marks_{0};
    std::atomic<std::uint64_t> postedAtDrops_{0};
};

} // namespace kestro
