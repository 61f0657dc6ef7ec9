#pragma once

#include "platform/log/TraceLog.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace kestro {

class Parameter;

// A text value (a std::string) is changed by the GUI and OSC threads while
// the render thread may send it over OSC. A change made off the render
// thread waits for the reads in progress and keeps new ones out; a read on
// the render thread only tries and gives up while a change is under way.
// The render thread also changes texts, over links from values it moves;
// those changes never wait: they mark the slot's change count, and a read
// off the render thread (readWhole) copies again when a change met it.
// Such changes never need a new buffer for a choice (the parameter keeps
// room for its longest one), so a copy that meets one reads live memory.
// Parameters share small tables of counters, so nothing is added to them.
class ParameterTextGuard {
public:
    class Write {
    public:
        explicit Write(const Parameter* p) : slot_(TraceLog::isRenderThread() ? nullptr : &slotOf(p)) {
            if (!slot_) {
                changes_ = &changesOf(p);
                changes_->fetch_add(1, std::memory_order_relaxed);
                std::atomic_thread_fence(std::memory_order_release);
                return;
            }
            for (std::int32_t idle = 0;;) {
                std::int32_t expected = 0;
                if (slot_->compare_exchange_weak(expected, -1, std::memory_order_acquire))
                    return;
                if (++idle > 64)
                    std::this_thread::yield();
            }
        }
        ~Write() {
            if (slot_)
                slot_->store(0, std::memory_order_release);
            else
                changes_->fetch_add(kChanged - 1, std::memory_order_release);
        }
        Write(const Write&) = delete;
        Write& operator=(const Write&) = delete;

    private:
        std::atomic<std::int32_t>* slot_;
        std::atomic<std::uint32_t>* changes_ = nullptr;
    };

    class Read {
    public:
        // Off the render thread a read waits for a change under way. Null
        // guards nothing.
        explicit Read(const Parameter* p) : slot_(p ? &slotOf(p) : nullptr), held_(true) {
            if (!slot_)
                return;
            const bool render = TraceLog::isRenderThread();
            std::int32_t seen = slot_->load(std::memory_order_relaxed);
            for (std::int32_t idle = 0;;) {
                if (seen >= 0 && slot_->compare_exchange_weak(seen, seen + 1, std::memory_order_acquire))
                    return;
                if (seen < 0) {
                    if (render) {
                        slot_ = nullptr;
                        held_ = false;
                        return;
                    }
                    if (++idle > 64)
                        std::this_thread::yield();
                    seen = slot_->load(std::memory_order_relaxed);
                }
            }
        }
        ~Read() {
            if (slot_)
                slot_->fetch_sub(1, std::memory_order_release);
        }
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;
        bool held() const { return held_; }

    private:
        std::atomic<std::int32_t>* slot_;
        bool held_;
    };

    // Runs read, which copies what it needs of p's text, so that the copy
    // is whole: off the render thread under a Read, again while a render
    // thread's change met it. On the render thread it just runs.
    template <class Read_>
    static void readWhole(const Parameter* p, Read_ read) {
        if (TraceLog::isRenderThread()) {
            read();
            return;
        }
        const Read reading(p);
        std::atomic<std::uint32_t>& changes = changesOf(p);
        for (std::int32_t idle = 0;; ++idle) {
            const std::uint32_t before = changes.load(std::memory_order_acquire);
            if ((before & kWriting) == 0) {
                read();
                std::atomic_thread_fence(std::memory_order_acquire);
                if (changes.load(std::memory_order_relaxed) == before)
                    return;
            }
            if (idle > 64)
                std::this_thread::yield();
        }
    }

private:
    static constexpr std::size_t kSlots = 64;
    // A render thread's change: the low byte counts those under way (more
    // than one render thread may write), the rest counts those made.
    static constexpr std::uint32_t kWriting = 0xff;
    static constexpr std::uint32_t kChanged = 0x100;
    static std::size_t indexOf(const Parameter* p) {
        const auto bits = reinterpret_cast<std::uintptr_t>(p);
        return (bits >> 4 ^ bits >> 10) % kSlots;
    }
    // -1 while a change is made, else the reads in progress.
    static std::atomic<std::int32_t>& slotOf(const Parameter* p) {
        static std::atomic<std::int32_t> slots[kSlots] = {};
        return slots[indexOf(p)];
    }
    static std::atomic<std::uint32_t>& changesOf(const Parameter* p) {
        static std::atomic<std::uint32_t> changes[kSlots] = {};
        return changes[indexOf(p)];
    }
};

} // namespace kestro
