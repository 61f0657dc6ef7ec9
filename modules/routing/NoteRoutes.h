#pragma once

#include "engine/module/MIDIEvent.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro {

// Where the notes a router let through went: for each held key (channel,
// note, cents; all NaN cents are one key) the ports it was sent to, so that
// its note off can follow it there whatever the router points at by then.
//
// The room is taken at construction and never grows: a note on that finds
// it full is not remembered, and its note off is routed as any other event.
// Render thread.
class NoteRoutes {
public:
    static constexpr std::size_t kDefaultCapacity = 256;

    explicit NoteRoutes(std::size_t capacity = kDefaultCapacity);

    // Remembers that the note on went to port.
    void sent(const MIDIEvent& noteOn, std::uint32_t port);
    // Calls to(port) for every port the note off's key was sent to, in port
    // order, and forgets them; false when it was sent nowhere.
    template <class To>
    bool release(const MIDIEvent& noteOff, To&& to) {
        const std::size_t first = find(noteOff);
        std::size_t last = first;
        while (last < routes_.size() && sameKey(routes_[last], noteOff))
            to(routes_[last++].port);
        routes_.erase(routes_.begin() + static_cast<std::ptrdiff_t>(first),
                      routes_.begin() + static_cast<std::ptrdiff_t>(last));
        return last != first;
    }
    // Forgets the note off's key's route to port alone; false when there
    // was none.
    bool release(const MIDIEvent& noteOff, std::uint32_t port);
    std::size_t heldCount() const { return routes_.size(); }

private:
    struct Route {
        std::uint8_t channel;
        std::uint8_t note;
        float cents;
        std::uint32_t port;
    };
    static Route keyOf(const MIDIEvent& e, std::uint32_t port);
    static bool before(const Route& a, const Route& b);
    static bool sameKey(const Route& r, const MIDIEvent& e);
    // The first route of the event's key, or where it would go.
    std::size_t find(const MIDIEvent& e) const;

    std::size_t capacity_;
    std::vector<Route> routes_;  // sorted by channel, note, cents, port
};

} // namespace kestro
