#include "tools/auhost/lib/RealtimePacer.h"

#include <thread>

namespace kestro::auhost {

RealtimePacer::RealtimePacer(double sampleRate) : start_(std::chrono::steady_clock::now()), sampleRate_(sampleRate) {}

void RealtimePacer::waitUntilFrame(std::uint64_t frame) const {
    const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(static_cast<double>(frame) / sampleRate_));
    std::this_thread::sleep_until(due);
}

} // namespace kestro::auhost
