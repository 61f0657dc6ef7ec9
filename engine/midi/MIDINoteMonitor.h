#pragma once

#include "engine/module/MIDIEvent.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

// The notes sounding per MIDI channel, as (note, cents) pairs, from the
// note-ons and note ends seen; closeNotes ends them. Each channel holds at
// most kNotesPerChannel pairs (a note-on beyond that is not recorded), so
// the render thread never allocates once the monitor is built.
class MIDINoteMonitor {
public:
    static constexpr std::size_t kNotesPerChannel = 256;

    struct HeldNote {
        std::uint8_t note = 0;
        float cents = 0.0f;
    };

    // GUI thread. With one channel every event goes to set 0.
    explicit MIDINoteMonitor(std::uint32_t channels = 16);

    // Render thread: a note-on of velocity > 0 inserts (note, cents) into
    // the channel's set, a note-off or note-on of velocity 0 removes it.
    void monitorNote(std::uint8_t status, std::uint8_t note, std::uint8_t velocity, std::uint32_t channel, float cents);
    void monitorEvent(const MIDIEvent& event);
    // Appends a note-on of velocity 0 at offset for every held note of the
    // channel, then empties it; a channel beyond the count does nothing.
    void closeNotes(std::vector<MIDIEvent>& out, std::int32_t offset, std::uint32_t channel);
    // Empties one channel's set without sending anything.
    void clearChannel(std::uint32_t channel);

    std::size_t heldCount(std::uint32_t channel) const;
    std::size_t heldTotal() const;
    std::uint32_t channelCount() const { return channels_; }

private:
    std::uint32_t setOf(std::uint32_t channel) const { return channels_ == 1 ? 0 : channel; }
    HeldNote* begin(std::uint32_t set) { return notes_.data() + set * kNotesPerChannel; }

    std::uint32_t channels_;
    std::vector<HeldNote> notes_;       // channels_ runs of kNotesPerChannel, sorted by note, then cents
    std::vector<std::size_t> counts_;   // per channel
};

} // namespace kestro
