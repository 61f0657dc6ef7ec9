#pragma once

#include "engine/module/MIDIEvent.h"
#include "engine/module/MIDINoteMonitor.h"
#include "modules/midiseq/DueQueue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

namespace kestro {

// The store and window of the MIDI loop buffers. Key is a place in the
// loop: a sample (MIDIBuffer) or a quarter note (MIDISyncedBuffer); rate is
// keys per output sample. A block covers the window [position, position + n)
// of the loop; a window past the loop end plays the tail, ends the held
// notes at the wrap and goes on from the loop start.
//
// The store's room is taken at construction and never grows: past it, only
// note offs are still stored (see DueQueue), so that a stored note on keeps
// its end. The caller holds its store lock around every call but closeHeld
// from start().
template <class Key>
class MIDILoop {
public:
    static constexpr std::size_t kRoom = 32768;
    static constexpr std::size_t kNoteOffRoom = 4096;

    struct Window {
        Key position;
        Key n;
        double rate;
        Key loopStart;
        Key loopEnd;
        std::int32_t last; // the block's last offset
    };

    MIDILoop() { store_.reserve(kRoom, kNoteOffRoom); }

    // A key from a distance in keys: whole samples are truncated.
    static Key keyOf(double x) {
        if constexpr (std::is_integral_v<Key>)
            return static_cast<Key>(std::max(0.0, x));
        else
            return x;
    }

    // Velocity-0 note ons at offset for every held note, in (channel, note,
    // cents) order; then none is held.
    void closeHeld(std::vector<MIDIEvent>& out, std::int32_t offset) {
        for (std::uint32_t channel = 0; channel < 16; ++channel)
            held_.closeNotes(out, offset, channel);
    }
    void forgetHeld() { held_.forgetAll(); }
    void clear(std::vector<MIDIEvent>& out) {
        closeHeld(out, 0);
        store_.clear();
    }

    // Stores the block's input at its places in the window (wrapped into the
    // loop when the window passes its end).
    void capture(const std::vector<MIDIEvent>& in, const Window& w) {
        const bool wraps = passesEnd(w);
        for (const MIDIEvent& e : in) {
            Key key = w.position + keyOf(std::max(e.offset, 0) * w.rate);
            // A window never plays the loop end itself: there the next pass begins.
            if (wraps && key >= w.loopEnd)
                key = key - w.loopEnd + w.loopStart;
            store_.push(key, e);
        }
    }

    // Plays the window; answers the position of the next one.
    Key play(const Window& w, std::vector<MIDIEvent>& out) {
        const Key end = w.position + w.n;
        if (!passesEnd(w)) {
            playRange(w, w.position, end, Key{0}, out);
            return end;
        }
        playRange(w, w.position, w.loopEnd + slackOf(w), Key{0}, out);
        const Key next = end + w.loopStart - w.loopEnd;
        const Key lead = w.loopEnd - w.position;
        closeHeld(out, offsetOf(w, lead, 0));
        playRange(w, w.loopStart, next, lead, out);
        return next;
    }

    // Main thread, under the store lock: every stored event with its key.
    template <class Visit>
    void forEachStored(Visit&& visit) const {
        for (const auto* e = store_.begin(); e != store_.end(); ++e)
            visit(e->due, e->event);
    }
    std::size_t stored() const { return store_.size(); }
    std::uint64_t dropped() const { return store_.dropped(); }
    std::size_t heldCount() const { return held_.heldCount(); }

private:
    // Whether the window passes the loop end. Quarter notes: a window that
    // ends on it in exact arithmetic but a millionth of a sample past it
    // after rounding leaves the wrap to the next block, whose first sample
    // the loop start's events fall on.
    static bool passesEnd(const Window& w) { return w.position + w.n > w.loopEnd + slackOf(w); }

    // A millionth of a sample in quarter notes, none in samples: the window
    // [from, to) takes the events of [from - slack, to - slack), so an event
    // whose place rounds a hair below a window's start (a replay of one
    // captured on a sample, after a wrap) plays in that window, on its
    // first sample, not on the last of the window before.
    static Key slackOf(const Window& w) {
        if constexpr (std::is_integral_v<Key>)
            return Key{0};
        else
            return 1e-6 * w.rate;
    }

    // The offset of what lies `into` keys past the pass that began `lead`
    // keys after the window's start. Samples: the pass's offset and the
    // event's, each truncated. Quarter notes: the sample the event falls on
    // from the block's start, so that a replay lands where it was captured;
    // a millionth of a sample keeps one that is whole in exact arithmetic on
    // its sample despite the rounding of the positions.
    static std::int32_t offsetOf(const Window& w, Key lead, Key into) {
        if constexpr (std::is_integral_v<Key>) {
            return static_cast<std::int32_t>(static_cast<double>(lead) / w.rate) +
                   static_cast<std::int32_t>(static_cast<double>(into) / w.rate);
        } else {
            const double at = std::floor((lead + into) / w.rate + 1e-6);
            return static_cast<std::int32_t>(std::clamp(at, 0.0, std::max(0.0, static_cast<double>(w.last))));
        }
    }

    void playRange(const Window& w, Key from, Key to, Key lead, std::vector<MIDIEvent>& out) {
        const Key slack = slackOf(w);
        for (const auto* e = store_.lowerBound(from - slack); e != store_.end() && e->due < to - slack; ++e) {
            if (!DueQueue<Key>::hasRoom(out))
                return;
            MIDIEvent copy = e->event;
            copy.offset = offsetOf(w, lead, e->due - from);
            held_.monitorEvent(copy);
            out.push_back(copy);
        }
    }

    DueQueue<Key> store_;
    MIDINoteMonitor held_{16, 2048};
};

} // namespace kestro
