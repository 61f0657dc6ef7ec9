/*
 * Decides which events still fit a port's block and tracks its open notes as bits, with count_
 * equal to the number of bits set. add and append pass through admits, which may refuse an event;
 * follow updates the same bits without limiting anything. The endOpenNotes functions turn open
 * bits back into note-offs.
 */
#include "engine/module/MIDINoteRoom.h"

namespace kestro {

void MIDINoteRoom::append(std::vector<MIDIEvent>& to, const std::vector<MIDIEvent>& from) {
    for (const MIDIEvent& e : from)
        add(to, e);
}

bool MIDINoteRoom::admits(std::size_t size, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                          std::size_t room) {
    // size + count_ never passes the room: each open note keeps a place for
    // its note-off.
    const std::size_t used = size + count_;
    // The mask drops bit 4, so 0x80 and 0x90 both match while 0xA0 does not.
    const bool note = (status & 0xE0) == 0x80;
    if (!note)
        return used < room;
    // Channel 2, note 60 gives 2 * 128 + 60 = 316.
    const std::size_t key = static_cast<std::size_t>(status & 0x0F) * 128 + (data1 & 0x7F);
    const bool held = keys_.test(key);
    const bool noteOn = (status & 0xF0) == 0x90 && (data2 & 0x7F) != 0;
    if (!noteOn) {
        // This note-off uses the place kept for it: size grows by one as count_ falls by one, so
        // no room check is needed.
        if (held) {
            keys_.reset(key);
            --count_;
            return true;
        }
        return used < room;
    }
    if (held)
        return used < room;
    // A new note needs a place for itself and one for its note-off. In a room of 2048 with 2000
    // events, it fits beside 46 open notes but not beside 47.
    if (used + 2 > room)
        return false;
    keys_.set(key);
    ++count_;
    return true;
}

void MIDINoteRoom::follow(const std::vector<MIDIEvent>& events) {
    for (const MIDIEvent& e : events) {
        if ((e.status & 0xE0) != 0x80)
            continue;
        const std::size_t key = static_cast<std::size_t>(e.status & 0x0F) * 128 + (e.data1 & 0x7F);
        const bool noteOn = (e.status & 0xF0) == 0x90 && (e.data2 & 0x7F) != 0;
        // Only a change of state counts, so a repeated note-on or a stray note-off leaves count_
        // matching the bits.
        if (noteOn != keys_.test(key)) {
            keys_.flip(key);
            count_ = noteOn ? count_ + 1 : count_ - 1;
        }
    }
}

void MIDINoteRoom::endOpenNotes(std::vector<MIDIEvent>& to) {
    for (std::size_t key = 0; count_ > 0 && key < keys_.size(); ++key) {
        if (!keys_.test(key))
            continue;
        // Reverses the key: 316 becomes status 0x82, note 60.
        to.push_back(makeMIDIEvent(static_cast<std::uint8_t>(0x80 | key / 128), static_cast<std::uint8_t>(key % 128),
                                   0, 0));
        keys_.reset(key);
        --count_;
    }
}

void MIDINoteRoom::endOpenNotesExcept(const Keys& kept, std::vector<MIDIEvent>& to) {
    const Keys ending = keys_ & ~kept;
    for (std::size_t key = 0, left = ending.count(); left > 0 && key < ending.size(); ++key) {
        if (!ending.test(key))
            continue;
        --left;
        to.push_back(makeMIDIEvent(static_cast<std::uint8_t>(0x80 | key / 128), static_cast<std::uint8_t>(key % 128),
                                   0, 0));
        keys_.reset(key);
        --count_;
    }
}

void MIDINoteRoom::endOpenNotesThrough(MIDINoteRoom& room, std::vector<MIDIEvent>& to) {
    for (std::size_t key = 0; count_ > 0 && key < keys_.size(); ++key) {
        if (!keys_.test(key))
            continue;
        // If the note is not open there, its note-off competes for room like other events; it is
        // forgotten here either way.
        room.add(to, makeMIDIEvent(static_cast<std::uint8_t>(0x80 | key / 128), static_cast<std::uint8_t>(key % 128),
                                   0, 0));
        keys_.reset(key);
        --count_;
    }
}

void MIDINoteRoom::open(const Keys& keys) {
    keys_ |= keys;
    // Counted afresh because the given keys may overlap those already open.
    count_ = keys_.count();
}

void MIDINoteRoom::forget(const Keys& keys) {
    keys_ &= ~keys;
    count_ = keys_.count();
}

void MIDINoteRoom::clear() {
    keys_.reset();
    count_ = 0;
}

} // namespace kestro
