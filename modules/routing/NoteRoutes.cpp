#include "modules/routing/NoteRoutes.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace note_routes {

// NaN cents sort after every other deviation and match each other, so a
// note carrying them is found again at its note off.
bool centsBefore(float a, float b) { return std::isnan(b) ? !std::isnan(a) : a < b; }
bool sameCents(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

} // namespace note_routes
} // namespace

NoteRoutes::NoteRoutes(std::size_t capacity) : capacity_(capacity) { routes_.reserve(capacity_); }

bool NoteRoutes::isNoteOn(const MIDIEvent& e) { return (e.status & 0xF0) == 0x90 && (e.data2 & 0x7F) != 0; }

bool NoteRoutes::isNoteOff(const MIDIEvent& e) {
    const std::uint8_t kind = e.status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && (e.data2 & 0x7F) == 0);
}

NoteRoutes::Route NoteRoutes::keyOf(const MIDIEvent& e, std::uint32_t port) {
    return {static_cast<std::uint8_t>(e.status & 0x0F), static_cast<std::uint8_t>(e.data1 & 0x7F), e.cents, port};
}

bool NoteRoutes::before(const Route& a, const Route& b) {
    if (a.channel != b.channel)
        return a.channel < b.channel;
    if (a.note != b.note)
        return a.note < b.note;
    if (!note_routes::sameCents(a.cents, b.cents))
        return note_routes::centsBefore(a.cents, b.cents);
    return a.port < b.port;
}

bool NoteRoutes::sameKey(const Route& r, const MIDIEvent& e) {
    return r.channel == (e.status & 0x0F) && r.note == (e.data1 & 0x7F) && note_routes::sameCents(r.cents, e.cents);
}

std::size_t NoteRoutes::find(const MIDIEvent& e) const {
    const Route key = keyOf(e, 0);
    return static_cast<std::size_t>(std::lower_bound(routes_.begin(), routes_.end(), key, before) - routes_.begin());
}

void NoteRoutes::sent(const MIDIEvent& noteOn, std::uint32_t port) {
    const Route route = keyOf(noteOn, port);
    const auto at = std::lower_bound(routes_.begin(), routes_.end(), route, before);
    if (at != routes_.end() && sameKey(*at, noteOn) && at->port == port)
        return;
    if (routes_.size() >= capacity_)
        return;
    routes_.insert(at, route);
}

bool NoteRoutes::release(const MIDIEvent& noteOff, std::uint32_t port) {
    const Route route = keyOf(noteOff, port);
    const auto at = std::lower_bound(routes_.begin(), routes_.end(), route, before);
    if (at == routes_.end() || !sameKey(*at, noteOff) || at->port != port)
        return false;
    routes_.erase(at);
    return true;
}

} // namespace kestro
