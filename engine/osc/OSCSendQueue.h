#pragma once

#include "engine/osc/OSCEndpoint.h"
#include "engine/osc/OSCPacketWriter.h"
#include "engine/threads/Condition.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestro {

// One finished packet and the endpoint it goes to.
struct OSCSendRequest {
    std::array<std::uint8_t, OSCPacketWriter::kCapacity> data{};
    std::size_t length = 0;
    std::shared_ptr<OSCEndpoint> endpoint;
};

// The bounded, preallocated queue between the threads that send OSC (the
// render thread among them) and the send thread. A full queue, or on the
// render thread a busy lock, drops the packet and counts it; nothing here
// allocates after construction.
class OSCSendQueue {
public:
    static constexpr std::size_t kCapacity = 512;

    OSCSendQueue();

    // Any thread. tryOnly: never wait for the lock (render thread). False
    // when the packet was dropped.
    bool push(const OSCPacketWriter& packet, const std::shared_ptr<OSCEndpoint>& endpoint, bool tryOnly);
    // Send thread: moves every queued request into `out` (kept at capacity);
    // waits up to timeoutMs when none is queued and no stop is asked (the
    // flag is read under the lock, so a wake after setting it is never
    // lost). The count moved.
    std::size_t takeAll(std::vector<OSCSendRequest>& out, std::uint32_t timeoutMs, const std::atomic<bool>& stop);
    // Wakes a waiting takeAll.
    void wake();
    // Drops every queued request.
    void clear();

    std::uint64_t dropped() const { return dropped_.load(); }
    // A packet its sender could not even build or hand over (a busy lock).
    void countDrop() { dropped_.fetch_add(1); }

private:
    Condition condition_{"OSCCCond"};
    std::vector<OSCSendRequest> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace kestro
