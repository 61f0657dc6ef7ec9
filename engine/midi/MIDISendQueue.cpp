/*
 * A byte ring that carries messages, each behind a header with its time stamp and length. The
 * positions count all bytes ever written or read and are reduced to ring offsets only when
 * copying.
 */
#include "engine/midi/MIDISendQueue.h"

#include <cstring>

namespace kestro {

MIDISendQueue::MIDISendQueue() : ring_(new std::uint8_t[kCapacity]()) {}

// Splits a copy that runs past the end: with 10 bytes left and 16 to write, 10 go to the end and 6
// to the front.
void MIDISendQueue::copyIn(std::uint64_t at, const std::uint8_t* from, std::size_t count) {
    const std::size_t start = static_cast<std::size_t>(at % kCapacity);
    const std::size_t first = count < kCapacity - start ? count : kCapacity - start;
    std::memcpy(ring_.get() + start, from, first);
    if (first < count)
        std::memcpy(ring_.get(), from + first, count - first);
}

void MIDISendQueue::copyOut(std::uint64_t at, std::uint8_t* to, std::size_t count) const {
    const std::size_t start = static_cast<std::size_t>(at % kCapacity);
    const std::size_t first = count < kCapacity - start ? count : kCapacity - start;
    std::memcpy(to, ring_.get() + start, first);
    if (first < count)
        std::memcpy(to + first, ring_.get(), count - first);
}

bool MIDISendQueue::push(const std::uint8_t* bytes, std::size_t count, std::uint64_t stampNanos) {
    const std::uint64_t write = write_.load(std::memory_order_relaxed);
    const std::uint64_t used = write - read_.load(std::memory_order_acquire);
    // Header and bytes must fit together, so a message is queued whole or dropped and counted;
    // null or empty input counts as a drop too.
    if (!bytes || count == 0 || count > kMaxMessage || used + sizeof(Header) + count > kCapacity) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const Header header{stampNanos, static_cast<std::uint32_t>(count), 0};
    copyIn(write, reinterpret_cast<const std::uint8_t*>(&header), sizeof header);
    copyIn(write + sizeof header, bytes, count);
    // Stored last, with release, so a reader that sees the new position also sees the complete
    // message.
    write_.store(write + sizeof header + count, std::memory_order_release);
    return true;
}

} // namespace kestro
