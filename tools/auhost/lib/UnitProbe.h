#pragma once

#include <string>

namespace kestro::auhost {

class UnitSession;

// A plain-text description of an opened, not yet initialised unit: its
// description, buses and formats, channel table, latency and tail,
// parameters, the properties it answers in each scope, and the result codes
// it gives to a fixed set of bad requests. Leaves the unit uninitialised.
class UnitProbe {
public:
    static std::string report(UnitSession& session);
};

} // namespace kestro::auhost
