#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/sync/FFTSyncListener.h"
#include "engine/threads/MutexOLD.h"

#include <cstdint>
#include <vector>

namespace kestro {

// Tells spectral modules when a new frame period begins. A frame covers
// fftSize / overlap samples, which may span several blocks; registered as a
// post-block clock listener, this ticks its listeners after every period-th
// block, counting from its construction. An engine builds a new one when its
// DSP settings change, which restarts the count.
class FFTSync : public ClockListener {
public:
    // Sizes in samples, taken from the DSP context.
    FFTSync(std::int32_t fftSize, std::int32_t overlap, std::int32_t blockSize);
    // Empties the listener sequence under "FFTS" without calling anyone.
    ~FFTSync() override;

    FFTSync(const FFTSync&) = delete;
    FFTSync& operator=(const FFTSync&) = delete;

    // Render thread, post-block list only; preBlock is ignored. Holds "FFTS"
    // while ticking: a listener must not add or remove FFT listeners there.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;

    // Module constructors and destructors; wait for a running tick. Null is
    // ignored; duplicates are kept. Removal takes out the first occurrence.
    void addListener(FFTSyncListener* listener);
    bool removeListener(FFTSyncListener* listener);

    // Blocks per tick, at least 1.
    std::int32_t period() const { return period_; }
    // ceil(fftSize / (blockSize * overlap)), at least 1.
    static std::int32_t periodFor(std::int32_t fftSize, std::int32_t overlap, std::int32_t blockSize);

private:
    std::vector<FFTSyncListener*> listeners_;
    std::int32_t counter_ = 0;
    std::int32_t period_;
    MutexOLD mutex_;
};

} // namespace kestro
