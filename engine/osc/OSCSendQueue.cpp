/*
 * Passes finished packets from sending threads to the send thread through a fixed ring guarded by
 * one condition. push copies a packet in and signals; takeAll waits at most once, then empties the
 * ring.
 */
#include "engine/osc/OSCSendQueue.h"

#include <cstring>

namespace kestro {

OSCSendQueue::OSCSendQueue() : ring_(kCapacity) {}

bool OSCSendQueue::push(const OSCPacketWriter& packet, const std::shared_ptr<OSCEndpoint>& endpoint, bool tryOnly) {
    if (!(tryOnly ? condition_.tryLock() : condition_.lock())) {
        dropped_.fetch_add(1);
        return false;
    }
    const bool room = count_ < kCapacity;
    if (room) {
        // With head 510 and 3 queued, the slot is (510 + 3) % 512 = 1.
        OSCSendRequest& slot = ring_[(head_ + count_) % kCapacity];
        std::memcpy(slot.data.data(), packet.data(), packet.length());
        slot.length = packet.length();
        slot.endpoint = endpoint;
        ++count_;
    }
    condition_.unlock();
    if (!room) {
        dropped_.fetch_add(1);
        return false;
    }
    condition_.signal();
    return true;
}

std::size_t OSCSendQueue::takeAll(std::vector<OSCSendRequest>& out, std::uint32_t timeoutMs,
                                  const std::atomic<bool>& stop) {
    if (!condition_.lock())
        return 0;
    // One wait, not a loop: a timeout, a wake or a stop with nothing queued returns 0, and the
    // caller decides whether to call again.
    if (count_ == 0 && !stop.load())
        condition_.waitMs(timeoutMs);
    const std::size_t n = count_;
    // Grows once to full capacity and never shrinks, so only the first n entries of out are
    // current.
    if (out.size() < n)
        out.resize(kCapacity);
    for (std::size_t i = 0; i < n; ++i) {
        OSCSendRequest& slot = ring_[(head_ + i) % kCapacity];
        std::memcpy(out[i].data.data(), slot.data.data(), slot.length);
        out[i].length = slot.length;
        // Moving empties the slot's pointer, so the ring does not keep the endpoint alive.
        out[i].endpoint = std::move(slot.endpoint);
    }
    head_ = (head_ + n) % kCapacity;
    count_ = 0;
    condition_.unlock();
    return n;
}

void OSCSendQueue::wake() {
    if (condition_.lock()) {
        condition_.signal();
        condition_.unlock();
    }
}

void OSCSendQueue::clear() {
    if (!condition_.lock())
        return;
    for (std::size_t i = 0; i < count_; ++i)
        ring_[(head_ + i) % kCapacity].endpoint.reset();
    count_ = 0;
    condition_.unlock();
}

} // namespace kestro
