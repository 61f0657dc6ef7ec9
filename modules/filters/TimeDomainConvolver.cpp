/*
 * Convolves the halves of each block by direct summation, so the work grows with the square of the
 * half length. process() copies both inputs into one scratch buffer, input 0 first and input 1
 * right after it, and only then writes the outputs. initDSP() sizes that buffer and must have run
 * with a dspInfo before process().
 */
#include "modules/filters/TimeDomainConvolver.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>

namespace kestro {

namespace {
namespace time_domain_convolver {

// y[0 .. 2h-1] = a[0..h-1] * b[0..h-1], y[2h-1] = 0.
void convolveHalves(const Sample* a, const Sample* b, Sample* y, std::int32_t h) {
    // The loops below accumulate, so y must start at zero; the last entry is never added to.
    std::fill(y, y + 2 * h, Sample(0));
    for (std::int32_t i = 0; i < h; ++i) {
        const Sample ai = a[i];
        for (std::int32_t k = 0; k < h; ++k)
            y[i + k] += ai * b[k];
    }
}

} // namespace time_domain_convolver
} // namespace

TimeDomainConvolver::TimeDomainConvolver()
    : KitModule({.typeId = "com.kestro.TimeDomainConvolver", .typeName = "Time-Domain Convolver",
                 .ports = {.sampleIn = 2, .sampleOut = 2}, .capabilitiesOff = CapRandomize | CapPresets,
                 .guiState = 2}) {}

void TimeDomainConvolver::initDSP() {
    KitModule::initDSP();
    // Room for two blocks of blockSize; process() relies on bufferSize not exceeding it.
    inputs_.assign(dspInfo ? 2 * static_cast<std::size_t>(dspInfo->blockSize) : 0, Sample(0));
}

void TimeDomainConvolver::dspInfoChanged() {
    KitModule::dspInfoChanged();
    initDSP();
}

void TimeDomainConvolver::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const std::int32_t h = n / 2;
    if (h == 0) {
        // One-sample blocks have no halves: silence rather than stale output.
        std::fill(sampleOut[0], sampleOut[0] + n, Sample(0));
        std::fill(sampleOut[1], sampleOut[1] + n, Sample(0));
        return;
    }
    Sample* a = inputs_.data();
    Sample* b = a + n;
    std::copy(sampleIn[0], sampleIn[0] + n, a);
    std::copy(sampleIn[1], sampleIn[1] + n, b);
    // With n = 8, h is 4: each output gets seven sums and a closing zero.
    time_domain_convolver::convolveHalves(a, b, sampleOut[0], h);
    time_domain_convolver::convolveHalves(a + h, b + h, sampleOut[1], h);
    // An odd block (not a power of two) keeps its last sample defined.
    for (std::int32_t i = 2 * h; i < n; ++i)
        sampleOut[0][i] = sampleOut[1][i] = Sample(0);
}

} // namespace kestro
