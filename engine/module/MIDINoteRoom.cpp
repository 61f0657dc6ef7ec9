#include "engine/module/MIDINoteRoom.h"

namespace kestro {

namespace {

bool isNote(const MIDIEvent& e) { return (e.status & 0xE0) == 0x80; }
bool isNoteOn(const MIDIEvent& e) { return (e.status & 0xF0) == 0x90 && (e.data2 & 0x7F) != 0; }

} // namespace

void MIDINoteRoom::append(std::vector<MIDIEvent>& to, const std::vector<MIDIEvent>& from) {
    for (const MIDIEvent& e : from)
        add(to, e);
}

void MIDINoteRoom::add(std::vector<MIDIEvent>& to, const MIDIEvent& e, std::size_t room) {
    // to.size() + count_ never passes the room: each open note keeps a
    // place for its note-off.
    const std::size_t used = to.size() + count_;
    if (!isNote(e)) {
        if (used < room)
            to.push_back(e);
        return;
    }
    const std::size_t key = static_cast<std::size_t>(e.status & 0x0F) * 128 + (e.data1 & 0x7F);
    const bool held = keys_.test(key);
    if (!isNoteOn(e)) {
        if (held) {
            keys_.reset(key);
            --count_;
            to.push_back(e);
        } else if (used < room) {
            to.push_back(e);
        }
        return;
    }
    if (held) {
        if (used < room)
            to.push_back(e);
        return;
    }
    if (used + 2 > room)
        return;
    keys_.set(key);
    ++count_;
    to.push_back(e);
}

void MIDINoteRoom::clear() {
    keys_.reset();
    count_ = 0;
}

} // namespace kestro
