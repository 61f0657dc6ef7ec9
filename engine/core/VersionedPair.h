#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kestro {

// Two values that only make sense together (a range's two ends), published
// by control threads and read by the render thread as one pair: a version
// count is odd while a pair is being written, and a read that meets an odd
// or moved count reports failure instead of mixing the two. Writers take a
// small lock of their own, which the render side never touches, so it never
// waits: it keeps the last pair it read.
template <class T>
class VersionedPair {
public:
    static_assert(std::atomic<T>::is_always_lock_free);

    constexpr VersionedPair(T first = T(), T second = T()) noexcept : first_(first), second_(second) {}
    VersionedPair(const VersionedPair&) = delete;
    VersionedPair& operator=(const VersionedPair&) = delete;

    // Any thread but the render one; may run while audio runs.
    void store(T first, T second) {
        update([&](T& a, T& b) {
            a = first;
            b = second;
        });
    }

    // change(first, second) turns the present pair into the new one, with
    // no other writer in between (a rule that moves one end for the other).
    template <class Change>
    void update(Change&& change) {
        std::lock_guard<std::mutex> lock(writer_);
        T a = first_.load(std::memory_order_relaxed);
        T b = second_.load(std::memory_order_relaxed);
        change(a, b);
        const std::uint32_t version = version_.load(std::memory_order_relaxed);
        version_.store(version + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        first_.store(a, std::memory_order_relaxed);
        second_.store(b, std::memory_order_relaxed);
        version_.store(version + 2, std::memory_order_release);
    }

    // Any thread, never blocks. False while a pair is being written: first
    // and second are left as they were.
    bool tryLoad(T& first, T& second) const {
        const std::uint32_t version = version_.load(std::memory_order_acquire);
        const T a = first_.load(std::memory_order_relaxed);
        const T b = second_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((version & 1u) != 0 || version_.load(std::memory_order_relaxed) != version)
            return false;
        first = a;
        second = b;
        return true;
    }

    // One value on its own, for readers that need only one.
    T first() const { return first_.load(std::memory_order_relaxed); }
    T second() const { return second_.load(std::memory_order_relaxed); }

private:
    std::mutex writer_;
    std::atomic<std::uint32_t> version_{0};
    std::atomic<T> first_;
    std::atomic<T> second_;
};

} // namespace kestro
