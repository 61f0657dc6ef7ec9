#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

// Hands whole copies of a pair of spectral planes from the render thread to
// the GUI thread without either waiting: three slots, one the writer fills,
// one the reader holds and one in between that each swaps with its own.
// The reader's slot is never written, so it stays a consistent copy however
// long the reader takes over it.
class SpectrumHandOver {
public:
    // Any thread while the render thread is held off: every slot zeroed to
    // `floats` per plane.
    void resize(std::size_t floats) {
        for (Slot& slot : slots_) {
            slot.magnitudes.assign(floats, 0.0f);
            slot.frequencies.assign(floats, 0.0f);
        }
        back_ = 0;
        middle_.store(1, std::memory_order_relaxed);
        front_ = 2;
    }

    // Render thread: copies the planes into its slot and offers it.
    void publish(const float* magnitudes, const float* frequencies) {
        Slot& slot = slots_[back_];
        std::copy_n(magnitudes, slot.magnitudes.size(), slot.magnitudes.data());
        std::copy_n(frequencies, slot.frequencies.size(), slot.frequencies.data());
        back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
    }

    struct Planes {
        std::vector<float> magnitudes;
        std::vector<float> frequencies;
    };
    // GUI thread: the latest planes published (or the last ones taken, or
    // zeros), unchanged until the next call.
    const Planes& take() {
        if (middle_.load(std::memory_order_acquire) & kFresh)
            front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        return slots_[front_];
    }

private:
    using Slot = Planes;

    static constexpr std::uint32_t kIndex = 3, kFresh = 4;
    Slot slots_[3];
    std::uint32_t back_ = 0;
    std::atomic<std::uint32_t> middle_{1};
    std::uint32_t front_ = 2;
};

} // namespace kestro
