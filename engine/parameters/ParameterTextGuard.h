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
// The render thread's own changes take nothing: its reads follow them.
// Parameters share a small table of counters, so nothing is added to them.
class ParameterTextGuard {
public:
    class Write {
    public:
        explicit Write(const Parameter* p) : slot_(TraceLog::isRenderThread() ? nullptr : &slotOf(p)) {
            if (!slot_)
                return;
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
        }
        Write(const Write&) = delete;
        Write& operator=(const Write&) = delete;

    private:
        std::atomic<std::int32_t>* slot_;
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

private:
    static constexpr std::size_t kSlots = 64;
    // -1 while a change is made, else the reads in progress.
    static std::atomic<std::int32_t>& slotOf(const Parameter* p) {
        static std::atomic<std::int32_t> slots[kSlots] = {};
        const auto bits = reinterpret_cast<std::uintptr_t>(p);
        return slots[(bits >> 4 ^ bits >> 10) % kSlots];
    }
};

} // namespace kestro
