#pragma once

#include "engine/media/MIDIFileWriter.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace kestro {

// The tempo and metre entries of a recorded take, in ascending time. The
// render thread appends, at most one entry a block; the room comes in pages
// made on the main thread (keepRoom, from the idle tick), which keeps a free
// page ahead of the one in use, so that a host's tempo ramp (a new tempo in
// every block) keeps its every change for hours. Reading and clearing take
// the owner's lock, as appending does.
class TakeTempos {
public:
    struct Entry {
        double at = 0.0;
        TempoSignature change;
    };
    static constexpr std::size_t kPageEntries = 4096;
    static constexpr std::size_t kMaxPages = 4096;

    TakeTempos();

    // Main thread, without the lock: a free page after the one in use.
    void keepRoom();
    // Back to no entries; the pages stay for the next take.
    void clear() { size_.store(0, std::memory_order_relaxed); }

    // Render thread. False when no room is left (the main thread fell
    // behind by a page, or the take passed all pages).
    bool push(const Entry& entry);
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    const Entry& back() const { return at(size_ - 1); }
    const Entry& at(std::size_t k) const { return pages_[k / kPageEntries][k % kPageEntries]; }

private:
    std::array<std::unique_ptr<Entry[]>, kMaxPages> pages_;
    // Pages made; the render thread uses those below.
    std::atomic<std::size_t> made_{0};
    // Entries held; read by keepRoom to find the page in use.
    std::atomic<std::size_t> size_{0};
};

} // namespace kestro
