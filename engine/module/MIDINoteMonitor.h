#pragma once

#include "engine/module/MIDIEvent.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

// Remembers which notes are sounding, per MIDI channel, in a stream of MIDI
// events, so that a module that cuts or reroutes the stream can end them
// with note offs of its own. A held note is a key (note, cents); one key is
// held at most once, keys compare exactly (all NaN cents are one key, after
// every other) and close in ascending order.
//
// The room for held notes is taken at construction (off the render thread)
// and never grows: a note on that finds it full is not remembered and
// counted in dropped(). Used by one thread at a time, the render thread for
// modules.
class MIDINoteMonitor {
public:
    static constexpr std::size_t kDefaultCapacity = 256;

    explicit MIDINoteMonitor(std::uint8_t channels = 16, std::size_t capacity = kDefaultCapacity);
    virtual ~MIDINoteMonitor();

    MIDINoteMonitor(MIDINoteMonitor&&) noexcept = default;
    MIDINoteMonitor& operator=(MIDINoteMonitor&&) noexcept = default;

    // A note on (velocity above 0) is remembered; a note off, or a note on
    // of velocity 0, forgets the same key; every other event is ignored.
    void monitorEvent(const MIDIEvent& event);
    // The same from loose values: kind exactly 0x90 or 0x80, channel 0 .. 15.
    void monitorNote(std::uint8_t kind, std::uint8_t note, std::uint8_t velocity, std::uint32_t channel,
                     float cents);
    // Appends a velocity-0 note on for every held note of the channel, in
    // key order, at the offset, then forgets them. Channels at or above the
    // channel count do nothing.
    void closeNotes(std::vector<MIDIEvent>& events, std::int32_t offset, std::uint32_t channel);
    // Forgets every held note without sending anything.
    void forgetAll() { keys_.clear(); }
    // Forgets one channel's held notes without sending anything.
    void clearChannel(std::uint32_t channel);

    std::size_t heldCount() const { return keys_.size(); }
    std::size_t heldTotal() const { return keys_.size(); }
    std::size_t heldCount(std::uint32_t channel) const;
    std::uint64_t dropped() const { return dropped_; }

    // How note keys compare their cents: all NaN deviations are one key,
    // sorted after every other, so a note carrying NaN is found again at its
    // note off. For every module that remembers notes by key.
    static bool sameCents(float a, float b);
    static bool centsBefore(float a, float b);

private:
    struct Key {
        std::uint8_t channel;
        std::uint8_t note;
        float cents;
    };
    static bool before(const Key& a, const Key& b);
    void insert(const Key& key);
    void remove(const Key& key);

    std::uint8_t channels_;
    std::size_t capacity_;
    std::vector<Key> keys_;  // sorted by channel, note, cents
    std::uint64_t dropped_ = 0;
};

} // namespace kestro
