#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// One bar of the play list: the sequence of every channel (64 silence),
// the tempo and the step count. Fields are relaxed atomics: the editor
// writes them while the render thread may read the event it is playing.
struct PlayListEvent {
    std::atomic<std::int32_t> channelSequences[16];
    std::atomic<float> bpm{120.0f};
    std::atomic<std::int32_t> numSteps{32};

    // The render side's copy of one event, read field by field.
    struct Values {
        std::int32_t channelSequences[16];
        float bpm;
        std::int32_t numSteps;
    };
    Values load() const;
    // A new event: silence on every channel, the given tempo and step count.
    void reset(float tempo, std::int32_t steps);
};

// The step sequencer's play list. Its room for kMaxEvents records is made
// once, so resizing never moves a record the render thread may be reading;
// the size and the first and last played indexes are whole 32-bit values.
// Records beyond the size keep their contents and are made new when the
// list grows over them.
class PlayList {
public:
    // The bound of the list and of the stored "playListSize".
    static constexpr std::uint32_t kMaxEvents = 4096;
    static constexpr float kMinBPM = 0.001f;
    static constexpr float kMaxBPM = 999.999f;

    PlayList();

    // Any thread.
    std::uint32_t size() const { return size_.load(std::memory_order_acquire); }
    // Not the render thread. Refuses (false) 0 and sizes over kMaxEvents.
    // Events added at the end are new ones with the current defaults.
    bool resize(std::uint32_t size);

    // index below kMaxEvents; events at or beyond size() are not played.
    PlayListEvent& event(std::uint32_t index) { return events_[index < kMaxEvents ? index : kMaxEvents - 1]; }
    const PlayListEvent& event(std::uint32_t index) const {
        return events_[index < kMaxEvents ? index : kMaxEvents - 1];
    }

    std::uint32_t startEvent() const { return start_.load(std::memory_order_relaxed); }
    std::uint32_t endEvent() const { return end_.load(std::memory_order_relaxed); }
    void setStartEvent(std::uint32_t index) { start_.store(index, std::memory_order_relaxed); }
    void setEndEvent(std::uint32_t index) { end_.store(index, std::memory_order_relaxed); }
    // Puts start and end back inside the list: start 0 and end size - 1 when
    // they are not below the size.
    void fitRange();

    float defaultBPM() const { return defaultBPM_.load(std::memory_order_relaxed); }
    std::int32_t defaultNumSteps() const { return defaultNumSteps_.load(std::memory_order_relaxed); }
    void setDefaultBPM(float bpm) { defaultBPM_.store(bpm, std::memory_order_relaxed); }
    void setDefaultNumSteps(std::int32_t steps) { defaultNumSteps_.store(steps, std::memory_order_relaxed); }

    static std::int32_t checkedSteps(std::int64_t steps) {
        return steps < 1 ? 1 : steps > 32 ? 32 : static_cast<std::int32_t>(steps);
    }
    // A tempo the transport can run at: within kMinBPM..kMaxBPM, 120 for not a number.
    static float checkedBPM(double bpm);

private:
    std::unique_ptr<PlayListEvent[]> events_;
    std::atomic<std::uint32_t> size_{0};
    std::atomic<std::uint32_t> start_{0};
    std::atomic<std::uint32_t> end_{0};
    std::atomic<float> defaultBPM_{120.0f};
    std::atomic<std::int32_t> defaultNumSteps_{32};
};

} // namespace kestro
