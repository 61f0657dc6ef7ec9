/*
 * Pages are made on the main thread and filled on the render thread, which therefore never
 * allocates; push refuses an entry whose page is not there yet.
 */
#include "modules/midiseq/TakeTempos.h"

namespace kestro {

TakeTempos::TakeTempos() {
    keepRoom();
}

void TakeTempos::keepRoom() {
    const std::size_t inUse = size_.load(std::memory_order_relaxed) / kPageEntries;
    std::size_t made = made_.load(std::memory_order_relaxed);
    while (made < kMaxPages && made < inUse + 2) {
        pages_[made] = std::make_unique<Entry[]>(kPageEntries);
        // Stored after the page is set, so a push that reads this count also sees the page.
        made_.store(++made, std::memory_order_release);
    }
}

bool TakeTempos::push(const Entry& entry) {
    const std::size_t k = size_.load(std::memory_order_relaxed);
    if (k / kPageEntries >= made_.load(std::memory_order_acquire))
        return false;
    pages_[k / kPageEntries][k % kPageEntries] = entry;
    size_.store(k + 1, std::memory_order_relaxed);
    return true;
}

} // namespace kestro
