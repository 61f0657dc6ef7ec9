/*
 * Holds a render loop to real time by sleeping until each given frame is due on the steady clock.
 */
#include "tools/auhost/lib/RealtimePacer.h"

#include <thread>

namespace kestro::auhost {

RealtimePacer::RealtimePacer(double sampleRate) : start_(std::chrono::steady_clock::now()), sampleRate_(sampleRate) {}

bool RealtimePacer::waitUntilFrame(std::uint64_t frame) const {
    // Measured from the start and not from the last call, so delays do not add up: at 48000 Hz,
    // frame 96000 is due 2 seconds after construction.
    const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(static_cast<double>(frame) / sampleRate_));
    if (std::chrono::steady_clock::now() > due)
        return true;
    std::this_thread::sleep_until(due);
    return false;
}

} // namespace kestro::auhost
