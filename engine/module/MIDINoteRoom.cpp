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
    const bool note = (status & 0xE0) == 0x80;
    if (!note)
        return used < room;
    const std::size_t key = static_cast<std::size_t>(status & 0x0F) * 128 + (data1 & 0x7F);
    const bool held = keys_.test(key);
    const bool noteOn = (status & 0xF0) == 0x90 && (data2 & 0x7F) != 0;
    if (!noteOn) {
        if (held) {
            keys_.reset(key);
            --count_;
            return true;
        }
        return used < room;
    }
    if (held)
        return used < room;
    if (used + 2 > room)
        return false;
    keys_.set(key);
    ++count_;
    return true;
}

void MIDINoteRoom::clear() {
    keys_.reset();
    count_ = 0;
}

} // namespace kestro
