/*
 * Rotates one plane of the spectrum along the bins and adds a constant to its values, held between
 * 0 and the plane's top (Nyquist or 1). readShifts() converts the two parameters into bins and
 * plane units whenever they or the DSP context change, and process() picks the results up from
 * atomics.
 */
#include "modules/spectral/SpectralShifter.h"

#include "engine/dsp/DSPInfo.h"

#include <cmath>

namespace kestro {

SpectralShifter::SpectralShifter(SpectralPlane plane, const char* typeId, const char* typeName)
    : KitModule({.typeId = typeId, .typeName = typeName, .ports = planePorts(plane, 1, 1)}), plane_(plane) {
    declare(HorizontalId, NumberDecl{.name = "Horizontal Shift", .value = 0.0, .min = -1.0, .max = 1.0,
                                     .step = 0.01, .unit = "x", .precision = 3});
    declare(VerticalId, NumberDecl{.name = "Vertical Shift", .value = 0.0, .min = -1.0, .max = 1.0, .step = 0.01,
                                   .precision = 3});
}

// Both shifts are scaled by the DSP context, so dspInfoChanged calls this again; without a context
// the stored shifts stay as they are.
void SpectralShifter::readShifts() {
    if (!dspInfo)
        return;
    horizontalShift_.store(static_cast<float>(dspInfo->numBins * value<double>(HorizontalId, 0.0)),
                           std::memory_order_relaxed);
    const double vertical = value<double>(VerticalId, 0.0);
    // On the frequency plane a shift of 1 is one bin's width in Hz: 48000 / 128 = 375, so 0.5 adds
    // 187.5.
    const double scale = plane_ == SpectralPlane::Frequency ? dspInfo->sampleRate / dspInfo->fftSize : 1.0;
    verticalShift_.store(static_cast<float>(scale * vertical), std::memory_order_relaxed);
}

void SpectralShifter::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == HorizontalId || id == VerticalId || id == ParamAllChanged)
        readShifts();
}

void SpectralShifter::dspInfoChanged() {
    KitModule::dspInfoChanged();
    readShifts();
}

void SpectralShifter::process() {
    const bool frequency = plane_ == SpectralPlane::Frequency;
    float** in = frequency ? frequencyIn[0] : magnitudeIn[0];
    float** out = frequency ? frequencyOut[0] : magnitudeOut[0];
    const std::int64_t bins = dspInfo->numBins;
    const float top = frequency ? dspInfo->nyquistFloat : 1.0f;
    const float vertical = verticalShift_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < dspInfo->framesPerBuffer; ++i) {
        // Reduced modulo M, so that one correction always lands inside the
        // frame whatever value a layout stored; NaN moves nothing.
        const float h = horizontalShift_.load(std::memory_order_relaxed);
        // With 512 bins a stored 1.5 gives 768 and moves by 256. trunc drops part bins towards 0
        // and fmod keeps the sign, so a negative shift moves down.
        const double reduced = std::isfinite(h) ? std::fmod(std::trunc(static_cast<double>(h)), bins) : 0.0;
        const std::int64_t move = static_cast<std::int64_t>(reduced);
        const float* src = in[i];
        float* dst = out[i];
        // The wrap makes this a rotation: each target is written exactly once, so dst needs no
        // clearing. With 512 bins and a move of 128, bin 400 lands on 528 - 512 = 16.
        for (std::int64_t j = 0; j < bins; ++j) {
            std::int64_t target = j + move;
            if (target < 0)
                target += bins;
            if (target >= bins)
                target -= bins;
            const float v = src[j] + vertical;
            // Below 0, or NaN, gives 0.
            dst[target] = !(v > 0.0f) ? 0.0f : (v > top ? top : v);
        }
    }
}

} // namespace kestro
