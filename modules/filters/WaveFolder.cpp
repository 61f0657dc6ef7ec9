/*
 * Folds each sample between two edges that are themselves read per sample. Both processing forms
 * call the static fold(), which keeps no state, so samples do not affect one another. The only
 * shared value is the rescale flag, stored by parameterChanged() and loaded by the render side.
 */
#include "modules/filters/WaveFolder.h"

#include "engine/dsp/DSPInfo.h"

namespace kestro {

namespace {
namespace wave_folder {

constexpr const char* kInputNames[] = {"Sample Input", "Folding Threshold Minimum", "Folding Threshold Maximum"};
constexpr int kPasses = 8;

} // namespace wave_folder
} // namespace

WaveFolder::WaveFolder()
    : KitModule({.typeId = "com.kestro.WaveFolder", .typeName = "WaveFolder",
                 .ports = {.sampleIn = 3, .sampleOut = 1}, .capabilitiesOn = CapSampleMode,
                 .capabilitiesOff = CapRandomize, .inputNames = wave_folder::kInputNames}) {
    declare(RescaleId, FlagDecl{.name = "Rescale output", .value = true});
}

void WaveFolder::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Relaxed order is enough: the flag stands alone and no other data is published with it.
    if (id == RescaleId || id == ParamAllChanged)
        rescale_.store(value<bool>(RescaleId, true), std::memory_order_relaxed);
}

double WaveFolder::fold(double x, double a, double b, bool rescale) {
    // With both edges at zero the output is zero whatever the input, and the folding is skipped.
    if (a == 0.0 && b == 0.0)
        return 0.0;
    double v = x;
    // With edges -1 and 1, an input of 3.5 reflects at the top to -1.5, then in the second pass at
    // the bottom to -0.5, and stops there.
    for (int pass = 1; pass <= wave_folder::kPasses; ++pass) {
        if (v < a)
            v = 2.0 * a - v;
        if (v > b)
            v = 2.0 * b - v;
        if (pass == wave_folder::kPasses) {
            // Still outside (or an empty window): settle on the edge of v's side.
            if (v < 0.0)
                v = a;
            else if (v > 0.0)
                v = b;
            break;
        }
        if (a <= v && v <= b)
            break;
    }
    // Each side is scaled by its own edge: with a = -0.5, v = -0.25 becomes -0.5. The zero tests
    // avoid a division by zero.
    if (rescale) {
        if (a != 0.0 && v < 0.0)
            v *= -1.0 / a;
        if (b != 0.0 && v > 0.0)
            v *= 1.0 / b;
    }
    return v;
}

void WaveFolder::process() {
    const std::int32_t n = dspInfo->bufferSize;
    // Loaded once, so a change of the flag takes effect from the next block.
    const bool rescale = rescale_.load(std::memory_order_relaxed);
    const Sample* x = sampleIn[SignalIn];
    const Sample* a = sampleIn[MinimumIn];
    const Sample* b = sampleIn[MaximumIn];
    Sample* out = sampleOut[0];
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = static_cast<Sample>(fold(x[i], a[i], b[i], rescale));
}

void WaveFolder::processSample() {
    sampleOutValues[0] = static_cast<Sample>(fold(sampleInValues[SignalIn], sampleInValues[MinimumIn],
                                                  sampleInValues[MaximumIn], rescale_.load(std::memory_order_relaxed)));
}

} // namespace kestro
