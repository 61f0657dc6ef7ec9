/*
 * Makes random values at a set rate by counting samples. A nonzero frequency becomes a period in
 * samples, and once the counter has passed that period a new value is drawn and the count restarts
 * at 1. The block form and the single-sample form share this state, and both run updatePeriod
 * before step so that a new frequency counts at once. The white noise branches bypass the counter,
 * leaving the value held and the glide where they were.
 */
#include "modules/oscillators/VorbelRandom.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/oscillators/UniformDraw.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace kestro {

namespace {
namespace vorbel_random {

constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// Samples per value: a tiny frequency would overflow the conversion, so it
// saturates; NaN reads as 0.
std::int32_t samplesPer(double sampleRate, double magnitude) {
    const double p = sampleRate / magnitude;
    if (std::isnan(p))
        return 0;
    if (p >= static_cast<double>(kMaxCount))
        return kMaxCount;
    // Rounds down: 48000 samples per second at 440 Hz is 109.09, so 109.
    return static_cast<std::int32_t>(p);
}

} // namespace vorbel_random
} // namespace

VorbelRandom::VorbelRandom()
    : KitModule({.typeId = "com.kestro.Random", .typeName = "Random",
                 .ports = {.sampleIn = 2, .sampleOut = 1}, .capabilitiesOn = CapSampleMode}) {
    declare(InterpolateId, FlagDecl{.name = "Interpolate between values"});
}

void VorbelRandom::updateChannelNames() {
    KitModule::updateChannelNames();
    if (inputs.size() < 2)
        return;
    std::ostringstream name;
    name << "Frequency Input (Hz) [0, " << (dspInfo ? dspInfo->sampleRate : 0.0) << "]";
    inputs[FrequencyIn].name = name.str();
    inputs[AmplitudeIn].name = "Amplitude Input [0, 1]";
}

void VorbelRandom::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == InterpolateId || id == ParamAllChanged)
        interpolate.store(value<bool>(InterpolateId, false), std::memory_order_relaxed);
}

// The period was counted in samples of the old rate; the value held and the
// glide go on.
void VorbelRandom::dspInfoChanged() { lastFrequency = -1.0; }

// The first period after a stop gives 0: the counter at 1 does not exceed a period of 1 or more,
// so the first draw waits for its end.
void VorbelRandom::stop() {
    Vorbel::stop();
    current = target = slope = 0.0;
    counter = 1;
    period = 0;
    lastFrequency = -1.0;
}

double VorbelRandom::uniform() { return UniformDraw::signedDouble(static_cast<std::int32_t>(random.draw())); }

void VorbelRandom::updatePeriod(double magnitude) {
    // Saves the division while the frequency stands still. A NaN is unequal even to itself, so it
    // is converted each time, and its period of 0 draws on every sample.
    if (magnitude != lastFrequency) {
        period = vorbel_random::samplesPer(dspInfo->sampleRate, magnitude);
        lastFrequency = magnitude;
    }
}

double VorbelRandom::step(double amplitude, bool interpolating) {
    // With a period of 4 the counter runs 1, 2, 3, 4 and the draw comes at 5, so a value lasts
    // four samples.
    if (counter > period) {
        if (interpolating) {
            current = target;
            target = uniform();
            // At a steady period of 4 the counter is 5 here: the four samples reach 1/5 to 4/5 of
            // the way, and the next glide counts on from the target.
            slope = (target - current) / counter;
        } else {
            current = uniform();
        }
        counter = 1;
    }
    const double y = interpolating ? (slope * counter + current) * amplitude : current * amplitude;
    // A saturated period holds for good instead of overflowing the count.
    if (counter < vorbel_random::kMaxCount)
        ++counter;
    return y;
}

void VorbelRandom::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const double rate = dspInfo->sampleRate;
    const Sample* f = sampleIn[FrequencyIn];
    const Sample* a = sampleIn[AmplitudeIn];
    Sample* y = sampleOut[RandomOut];
    const double f0 = f[0];
    // The first sample chooses noise for the whole block; a 0 later in a block keeps the last
    // period.
    if (f0 == 0.0 || std::fabs(f0) >= rate) {
        for (std::int32_t i = 0; i < n; ++i)
            y[i] = static_cast<Sample>(uniform() * a[i]);
        return;
    }
    const bool interpolating = interpolate.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < n; ++i) {
        if (f[i] != 0.0)
            updatePeriod(std::fabs(static_cast<double>(f[i])));
        y[i] = static_cast<Sample>(step(a[i], interpolating));
    }
}

void VorbelRandom::processSample() {
    const double f = sampleInValues[FrequencyIn];
    const double a = sampleInValues[AmplitudeIn];
    if (f == 0.0 || std::fabs(f) >= dspInfo->sampleRate) {
        sampleOutValues[RandomOut] = static_cast<Sample>(uniform() * a);
        return;
    }
    // Unlike the block form, a negative frequency keeps the period.
    if (f > 0.0)
        updatePeriod(f);
    sampleOutValues[RandomOut] = static_cast<Sample>(step(a, interpolate.load(std::memory_order_relaxed)));
}

} // namespace kestro
