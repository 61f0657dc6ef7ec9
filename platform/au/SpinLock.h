#pragma once

#include <atomic>

namespace kestro::au {

// A lock for critical sections of a few loads and stores (swapping a list
// pointer, copying a small record), so the render thread may take it. Never
// hold it across a call that can block or allocate.
class SpinLock {
public:
    void lock() noexcept {
        while (flag_.test_and_set(std::memory_order_acquire)) {
            while (flag_.test(std::memory_order_relaxed))
                __builtin_ia32_pause();
        }
    }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

} // namespace kestro::au
