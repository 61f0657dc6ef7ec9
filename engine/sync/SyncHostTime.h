#pragma once

#include <chrono>

namespace kestro {

// A sync source's host time for its record (SyncInfo::hostTimeNs): the
// system's monotonic clock in nanoseconds.
inline double syncHostTimeNs() {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace kestro
