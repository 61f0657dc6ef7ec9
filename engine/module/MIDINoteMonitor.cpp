/*
 * Keeps the sounding notes as a sorted vector and turns what is left of a channel into note offs
 * on request. monitorEvent and monitorNote reduce their input to a key for insert or remove;
 * closeNotes empties one channel. The binary searches depend on the order defined by before, so
 * every change to the vector must keep it.
 */
#include "engine/module/MIDINoteMonitor.h"

#include <algorithm>
#include <cmath>

namespace kestro {

bool MIDINoteMonitor::sameCents(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A plain a < b is false both ways against NaN, which would make NaN equivalent to every number
// and break the ordering lower_bound needs. Here 5 comes before NaN, and NaN before nothing.
bool MIDINoteMonitor::centsBefore(float a, float b) { return std::isnan(b) ? !std::isnan(a) : a < b; }

MIDINoteMonitor::MIDINoteMonitor(std::uint8_t channels, std::size_t capacity)
    : channels_(channels), capacity_(capacity) {
    keys_.reserve(capacity_);
}

MIDINoteMonitor::~MIDINoteMonitor() = default;

bool MIDINoteMonitor::before(const Key& a, const Key& b) {
    if (a.channel != b.channel)
        return a.channel < b.channel;
    if (a.note != b.note)
        return a.note < b.note;
    return centsBefore(a.cents, b.cents);
}

void MIDINoteMonitor::insert(const Key& key) {
    const auto at = std::lower_bound(keys_.begin(), keys_.end(), key, before);
    if (at != keys_.end() && at->channel == key.channel && at->note == key.note && sameCents(at->cents, key.cents))
        return;
    // Tested after the duplicate check, so repeating a held note on a full list is not counted as
    // dropped.
    if (keys_.size() >= capacity_) {
        ++dropped_;
        return;
    }
    keys_.insert(at, key);
}

void MIDINoteMonitor::remove(const Key& key) {
    const auto at = std::lower_bound(keys_.begin(), keys_.end(), key, before);
    if (at != keys_.end() && at->channel == key.channel && at->note == key.note && sameCents(at->cents, key.cents))
        keys_.erase(at);
}

void MIDINoteMonitor::monitorEvent(const MIDIEvent& event) {
    const std::uint8_t kind = event.status & 0xF0;
    // With a single channel all input folds onto channel 0: status 0x95 is then held as channel 0,
    // otherwise as channel 5.
    const std::uint8_t channel = channels_ == 1 ? 0 : (event.status & 0x0F);
    const Key key{channel, static_cast<std::uint8_t>(event.data1 & 0x7F), event.cents};
    const std::uint8_t velocity = event.data2 & 0x7F;
    if (kind == 0x90 && velocity != 0)
        insert(key);
    else if (kind == 0x80 || kind == 0x90)
        remove(key);
}

void MIDINoteMonitor::monitorNote(std::uint8_t kind, std::uint8_t note, std::uint8_t velocity,
                                  std::uint32_t channel, float cents) {
    if (channel >= 16)
        return;
    const Key key{static_cast<std::uint8_t>(channel), note, cents};
    if (kind == 0x90 && velocity != 0)
        insert(key);
    else if (kind == 0x80 || kind == 0x90)
        remove(key);
}

void MIDINoteMonitor::closeNotes(std::vector<MIDIEvent>& events, std::int32_t offset, std::uint32_t channel) {
    if (channel >= channels_)
        return;
    // The comparison looks at the channel alone, so the probe's note and cents play no part and
    // the search lands on the channel's first key.
    const auto first = std::lower_bound(keys_.begin(), keys_.end(), Key{static_cast<std::uint8_t>(channel), 0, -1e38f},
                                        [](const Key& a, const Key& b) { return a.channel < b.channel; });
    auto last = first;
    while (last != keys_.end() && last->channel == channel)
        ++last;
    for (auto it = first; it != last; ++it) {
        MIDIEvent e;
        e.status = static_cast<std::uint8_t>(0x90 | channel);
        e.data1 = it->note;
        e.data2 = 0;
        e.offset = offset;
        // The cents go along because a monitor further down finds the held key only by an exact
        // match.
        e.cents = it->cents;
        events.push_back(e);
    }
    keys_.erase(first, last);
}

std::size_t MIDINoteMonitor::heldCount(std::uint32_t channel) const {
    return static_cast<std::size_t>(
        std::count_if(keys_.begin(), keys_.end(), [&](const Key& k) { return k.channel == channel; }));
}

void MIDINoteMonitor::clearChannel(std::uint32_t channel) {
    // remove_if keeps the remaining keys in their relative order, so the vector stays sorted.
    keys_.erase(std::remove_if(keys_.begin(), keys_.end(), [&](const Key& k) { return k.channel == channel; }),
                keys_.end());
}

} // namespace kestro
