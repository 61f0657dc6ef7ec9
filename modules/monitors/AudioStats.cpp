/*
 * Computes five statistics of each block and writes those that changed to label parameters. Both
 * variants share process(): one has it pulled through its outputs, the other calls it from
 * clockTick() after gathering its input. process() measures first, then fills the outputs if there
 * are any, then publishes. written_ holds what was last published and keeps steady signals from
 * updating the parameters on every block.
 */
#include "modules/monitors/AudioStats.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace audio_stats {

// In the order of the Outputs enum, the copied input first.
constexpr const char* kOutputNames[] = {"Passthrough Audio",        "First sample of buffer",
                                        "Last sample of buffer",    "Minimum sample of buffer",
                                        "Maximum sample of buffer", "Average sample of buffer"};
// Indexed by ParameterIds in the constructor, so the order has to match that enum.
constexpr const char* kParameterNames[] = {"First sample", "Last sample", "Minimum sample", "Maximum sample",
                                           "Average sample"};

// Chooses type id, output count and output names together, so that the six names appear only with
// the six outputs.
ModuleShape shape(bool passThrough) {
    return {.typeId = passThrough ? "com.kestro.AudioStats.passthrough" : "com.kestro.AudioStats",
            .typeName = "Audio Stats",
            .ports = {.sampleIn = 1, .sampleOut = passThrough ? 6u : 0u},
            .capabilitiesOff = CapRandomize | CapPresets,
            .outputNames = passThrough ? std::span<const char* const>(kOutputNames) : std::span<const char* const>()};
}

} // namespace audio_stats
} // namespace

AudioStats::AudioStats(bool passThrough)
    : KitModule(audio_stats::shape(passThrough)), passThrough_(passThrough),
      registration_(*this, *this, nullptr, !passThrough) {
    for (std::int32_t id = FirstId; id < StatCount; ++id) {
        parameters_[id] = declare(id, NumberDecl{.name = audio_stats::kParameterNames[id], .min = -1e10,
                                                 .max = 1e10, .gui = GuiLabel, .exported = false, .flagB = true});
        parameters_[id]->setSaveable(false);
    }
}

// Detached while the object is still whole, since registration_ was given references to it.
AudioStats::~AudioStats() { registration_.detach(); }

void AudioStats::initDSP() {
    KitModule::initDSP();
    registration_.attach();
}

void AudioStats::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    registration_.beforeContextChange();
}

void AudioStats::dspInfoChanged() {
    KitModule::dspInfoChanged();
    registration_.afterContextChange();
}

void AudioStats::start() {
    KitModule::start();
    std::fill(std::begin(written_), std::end(written_), Sample(0));
}

// The mean sums in double precision, so a long block of small samples keeps
// its digits in the 32-bit build too.
void AudioStats::measure(std::int32_t frames, Sample stats[StatCount]) const {
    const Sample* in = sampleIn[AudioIn];
    // Starting from the first sample rather than 0 keeps the extremes right for a block that lies
    // wholly above or below zero. It needs at least one frame, which process() ensures.
    Sample low = in[0];
    Sample high = in[0];
    double sum = 0.0;
    for (std::int32_t i = 0; i < frames; ++i) {
        low = std::min(low, in[i]);
        high = std::max(high, in[i]);
        sum += static_cast<double>(in[i]);
    }
    stats[FirstId] = in[0];
    stats[LastId] = in[frames - 1];
    stats[MinimumId] = low;
    stats[MaximumId] = high;
    // For 0.5, -0.25, 0.25, 0.5 the sum is 1.0 and the mean 0.25; first, last and maximum are 0.5,
    // the minimum -0.25.
    stats[AverageId] = static_cast<Sample>(sum * (1.0 / frames));
}

// A comparison that involves a NaN counts as equal: nothing is written.
void AudioStats::publish(const Sample stats[StatCount]) {
    for (std::int32_t id = FirstId; id < StatCount; ++id) {
        const Sample v = stats[id];
        if (v == written_[id] || std::isnan(v) || std::isnan(written_[id]))
            continue;
        setParameter(parameters_[id], static_cast<double>(v));
        fireParameterUpdate(parameters_[id], true);
        // Recorded only after the NaN test, so written_ never holds a NaN that would block later
        // updates.
        written_[id] = v;
    }
}

void AudioStats::process() {
    const std::int32_t frames = dspInfo->bufferSize;
    // Without this, an empty block would read in[-1] and divide by zero in measure().
    if (frames <= 0)
        return;
    Sample stats[StatCount];
    measure(frames, stats);
    if (passThrough_) {
        std::copy_n(sampleIn[AudioIn], frames, sampleOut[PassOut]);
        // Outputs follow the parameter order one place later, behind the copied input: MinimumId 2
        // goes to output 3. Each is held constant over the block.
        for (std::int32_t id = FirstId; id < StatCount; ++id)
            std::fill_n(sampleOut[FirstOut + id], frames, stats[id]);
    }
    publish(stats);
}

void AudioStats::clockTick(std::uint64_t sampleTime, bool) {
    // The pass-through variant is pulled, so running it here too would process the block twice.
    // The other needs a connected input and process mode.
    if (passThrough_ || getRequestedMode() != ModeProcess || inputs.empty() || inputs[0].connectionCount <= 0)
        return;
    gatherInputs(sampleTime, true);
    process();
}

} // namespace kestro
