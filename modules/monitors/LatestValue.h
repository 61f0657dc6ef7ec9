#pragma once

#include <atomic>
#include <cstdint>

namespace kestro {

// The latest of a stream of values, handed from the render thread to the
// main thread without a lock or a queue: only the render thread writes it,
// and a reader sees each change at most once, the last one winning when
// several came between two reads.
template <class T>
class LatestValue {
public:
    // Render thread.
    void publish(T value) {
        value_.store(value, std::memory_order_relaxed);
        sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    // Main thread: the value when it changed since the last take.
    bool take(T& out) {
        const std::uint32_t sequence = sequence_.load(std::memory_order_acquire);
        if (sequence == seen_)
            return false;
        seen_ = sequence;
        out = value_.load(std::memory_order_relaxed);
        return true;
    }

private:
    std::atomic<T> value_{};
    std::atomic<std::uint32_t> sequence_{0};
    std::uint32_t seen_ = 0;  // main thread
};

} // namespace kestro
