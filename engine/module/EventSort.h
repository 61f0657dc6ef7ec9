#pragma once

#include <cstddef>
#include <vector>

namespace kestro {

// Stable sort of a block's events by offset without allocating once the
// scratch vector has grown to the working size. Events usually arrive
// sorted, or as a few sorted runs (one per cable), so the common cases are
// a single check or a short insertion sort; long unsorted lists are merged
// bottom-up through the scratch vector, which is left empty.
template <class Event, class Key>
void stableSortByOffset(std::vector<Event>& events, std::vector<Event>& scratch, Key key) {
    const std::size_t n = events.size();
    std::size_t firstOut = 1;
    while (firstOut < n && !(key(events[firstOut]) < key(events[firstOut - 1])))
        ++firstOut;
    if (firstOut >= n)
        return;

    constexpr std::size_t kInsertionLimit = 32;
    Event* data = events.data();
    if (n <= kInsertionLimit) {
        for (std::size_t i = firstOut; i < n; ++i) {
            if (!(key(data[i]) < key(data[i - 1])))
                continue;
            Event moving = data[i];
            std::size_t j = i;
            for (; j > 0 && key(moving) < key(data[j - 1]); --j)
                data[j] = data[j - 1];
            data[j] = moving;
        }
        return;
    }

    scratch.resize(n);
    Event* from = data;
    Event* to = scratch.data();
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t left = 0; left < n; left += 2 * width) {
            const std::size_t mid = left + width < n ? left + width : n;
            const std::size_t right = left + 2 * width < n ? left + 2 * width : n;
            std::size_t a = left, b = mid, out = left;
            // Ties take the left run first: that keeps the order of arrival.
            while (a < mid && b < right)
                to[out++] = key(from[b]) < key(from[a]) ? from[b++] : from[a++];
            while (a < mid)
                to[out++] = from[a++];
            while (b < right)
                to[out++] = from[b++];
        }
        Event* swap = from;
        from = to;
        to = swap;
    }
    if (from != data) {
        for (std::size_t i = 0; i < n; ++i)
            data[i] = from[i];
    }
    scratch.clear();
}

} // namespace kestro
