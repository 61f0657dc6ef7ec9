#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestro {

struct IORequest;

// A bounded multi-producer queue of request pointers (Vyukov's cells with
// sequence numbers): producers on any thread, the render thread included,
// never block or allocate; the single consumer is the disk thread.
class IORequestQueue {
public:
    explicit IORequestQueue(std::size_t capacityPowerOfTwo = 4096)
        : mask_(capacityPowerOfTwo - 1), cells_(new Cell[capacityPowerOfTwo]) {
        for (std::size_t i = 0; i < capacityPowerOfTwo; ++i)
            cells_[i].sequence.store(i, std::memory_order_relaxed);
    }

    // False when full.
    bool push(IORequest* request) {
        std::size_t position = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & mask_];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(position);
            if (difference == 0) {
                if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.request = request;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;
            } else {
                position = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // Consumer only. Null when empty.
    IORequest* pop() {
        Cell& cell = cells_[head_ & mask_];
        if (cell.sequence.load(std::memory_order_acquire) != head_ + 1)
            return nullptr;
        IORequest* request = cell.request;
        cell.sequence.store(head_ + mask_ + 1, std::memory_order_release);
        ++head_;
        return request;
    }

private:
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        IORequest* request = nullptr;
    };
    const std::size_t mask_;
    std::unique_ptr<Cell[]> cells_;
    alignas(64) std::atomic<std::size_t> tail_{0};
    alignas(64) std::size_t head_ = 0;
};

} // namespace kestro
