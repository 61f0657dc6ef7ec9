/*
 * Divides the block clock into frame periods. The constructor fixes the period, clockTick counts
 * blocks against it, and a full count calls the listeners in the order they were added. The list
 * is guarded by mutex_, while counter_ is touched by clockTick alone.
 */
#include "engine/sync/FFTSync.h"

#include "engine/threads/MutexLocker.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestro {

// With fftSize 2048, overlap 4 and blocks of 100, 2048 / 400 = 5.12 rounds up to 6 blocks.
std::int32_t FFTSync::periodFor(std::int32_t fftSize, std::int32_t overlap, std::int32_t blockSize) {
    const double blockTimesOverlap = static_cast<double>(blockSize) * static_cast<double>(overlap);
    if (!(blockTimesOverlap > 0))
        return 1;
    const double blocks = std::ceil(static_cast<double>(fftSize) / blockTimesOverlap);
    if (!(blocks > 1))
        return 1;
    // Clamped before the cast, because converting a double beyond the 32-bit range is undefined.
    if (blocks >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(blocks);
}

FFTSync::FFTSync(std::int32_t fftSize, std::int32_t overlap, std::int32_t blockSize)
    : period_(periodFor(fftSize, overlap, blockSize)), mutex_("FFTS") {
    if (blockSize < 1 || overlap < 1)
        TraceLog::errorf("FFTSync: block size %d and overlap %d give no frame period; ticking every block",
                         blockSize, overlap);
    listeners_.reserve(16);
}

FFTSync::~FFTSync() {
    MutexLocker lock(mutex_);
    listeners_.clear();
}

void FFTSync::clockTick(std::uint64_t sampleTime, bool preBlock) {
    // Blocks that do not complete a period return here without taking the lock.
    if (++counter_ != period_)
        return;
    MutexLocker lock(mutex_);
    for (FFTSyncListener* listener : listeners_)
        listener->fftSyncTick(sampleTime);
    counter_ = 0;
}

void FFTSync::addListener(FFTSyncListener* listener) {
    if (!listener)
        return;
    MutexLocker lock(mutex_);
    listeners_.push_back(listener);
}

bool FFTSync::removeListener(FFTSyncListener* listener) {
    if (!listener)
        return false;
    MutexLocker lock(mutex_);
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end())
        return false;
    listeners_.erase(it);
    return true;
}

} // namespace kestro
