#pragma once

#include <cstdint>
#include <cstdlib>

namespace kestro {

// The delay line's memory: a power-of-two ring written downwards. All of
// its room is taken when it is made (off the render thread); growing on
// the render thread only widens the mask and restarts from silence, and
// clearing only forgets what was written, so neither allocates nor walks
// the memory. Samples older than the last restart read as 0.
class DelayRing {
public:
    static constexpr std::uint32_t kInitialSize = 131072;  // 2^17
    static constexpr std::uint32_t kCapacity = 8388608;    // 2^23: every clamped delay fits
    static constexpr std::uint32_t kLastGrowth = 4194304;  // 2^22: no growth beyond the next size

    DelayRing() = default;
    ~DelayRing() { std::free(data_); }
    DelayRing(const DelayRing&) = delete;
    DelayRing& operator=(const DelayRing&) = delete;

    // Off the render thread. False when the memory could not be had.
    bool allocate() {
        data_ = static_cast<double*>(std::calloc(kCapacity, sizeof(double)));
        restart(kInitialSize);
        return data_ != nullptr;
    }
    bool ok() const { return data_ != nullptr; }
    std::uint32_t size() const { return mask_ + 1; }

    // Render thread: makes room for a tap `need` samples back.
    void ensure(std::uint32_t need) {
        const std::uint32_t current = size();
        if (current > need || current > kLastGrowth)
            return;
        std::uint32_t grown = current;
        while (grown <= need && grown < kCapacity)
            grown <<= 1;
        restart(grown);
    }
    void write(double x) {
        data_[w_] = x;
        last_ = w_;
        w_ = (w_ - 1) & mask_;
        if (valid_ < mask_ + 1)
            ++valid_;
    }
    // The sample that entered k samples before the one just written.
    double tap(std::int64_t k) const {
        if (k < 0 || static_cast<std::uint64_t>(k) >= valid_)
            return 0.0;
        return data_[(last_ + static_cast<std::uint32_t>(k)) & mask_];
    }
    // Everything written so far reads as silence.
    void clear() { valid_ = 0; }

private:
    void restart(std::uint32_t size) {
        mask_ = size - 1;
        w_ = mask_;
        last_ = mask_;
        valid_ = 0;
    }

    double* data_ = nullptr;
    std::uint32_t mask_ = kInitialSize - 1;
    std::uint32_t w_ = kInitialSize - 1;
    std::uint32_t last_ = kInitialSize - 1;
    std::uint32_t valid_ = 0;
};

} // namespace kestro
