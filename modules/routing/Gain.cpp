/*
 * Scales a stereo pair by one smoothed gain. parameterChanged holds the amplitude to its range and
 * publishes it as the ramp's target; process and processSample move the ramp on and apply its gain
 * to both channels. The gain in use starts at 0, so sound fades in only once a target has been
 * published.
 */
#include "modules/routing/Gain.h"

#include "engine/dsp/ApplyGain.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

#include <algorithm>

namespace kestro {

Gain::Gain(bool unlimited)
    : KitModule({.typeId = unlimited ? "com.kestro.GainUnlimited" : "com.kestro.Gain",
                 .typeName = unlimited ? "Gain Unltd" : "Gain",
                 .ports = {.sampleIn = 2, .sampleOut = 2}, .capabilitiesOn = CapSampleMode}),
      maxAmplitude_(unlimited ? kUnlimitedMax : kLimitedMax) {
    Parameter* amplitude =
        declare(AmplitudeId, NumberDecl{.name = "Amplitude", .value = 1.0, .min = 0.0,
                                        .max = unlimited ? kUnlimitedMax : kLimitedMax, .unit = "dB",
                                        .curve = unlimited ? CurveDecibel : CurveCubeGain});
    if (unlimited && amplitude) {
        amplitude->setUserMin(0.0);
        amplitude->setUserMax(kUnlimitedUserMax);
        amplitude->setDefaultUserRange(0.0, kUnlimitedUserMax);
    }
}

void Gain::initDSP() {
    KitModule::initDSP();
    // Only the length: the gains and a requested ramp stay as they are.
    ramp_.setLength(dspInfo->sampleRate);
}

void Gain::dspInfoChanged() {
    KitModule::dspInfoChanged();
    // Cancels what is left of a running ramp, so the next run goes straight to that ramp's end; at
    // 48000 Hz the new length is ceil(278.6) = 279 samples.
    ramp_.setLength(dspInfo->sampleRate);
}

void Gain::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id != AmplitudeId && id != ParamAllChanged)
        return;
    // Held to the parameter's range: values from layouts and links are not.
    const double amplitude = value<double>(AmplitudeId, 1.0);
    // Written so that NaN fails the comparison and gives 0, as negative values do; 5.0 on the
    // limited form becomes about 3.162.
    ramp_.setTarget(0, amplitude > 0.0 ? std::min(amplitude, maxAmplitude_) : 0.0);
    // Must follow setTarget: the release here pairs with the acquire in run, so a ramp that sees
    // the request also sees the new gain.
    ramp_.requestRamp();
}

void Gain::process() {
    const Sample* left = sampleIn[LeftIn];
    const Sample* right = sampleIn[RightIn];
    Sample* outLeft = sampleOut[LeftOut];
    Sample* outRight = sampleOut[RightOut];
    ramp_.run(dspInfo->bufferSize, [&](std::int32_t k, const double* gain) {
        outLeft[k] = static_cast<Sample>(applyGain(gain[0], left[k]));
        outRight[k] = static_cast<Sample>(applyGain(gain[0], right[k]));
    });
}

void Gain::processSample() {
    ramp_.run(1, [&](std::int32_t, const double* gain) {
        sampleOutValues[LeftOut] = static_cast<Sample>(applyGain(gain[0], sampleInValues[LeftIn]));
        sampleOutValues[RightOut] = static_cast<Sample>(applyGain(gain[0], sampleInValues[RightIn]));
    });
}

} // namespace kestro
