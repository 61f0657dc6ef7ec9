/*
 * Fills one spectral output plane with a single number. The parameter side stores the setting in
 * an atomic, and process loads it once per block, so a whole block works with the same value even
 * if the setting changes meanwhile.
 */
#include "modules/spectral/SpectralVariable.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/filters/FilterInputs.h"

#include <algorithm>

namespace kestro {

SpectralVariable::SpectralVariable(SpectralPlane plane, const char* typeId, const char* typeName, double userMax)
    : KitModule({.typeId = typeId, .typeName = typeName, .ports = planePorts(plane, 0, 1)}), plane_(plane) {
    declare(ValueId, NumberDecl{.name = "Value", .value = 0.0, .min = -kFloatRange, .max = kFloatRange,
                                .step = 0.01, .precision = 5, .userRange = UserRange{0.0, userMax}});
}

void SpectralVariable::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == ValueId || id == ParamAllChanged)
        value_.store(finiteSettingWithin(value<double>(ValueId, 0.0), -kFloatRange, kFloatRange),
                     std::memory_order_relaxed);
}

void SpectralVariable::process() {
    const double v = value_.load(std::memory_order_relaxed);
    float** out = plane_ == SpectralPlane::Frequency ? frequencyOut[0] : magnitudeOut[0];
    // The first bin of the first frame stands for the whole plane, since process fills all bins
    // alike. If it holds 0.5 and the value is 0.5, neither comparison is true and the block ends
    // here.
    const double current = static_cast<double>(out[0][0]);
    // NaN is neither less nor greater: never written.
    if (!(v < current || current < v))
        return;
    const float f = static_cast<float>(v);
    for (std::int32_t i = 0; i < dspInfo->framesPerBuffer; ++i)
        std::fill_n(out[i], dspInfo->numBins, f);
}

} // namespace kestro
