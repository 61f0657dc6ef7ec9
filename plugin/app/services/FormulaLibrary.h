#pragma once

#include <atomic>

namespace kestro {

// Whether the formula compiler library is bound in this process. The
// formula modules bind it on their first initialisation; shutdown clears the
// flag so that the next start-up binds it again.
class FormulaLibrary {
public:
    static bool isBound() { return bound_.load(std::memory_order_acquire); }
    static void setBound(bool bound) { bound_.store(bound, std::memory_order_release); }

private:
    static inline std::atomic<bool> bound_{false};
};

} // namespace kestro
