/*
 * Queues events by absolute due frame; arrive has to run before leave, which moves the frame count
 * on.
 */
#include "modules/midiseq/FrameDelayLine.h"

#include <algorithm>

namespace kestro {

void FrameDelayLine::arrive(const MIDIEvent& event, std::int64_t delay, std::vector<MIDIEvent>& out) {
    if (queue_.push(now_ + event.offset + delay, event))
        return;
    if (DueQueue<std::int64_t>::isNoteOff(event))
        out.push_back(event);
}

void FrameDelayLine::leave(std::int32_t b, std::vector<MIDIEvent>& out) {
    while (!queue_.empty() && queue_.front().due - now_ < b && DueQueue<std::int64_t>::hasRoom(out)) {
        MIDIEvent e = queue_.front().event;
        // At now_ 512 an event due at 600 gets offset 88; one that a full output held back earlier
        // gets 0.
        e.offset = static_cast<std::int32_t>(std::max<std::int64_t>(0, queue_.front().due - now_));
        out.push_back(e);
        queue_.pop();
    }
    now_ += b;
}

} // namespace kestro
