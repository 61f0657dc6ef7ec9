#pragma once

#include <atomic>
#include <cstdint>

namespace kestro {

// Hands copies of a value from one writer thread to one reader thread
// without either waiting: the writer fills its own slot and swaps it with
// the shared one; the reader swaps the shared one for its own when it holds
// something newer. T must be trivially copyable.
template <class T>
class TripleBuffer {
public:
    // Writer thread.
    T& back() { return slots_[back_]; }
    void publish() {
        back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
    }

    // Reader thread: the latest published value (or the last one read).
    const T& read() {
        if (middle_.load(std::memory_order_relaxed) & kFresh)
            front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        return slots_[front_];
    }

private:
    static constexpr std::uint32_t kIndex = 3, kFresh = 4;
    T slots_[3]{};
    std::uint32_t back_ = 0;
    std::atomic<std::uint32_t> middle_{1};
    std::uint32_t front_ = 2;
};

} // namespace kestro
