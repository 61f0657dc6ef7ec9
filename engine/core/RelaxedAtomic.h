#pragma once

#include <atomic>

namespace kestro {

// A value that one thread writes and another reads without ordering
// anything else by it: flags and modes that the GUI or a control thread sets
// and the render thread picks up at its next block. Loads and stores are
// plain moves; read-modify-write forms are not atomic as a whole, which is
// enough for values with one writer at a time.
template <class T>
class RelaxedAtomic {
public:
    constexpr RelaxedAtomic(T value = T()) noexcept : value_(value) {}
    RelaxedAtomic(const RelaxedAtomic&) = delete;
    // Takes the other's value, so that `settled = requested` reads naturally.
    RelaxedAtomic& operator=(const RelaxedAtomic& other) noexcept { return *this = static_cast<T>(other); }

    operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
    RelaxedAtomic& operator=(T value) noexcept {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    RelaxedAtomic& operator+=(T delta) noexcept { return *this = static_cast<T>(*this + delta); }

private:
    std::atomic<T> value_;
};

} // namespace kestro
