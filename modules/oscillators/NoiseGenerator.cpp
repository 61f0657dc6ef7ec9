/*
 * Produces noise samples either continuously or as a sample-and-hold. The selected type passes
 * through an atomic from parameterChanged to the render calls, which hand it to nextValue. Block
 * and single-sample rendering share the generator, filter and held state, so either continues
 * where the other stopped.
 */
#include "modules/oscillators/NoiseGenerator.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/oscillators/UniformDraw.h"

#include <algorithm>

namespace kestro {

namespace {
namespace noise_generator {

constexpr const char* kTypeNames[] = {"White", "Pink", "HP Tri"};
constexpr const char* kInputNames[] = {"Change value trigger"};

// A draw in [-1, 1) and [0, 1), rounded to single precision.
double uniformSigned(ModuleRandom& r) { return UniformDraw::signedSingle(static_cast<std::int32_t>(r.draw())); }
double uniformUnsigned(ModuleRandom& r) { return UniformDraw::unsignedSingle(static_cast<std::int32_t>(r.draw())); }

} // namespace noise_generator
} // namespace

// The first uniform value is drawn in the initializer list, which works because random is declared
// before current.
NoiseGenerator::NoiseGenerator(int triggeredFlag)
    : KitModule({.typeId = triggeredFlag != 0 ? "com.kestro.Noise.trigger" : "com.kestro.Noise",
                 .typeName = "Noise",
                 .ports = {.sampleIn = triggeredFlag != 0 ? 1u : 0u, .sampleOut = 1},
                 .capabilitiesOn = CapSampleMode,
                 .inputNames = noise_generator::kInputNames}),
      triggered(triggeredFlag != 0), current(noise_generator::uniformUnsigned(random)) {
    declare(NoiseTypeId, ChoiceDecl{.name = "Noise Type", .choices = noise_generator::kTypeNames});
}

void NoiseGenerator::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == NoiseTypeId || id == ParamAllChanged)
        noiseType.store(value<std::int32_t>(NoiseTypeId, White), std::memory_order_relaxed);
}

// Repeats the constructor's one draw so that later draws line up. Pink noise uses its own
// process-wide seed and is unaffected.
void NoiseGenerator::seedRandom(std::uint64_t seed) {
    random.seed(seed);
    current = noise_generator::uniformUnsigned(random);
}

void NoiseGenerator::initDSP() {
    Vorbel::initDSP();
    pink = PinkNoiseState{};
}

// Takes the second difference of successive draw differences d: v = (d[n] - 2 d[n-1] + d[n-2]) /
// 4. diff1 and diff2 hold d negated, hence their signs here. From zero differences, draws 0.5,
// 0.9, 0.1 give 0.1, then -0.4. The factor 0.25 keeps v within -1 to 1.
double NoiseGenerator::nextTriangular() {
    previous = current;
    current = noise_generator::uniformUnsigned(random);
    const double v = 0.25 * (current - previous - diff2 + 2.0 * diff1);
    diff2 = diff1;
    diff1 = previous - current;
    return v;
}

double NoiseGenerator::nextValue(std::int32_t type) {
    switch (type) {
    case Pink:
        return pink.next();
    case HighPassedTriangular:
        return nextTriangular();
    default:
        return noise_generator::uniformSigned(random);
    }
}

void NoiseGenerator::process() {
    const std::int32_t n = dspInfo->bufferSize;
    const std::int32_t type = noiseType.load(std::memory_order_relaxed);
    Sample* y = sampleOut[NoiseOut];
    // This variant has no input port, so it must return before sampleIn is read.
    if (!triggered) {
        for (std::int32_t i = 0; i < n; ++i)
            y[i] = static_cast<Sample>(nextValue(type));
        return;
    }
    const Sample* trigger = sampleIn[TriggerIn];
    for (std::int32_t i = 0; i < n; ++i) {
        // The generator advances only on a trigger; an input staying at 1.0 draws anew every
        // sample. Until the first trigger the output is 0, and held carries over block boundaries.
        if (trigger[i] == 1.0)
            held = nextValue(type);
        y[i] = static_cast<Sample>(held);
    }
}

void NoiseGenerator::processSample() {
    const std::int32_t type = noiseType.load(std::memory_order_relaxed);
    if (!triggered) {
        sampleOutValues[NoiseOut] = static_cast<Sample>(nextValue(type));
        return;
    }
    if (sampleInValues[TriggerIn] == 1.0)
        held = nextValue(type);
    sampleOutValues[NoiseOut] = static_cast<Sample>(held);
}

} // namespace kestro
