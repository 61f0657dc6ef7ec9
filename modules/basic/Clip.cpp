#include "modules/basic/Clip.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <string>

namespace kestro {

namespace {

constexpr double kFloatLimit = std::numeric_limits<float>::max();

// NaN passes through; so does everything when a bound is NaN.
double clipped(double x, double lower, double higher) { return x < lower ? lower : (x > higher ? higher : x); }

double doubleValue(Parameter* p, double fallback) {
    double v = fallback;
    if (p)
        p->getValue(v);
    return v;
}

} // namespace

Clip::Clip(int discreteFlag) : discrete(kHasDiscrete && discreteFlag != 0 ? 1 : 0) {
    typeName = "Clip";
    if (discrete) {
        setTypeId("com.kestro.discrete.Clip");
#if VORBEL_HAS_DISCRETE
        discreteInCount = 1;
        discreteOutCount = 1;
#endif
    } else {
        setTypeId("com.kestro.Clip");
        sampleInCount = 1;
        sampleOutCount = 1;
        capabilities |= CapSampleMode;
    }
    capabilities &= ~CapRandomize;

    addParameter(std::make_unique<Parameter>(this, 0, "Lower Bound", GuiTextBox, true, -1.0, -kFloatLimit, kFloatLimit,
                                             0.01, std::string(), 3, CurveLinear, std::string()));
    addParameter(std::make_unique<Parameter>(this, 1, "Higher Bound", GuiTextBox, true, 1.0, -kFloatLimit, kFloatLimit,
                                             0.01, std::string(), 3, CurveLinear, std::string()));
}

Clip::~Clip() = default;

void Clip::process() {
    const double lower = lowerBound.load(std::memory_order_relaxed);
    const double higher = higherBound.load(std::memory_order_relaxed);
    if (!discrete) {
        const Sample* in = sampleIn[0];
        Sample* out = sampleOut[0];
        const std::size_t n = static_cast<std::size_t>(dspInfo->bufferSize);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<Sample>(clipped(static_cast<double>(in[i]), lower, higher));
        return;
    }
#if VORBEL_HAS_DISCRETE
    for (const DiscreteEvent& event : discreteIn[0]) {
        if (event.kind != DiscreteEvent::kValue)
            continue;
        discreteOut[0].push_back(event);
        discreteOut[0].back().value = clipped(event.value, lower, higher);
    }
#endif
}

void Clip::processSample() {
    if (discrete)
        return;  // no one-sample form: the discrete variant has no sample ports
    sampleOutValues[0] = static_cast<Sample>(clipped(static_cast<double>(sampleInValues[0]),
                                                     lowerBound.load(std::memory_order_relaxed),
                                                     higherBound.load(std::memory_order_relaxed)));
}

void Clip::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == 0 || id == ParamAllChanged)
        lowerBound.store(doubleValue(getParameter(0), -1.0), std::memory_order_relaxed);
    if (id == 1 || id == ParamAllChanged)
        higherBound.store(doubleValue(getParameter(1), 1.0), std::memory_order_relaxed);
}

} // namespace kestro
