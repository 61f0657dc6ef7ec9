/*
 * Tracks held notes in one flat array, allocated at construction and split into a sorted run per
 * channel, with counts_ giving the used length of each run. Note-ons and note ends find their
 * place by binary search and shift the rest of the run. closeNotes turns what is left into note
 * ends and empties the run.
 */
#include "engine/midi/MIDINoteMonitor.h"

#include <algorithm>

namespace kestro {

namespace {
namespace note_monitor {
// Cents break ties, so one key held at two tunings makes two entries, each ended by its own cents
// value.
bool before(const MIDINoteMonitor::HeldNote& a, const MIDINoteMonitor::HeldNote& b) {
    return a.note < b.note || (a.note == b.note && a.cents < b.cents);
}
} // namespace note_monitor
} // namespace

MIDINoteMonitor::MIDINoteMonitor(std::uint32_t channels)
    : channels_(std::max<std::uint32_t>(channels, 1)), notes_(channels_ * kNotesPerChannel), counts_(channels_, 0) {}

void MIDINoteMonitor::monitorNote(std::uint8_t status, std::uint8_t note, std::uint8_t velocity,
                                  std::uint32_t channel, float cents) {
    const std::uint32_t set = setOf(channel);
    if (set >= channels_)
        return;
    const std::uint8_t kind = status & 0xF0;
    // Only the low seven bits count: a velocity of 0x80 is taken as 0 and ends the note.
    const bool on = kind == 0x90 && (velocity & 0x7F) != 0;
    const bool end = kind == 0x80 || (kind == 0x90 && (velocity & 0x7F) == 0);
    if (!on && !end)
        return;
    const HeldNote key{static_cast<std::uint8_t>(note & 0x7F), cents};
    HeldNote* first = begin(set);
    std::size_t& count = counts_[set];
    HeldNote* last = first + count;
    HeldNote* at = std::lower_bound(first, last, key, note_monitor::before);
    const bool present = at != last && at->note == key.note && at->cents == key.cents;
    // A repeated note-on adds nothing, so a single note end releases the pair however often it was
    // struck.
    if (on && !present && count < kNotesPerChannel) {
        // Shifts from the back because the ranges overlap; the count check above keeps last + 1
        // inside this channel's run.
        std::copy_backward(at, last, last + 1);
        *at = key;
        ++count;
    } else if (end && present) {
        std::copy(at + 1, last, at);
        --count;
    }
}

void MIDINoteMonitor::monitorEvent(const MIDIEvent& e) {
    monitorNote(e.status, e.data1, e.data2, e.status & 0x0F, e.cents);
}

void MIDINoteMonitor::closeNotes(std::vector<MIDIEvent>& out, std::int32_t offset, std::uint32_t channel) {
    if (channel >= channels_)
        return;
    const HeldNote* first = begin(channel);
    for (std::size_t i = 0; i < counts_[channel]; ++i) {
        MIDIEvent e;
        // The status has room for 16 channels, so channel 17 goes out as 0x91.
        e.status = static_cast<std::uint8_t>(0x90 | (channel & 0x0F));
        e.data1 = first[i].note;
        e.data2 = 0;
        e.offset = offset;
        e.cents = first[i].cents;
        out.push_back(e);
    }
    counts_[channel] = 0;
}

void MIDINoteMonitor::clearChannel(std::uint32_t channel) {
    if (channel < channels_)
        counts_[setOf(channel)] = 0;
}

std::size_t MIDINoteMonitor::heldCount(std::uint32_t channel) const {
    return channel < channels_ ? counts_[channel] : 0;
}

std::size_t MIDINoteMonitor::heldTotal() const {
    std::size_t total = 0;
    for (std::size_t c : counts_)
        total += c;
    return total;
}

} // namespace kestro
