/*
 * Keeps keys and targets in two parallel arrays sorted by key, where one index belongs to one
 * entry in both. Binary searches over the first size_ places find the run of equal keys; a new
 * entry goes behind its run and a removal takes the run's last, so equal keys behave as a stack.
 * Insertion and removal shift the tail of both arrays by one place, and whatever lies from size_
 * on is leftover that no search reads.
 */
#include "modules/midiconv/TransposedNotes.h"

#include "engine/module/MIDINoteMonitor.h"

#include <algorithm>

namespace kestro {

namespace {
namespace transposed_notes {
// Cents as the note monitor compares them: a note carrying NaN is found
// again at its end instead of taking a place for good, and the order stays
// strict for lower_bound.
bool before(const NoteKey& a, const NoteKey& b) {
    if (a.note != b.note)
        return a.note < b.note;
    if (!MIDINoteMonitor::sameCents(a.cents, b.cents))
        return MIDINoteMonitor::centsBefore(a.cents, b.cents);
    return a.channel < b.channel;
}
// Has to agree with before: two keys that neither orders first must be the same here, or take
// would reject the entry its search found.
bool same(const NoteKey& a, const NoteKey& b) {
    return a.note == b.note && MIDINoteMonitor::sameCents(a.cents, b.cents) && a.channel == b.channel;
}
} // namespace transposed_notes
} // namespace

std::size_t TransposedNotes::lowerBound(const NoteKey& key) const {
    return static_cast<std::size_t>(
        std::lower_bound(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(size_), key,
                         transposed_notes::before) -
        keys_.begin());
}

std::size_t TransposedNotes::upperBound(const NoteKey& key) const {
    return static_cast<std::size_t>(
        std::upper_bound(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(size_), key,
                         transposed_notes::before) -
        keys_.begin());
}

bool TransposedNotes::contains(const NoteKey& key) const {
    const std::size_t i = lowerBound(key);
    return i < size_ && transposed_notes::same(keys_[i], key);
}

bool TransposedNotes::insert(const NoteKey& key, const NoteTarget& target) {
    if (size_ == kCapacity)
        return false;
    // Behind the equal keys, not ahead of them: with the key already at 3 and 4, the new entry
    // goes to 5.
    const std::size_t i = upperBound(key);
    // The ranges overlap and move up, so the copy runs from the back; the full check above keeps
    // size_ + 1 within the array.
    std::copy_backward(keys_.begin() + static_cast<std::ptrdiff_t>(i), keys_.begin() + static_cast<std::ptrdiff_t>(size_),
                       keys_.begin() + static_cast<std::ptrdiff_t>(size_ + 1));
    std::copy_backward(targets_.begin() + static_cast<std::ptrdiff_t>(i),
                       targets_.begin() + static_cast<std::ptrdiff_t>(size_),
                       targets_.begin() + static_cast<std::ptrdiff_t>(size_ + 1));
    keys_[i] = key;
    targets_[i] = target;
    ++size_;
    return true;
}

bool TransposedNotes::take(const NoteKey& key, NoteTarget& target) {
    // The last of the key's entries is its latest.
    const std::size_t end = upperBound(key);
    // The search gives the place after the run, so 0 means no stored key is at or before this one.
    if (end == 0 || !transposed_notes::same(keys_[end - 1], key))
        return false;
    const std::size_t i = end - 1;
    target = targets_[i];
    std::copy(keys_.begin() + static_cast<std::ptrdiff_t>(i + 1), keys_.begin() + static_cast<std::ptrdiff_t>(size_),
              keys_.begin() + static_cast<std::ptrdiff_t>(i));
    std::copy(targets_.begin() + static_cast<std::ptrdiff_t>(i + 1),
              targets_.begin() + static_cast<std::ptrdiff_t>(size_), targets_.begin() + static_cast<std::ptrdiff_t>(i));
    --size_;
    return true;
}

} // namespace kestro
