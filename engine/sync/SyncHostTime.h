#pragma once

#include "platform/clock/HostClock.h"

namespace kestro {

// A sync source's host time for its record (SyncInfo::hostTimeNs): the
// system's monotonic clock in nanoseconds.
inline double syncHostTimeNs() { return static_cast<double>(HostClock::monotonic()); }

} // namespace kestro
