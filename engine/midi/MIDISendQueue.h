#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestro {

// The messages one output port sends, on their way from the render thread
// to the thread that hands them to the MIDI backend (whose send may lock):
// a preallocated byte ring of whole messages with their time stamps, one
// producer, one consumer. A message that finds no room is dropped and
// counted; nothing waits.
class MIDISendQueue {
public:
    static constexpr std::size_t kCapacity = std::size_t{1} << 17;
    // The longest message taken, a system-exclusive buffer's worth.
    static constexpr std::size_t kMaxMessage = 65535;

    MIDISendQueue();
    MIDISendQueue(const MIDISendQueue&) = delete;
    MIDISendQueue& operator=(const MIDISendQueue&) = delete;

    // Producer. False (counted) when count is 0, above kMaxMessage or
    // finds no room.
    bool push(const std::uint8_t* bytes, std::size_t count, std::uint64_t stampNanos);

    // Consumer. Hands every waiting message, in order, to deliver(bytes,
    // count, stamp) and answers how many; message is scratch room of at
    // least kMaxMessage bytes.
    template <class Deliver>
    std::size_t drain(std::uint8_t* message, Deliver&& deliver) {
        std::size_t n = 0;
        std::uint64_t read = read_.load(std::memory_order_relaxed);
        for (;;) {
            const std::uint64_t write = write_.load(std::memory_order_acquire);
            if (read == write)
                break;
            Header header{};
            copyOut(read, reinterpret_cast<std::uint8_t*>(&header), sizeof header);
            copyOut(read + sizeof header, message, header.count);
            read += sizeof header + header.count;
            read_.store(read, std::memory_order_release);
            deliver(static_cast<const std::uint8_t*>(message), static_cast<std::size_t>(header.count), header.stamp);
            ++n;
        }
        return n;
    }

    bool empty() const { return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire); }
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Header {
        std::uint64_t stamp;
        std::uint32_t count;
        std::uint32_t unused;
    };

    void copyIn(std::uint64_t at, const std::uint8_t* from, std::size_t count);
    void copyOut(std::uint64_t at, std::uint8_t* to, std::size_t count) const;

    std::unique_ptr<std::uint8_t[]> ring_;
    // Byte counts since the start; positions are taken modulo the capacity.
    alignas(64) std::atomic<std::uint64_t> write_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace kestro
