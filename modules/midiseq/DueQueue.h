#pragma once

#include "engine/module/MIDIEvent.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

// Events waiting for their due time, in due order; events due at the same
// time keep their arrival order. Key is the due time: an absolute sample
// frame or a position in quarter notes. The loop buffers keep their store
// in one too, reading ranges and never popping.
//
// The room is taken off the render thread (reserve) and never grows there.
// Past `room` events only note offs are still taken, into a further
// `noteOffRoom`, so that a note sent on is never left without its end; what
// is refused is counted in dropped(). The caller sends a note off that
// finds even that room full at once instead of losing it.
template <class Key>
class DueQueue {
public:
    struct Entry {
        Key due;
        MIDIEvent event;
    };

    // Not on the render thread.
    void reserve(std::size_t room, std::size_t noteOffRoom) {
        room_ = room;
        hardRoom_ = room + noteOffRoom;
        entries_.reserve(hardRoom_);
    }

    // Render thread: whether out may take one more event without growing;
    // a vector not reserved by the engine may still grow to the usual bound.
    static bool hasRoom(const std::vector<MIDIEvent>& out) {
        return out.size() < std::max<std::size_t>(out.capacity(), kOutputBound);
    }
    static constexpr std::size_t kOutputBound = 2048;

    static bool isNoteOff(const MIDIEvent& e) {
        return (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && (e.data2 & 0x7F) == 0);
    }

    // Render thread. False when the event was refused (see above).
    bool push(Key due, const MIDIEvent& event) {
        compactIfFull();
        const std::size_t size = entries_.size() - head_;
        if (size >= hardRoom_ || (size >= room_ && !isNoteOff(event))) {
            ++dropped_;
            return false;
        }
        const auto at = std::upper_bound(entries_.begin() + static_cast<std::ptrdiff_t>(head_), entries_.end(), due,
                                         [](Key k, const Entry& e) { return k < e.due; });
        entries_.insert(at, Entry{due, event});
        return true;
    }

    // The waiting events in due order, and the first one due at or after key.
    const Entry* begin() const { return entries_.data() + head_; }
    const Entry* end() const { return entries_.data() + entries_.size(); }
    const Entry* lowerBound(Key key) const {
        return std::lower_bound(begin(), end(), key, [](const Entry& e, Key k) { return e.due < k; });
    }

    bool empty() const { return head_ == entries_.size(); }
    std::size_t size() const { return entries_.size() - head_; }
    const Entry& front() const { return entries_[head_]; }
    void pop() {
        ++head_;
        if (head_ == entries_.size())
            clear();
    }
    // Render thread or while processing is stopped.
    void clear() {
        entries_.clear();
        head_ = 0;
    }
    std::uint64_t dropped() const { return dropped_; }

private:
    // Moves the waiting events to the front once the popped ones fill the room,
    // so that an insert never has to grow the vector.
    void compactIfFull() {
        if (head_ > 0 && entries_.size() == entries_.capacity()) {
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }

    std::vector<Entry> entries_;
    std::size_t head_ = 0;
    std::size_t room_ = 0;
    std::size_t hardRoom_ = 0;
    std::uint64_t dropped_ = 0;
};

} // namespace kestro
