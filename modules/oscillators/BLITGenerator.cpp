#include "modules/oscillators/BLITGenerator.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"
#include "modules/oscillators/BlitImpulseTable.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace blit_generator {

constexpr const char* kOutputNames[] = {"Unipolar pulse output", "Bipolar pulse output"};

// Edges one block may hold: two per sample at eight times the rate. Far
// above half the rate the train is aliased noise anyway; the bound keeps a
// huge frequency from stalling the render thread.
constexpr std::int32_t kEdgesPerSample = 16;

} // namespace blit_generator
} // namespace

BLITGenerator::BLITGenerator()
    : KitModule({.typeId = "com.kestro.BLIT", .typeName = "BLIT", .ports = {.sampleIn = 3, .sampleOut = 2},
                 .guiState = 2, .outputNames = blit_generator::kOutputNames}) {
    BlitImpulseTable::instance();
}

void BLITGenerator::updateChannelNames() {
    KitModule::updateChannelNames();
    if (inputs.size() < 3)
        return;
    inputs[FrequencyIn].name = frequencyInputName("Frequency Input (Hz)", dspInfo);
    inputs[AmplitudeIn].name = "Amplitude Input [0, 1]";
    inputs[WidthIn].name = "Impulse Width ]0, 1[ (0.5 default)";
}

void BLITGenerator::initDSP() {
    const std::size_t size = static_cast<std::size_t>(std::max(dspInfo ? dspInfo->blockSize : 0, 0)) + kTail;
    for (std::size_t k = 0; k < 2; ++k) {
        work[k].assign(size, 0.0);
        carry[k].assign(kTail, 0.0);
    }
    edgeRate = dspInfo ? dspInfo->sampleRate : 0.0;
}

// The next edge was counted in samples of the old rate: left as it was, a
// switch from 48 to 96 kHz brought it twice as early and shifted the train.
void BLITGenerator::dspInfoChanged() {
    if (dspInfo && edgeRate > 0.0 && dspInfo->sampleRate > 0.0)
        nextEdge *= dspInfo->sampleRate / edgeRate;
    initDSP();
}

void BLITGenerator::addImpulse(double* buffer, double position, double amount) {
    const double base = std::floor(position);
    const std::int32_t p = static_cast<std::int32_t>((position - base) * BlitImpulseTable::kRows);
    const double* taps = BlitImpulseTable::instance().row(std::min(p, BlitImpulseTable::kRows - 1));
    double* at = buffer + static_cast<std::ptrdiff_t>(base);
    for (std::int32_t t = 0; t < BlitImpulseTable::kTaps; ++t)
        at[t] += amount * taps[t];
}

void BLITGenerator::placeEdges(std::int32_t blockSize, double period, double width) {
    intervals = {period * width, period * (1.0 - width)};
    const double end = static_cast<double>(blockSize);
    std::int32_t budget = blit_generator::kEdgesPerSample * blockSize;
    // No edge waits longer than a period of this block's frequency: one
    // placed at a tiny frequency (1e-300 Hz puts it 2e304 samples on, an
    // LFO passing 0.01 Hz 100 seconds on) kept the train silent for that
    // long after the frequency came back.
    double x = std::min(nextEdge, period);
    while (x < end) {
        if (--budget < 0) {
            x = end;  // too many edges: the rest of the block stays as it is
            break;
        }
        const std::uint8_t old = edgeState;
        const std::uint8_t next = static_cast<std::uint8_t>(1 - old);
        addImpulse(work[0].data(), x, 1.0);
        addImpulse(work[1].data(), x, levels[old] - levels[next]);
        edgeState = next;
        x += intervals[next];
    }
    nextEdge = x - end;
}

void BLITGenerator::process() {
    const std::int32_t n = dspInfo->bufferSize;
    Sample* uni = sampleOut[UnipolarOut];
    Sample* bi = sampleOut[BipolarOut];
    const double f0 = sampleIn[FrequencyIn][0];
    const double period = dspInfo->sampleRate / f0;
    const bool cabledWidth = inputs[WidthIn].connectionCount >= 1;
    const double rawWidth = cabledWidth ? static_cast<double>(sampleIn[WidthIn][0]) : 0.5;
    // A frequency, period or width that is not finite waits like f0 <= 0 (a
    // NaN once made the next edge NaN for good).
    if (!(f0 > 0.0) || !std::isfinite(f0) || !std::isfinite(period) || !std::isfinite(rawWidth)) {
        std::fill(uni, uni + n, Sample(0));
        std::fill(bi, bi + n, Sample(0));
        return;
    }
    for (std::size_t k = 0; k < 2; ++k) {
        std::fill(work[k].begin(), work[k].end(), 0.0);
        std::copy(carry[k].begin(), carry[k].end(), work[k].begin());
    }
    placeEdges(n, period, std::clamp(rawWidth, 0.0, 1.0));
    for (std::size_t k = 0; k < 2; ++k)
        std::copy_n(work[k].begin() + n, kTail, carry[k].begin());
    const Sample* a = sampleIn[AmplitudeIn];
    for (std::int32_t i = 0; i < n; ++i) {
        uni[i] = static_cast<Sample>(a[i] * work[0][static_cast<std::size_t>(i)]);
        bi[i] = static_cast<Sample>(a[i] * work[1][static_cast<std::size_t>(i)]);
    }
}

} // namespace kestro
