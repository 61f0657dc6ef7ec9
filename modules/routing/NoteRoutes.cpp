/*
 * Keeps a sorted list of key and port pairs, so that a note off can be matched to the ports its
 * note on went to. sent() inserts in order, both forms of release() search and erase, and all of
 * them rely on the order before() defines.
 */
#include "modules/routing/NoteRoutes.h"

#include "engine/module/MIDINoteMonitor.h"

#include <algorithm>

namespace kestro {

// sent() stops at this capacity, so its inserts never reallocate.
NoteRoutes::NoteRoutes(std::size_t capacity) : capacity_(capacity) { routes_.reserve(capacity_); }

NoteRoutes::Route NoteRoutes::keyOf(const MIDIEvent& e, std::uint32_t port) {
    return {static_cast<std::uint8_t>(e.status & 0x0F), static_cast<std::uint8_t>(e.data1 & 0x7F), e.cents, port};
}

bool NoteRoutes::before(const Route& a, const Route& b) {
    if (a.channel != b.channel)
        return a.channel < b.channel;
    if (a.note != b.note)
        return a.note < b.note;
    // Plain comparison of NaN cents would give the binary searches no consistent order.
    if (!MIDINoteMonitor::sameCents(a.cents, b.cents))
        return MIDINoteMonitor::centsBefore(a.cents, b.cents);
    return a.port < b.port;
}

bool NoteRoutes::sameKey(const Route& r, const MIDIEvent& e) {
    return r.channel == (e.status & 0x0F) && r.note == (e.data1 & 0x7F) && MIDINoteMonitor::sameCents(r.cents, e.cents);
}

std::size_t NoteRoutes::find(const MIDIEvent& e) const {
    // Port 0 sorts lowest, so the search lands on the key's first route.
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
    // lower_bound gives the next larger route when there is no exact match, hence the full check.
    if (at == routes_.end() || !sameKey(*at, noteOff) || at->port != port)
        return false;
    routes_.erase(at);
    return true;
}

} // namespace kestro
