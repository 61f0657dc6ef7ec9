/*
 * Serves host time from an installed function or, without one, from the monotonic clock; the
 * release store in install pairs with the acquire load in now.
 */
#include "platform/clock/HostClock.h"

#include <atomic>
#include <ctime>

namespace kestro {

namespace {
std::atomic<HostClock::Source> installedSource{nullptr};
} // namespace

std::uint64_t HostClock::monotonic() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t HostClock::now() {
    // Loaded once, so the null test and the call use the same pointer.
    const Source source = installedSource.load(std::memory_order_acquire);
    return source ? source() : monotonic();
}

void HostClock::install(Source source) { installedSource.store(source, std::memory_order_release); }

} // namespace kestro
