/*
 * Collects a loop's notes in any order and sorts them into a second array. The calls must run
 * clear, add, finish, because indexing and lowerBound read only the sorted array.
 */
#include "modules/stepseq/StepEventMap.h"

#include <algorithm>

namespace kestro {

StepEventMap::StepEventMap()
    : added_(std::make_unique<Entry[]>(kCapacity)), sorted_(std::make_unique<Entry[]>(kCapacity)) {}

void StepEventMap::add(double key, std::uint8_t status, std::uint8_t note, std::uint8_t velocity, int slot) {
    if (count_ >= kCapacity)
        return;
    // The clamp keeps slot + 1 inside the starts array of finish.
    added_[count_++] = Entry{key, status, note, velocity, static_cast<std::uint8_t>(std::clamp(slot, 0, kSlots - 1))};
}

void StepEventMap::finish() {
    std::size_t starts[kSlots + 1] = {};
    // Counts are stored one place up, so the running sum turns starts[s] into the first index of
    // slot s: slots 1, 3, 1 give slot 1 index 0 and slot 3 index 2.
    for (std::size_t i = 0; i < count_; ++i)
        ++starts[added_[i].slot + 1];
    for (int s = 0; s < kSlots; ++s)
        starts[s + 1] += starts[s];
    for (std::size_t i = 0; i < count_; ++i)
        sorted_[starts[added_[i].slot]++] = added_[i];
    // Stable: an entry only moves past entries with a strictly larger key.
    for (std::size_t i = 1; i < count_; ++i) {
        const Entry e = sorted_[i];
        std::size_t j = i;
        for (; j > 0 && sorted_[j - 1].key > e.key; --j)
            sorted_[j] = sorted_[j - 1];
        sorted_[j] = e;
    }
}

std::size_t StepEventMap::lowerBound(double key) const {
    const Entry* begin = sorted_.get();
    const Entry* found =
        std::lower_bound(begin, begin + count_, key, [](const Entry& e, double k) { return e.key < k; });
    return static_cast<std::size_t>(found - begin);
}

} // namespace kestro
