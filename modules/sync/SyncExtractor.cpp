/*
 * Turns the followed source's record into outputs: process() either fills one buffer per output
 * or, in the discrete form, emits events. Both paths lay the record out by output index through
 * valuesOf() and walk the block's bar lines with samplesToBarLine(). The sample form falls back on
 * a default samples per quarter note, set by initDSP() and dspInfoChanged(), while the discrete
 * form compares with lastSent_ to send changes only.
 */
#include "modules/sync/SyncExtractor.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/SyncInfo.h"
#include "engine/sync/prepareSyncInfo.h"

#include <algorithm>
#include <limits>

namespace kestro {

namespace {
namespace sync_extractor {

// Indexed like SyncExtractor::Outputs, so the two lists must keep the same order.
constexpr const char* kOutputNames[] = {"Playing (1 or 0)",
                                        "BPM",
                                        "Numerator",
                                        "Denominator",
                                        "Samples per ppq",
                                        "ppqPos (in 1 ppq)",
                                        "Last Bar Started at (in 1 ppq)",
                                        "Trigger on bar Start",
                                        "Looping",
                                        "Cycle Start Pos",
                                        "Cycle End Pos",
                                        "Sample Pos"};

// Never a real value, so the first block with a source sends them all.
constexpr double kNotSent = std::numeric_limits<float>::max();

ModuleShape shape(bool discrete) {
    ModuleShape s{.typeId = "com.kestro.SyncExtractor",
                  .typeName = "Sync Extractor",
                  .ports = {.sampleOut = SyncExtractor::OutputCount},
                  .capabilitiesOn = CapSyncFollower,
                  .capabilitiesOff = CapRandomize | CapPresets,
                  .guiState = 2,
                  .outputNames = kOutputNames};
    if (discrete && kHasDiscrete) {
        s.typeId = "com.kestro.discrete.SyncExtractor";
        // SamplePosOut is the last index, so using it as the number of event outputs gives every
        // output but the sample position a port.
        s.ports = {.discreteOut = SyncExtractor::SamplePosOut};
    }
    return s;
}

// The values held for a block, by output index.
struct Values {
    double v[SyncExtractor::OutputCount] = {};
};

// BarTriggerOut is left at 0: its pulses have places within the block, which one held value cannot
// tell. At 48000 Hz and 120 BPM a quarter note is 48000 * 60 / 120 = 24000 samples.
Values valuesOf(const SyncInfo& info, double sampleRate, double defaultSamplesPerPpq) {
    Values out;
    out.v[SyncExtractor::PlayingOut] = info.playing ? 1.0 : 0.0;
    out.v[SyncExtractor::BpmOut] = info.tempo;
    out.v[SyncExtractor::NumeratorOut] = info.numerator;
    out.v[SyncExtractor::DenominatorOut] = info.denominator;
    out.v[SyncExtractor::SamplesPerPpqOut] = info.tempo != 0 ? sampleRate * 60.0 / info.tempo : defaultSamplesPerPpq;
    out.v[SyncExtractor::PpqPosOut] = info.ppqPos;
    out.v[SyncExtractor::BarStartOut] = info.barStartPos;
    out.v[SyncExtractor::LoopingOut] = info.looping ? 1.0 : 0.0;
    out.v[SyncExtractor::CycleStartOut] = info.cycleStartPos;
    out.v[SyncExtractor::CycleEndOut] = info.cycleEndPos;
    out.v[SyncExtractor::SamplePosOut] = info.samplePos;
    return out;
}

} // namespace sync_extractor
} // namespace

// discrete_ repeats the test in shape(), so a build without the discrete form gets the sample form
// in both its ports and its processing.
SyncExtractor::SyncExtractor(int discrete)
    : KitModule(sync_extractor::shape(discrete != 0)), discrete_(discrete != 0 && kHasDiscrete) {
    lastSent_.fill(sync_extractor::kNotSent);
}

void SyncExtractor::initDSP() {
    KitModule::initDSP();
    // Half a second of samples: a quarter note at 120 BPM, the tempo sent when there is no source.
    defaultSamplesPerPpq_ = dspInfo ? dspInfo->sampleRate * 0.5 : 22050.0;
}

void SyncExtractor::dspInfoChanged() {
    KitModule::dspInfoChanged();
    defaultSamplesPerPpq_ = dspInfo ? dspInfo->sampleRate * 0.5 : 22050.0;
}

void SyncExtractor::process() {
#if VORBEL_HAS_DISCRETE
    if (discrete_) {
        processDiscrete();
        return;
    }
#endif
    processSamples();
}

void SyncExtractor::processSamples() {
    const std::int32_t n = dspInfo->bufferSize;
    const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr;
    sync_extractor::Values values;
    // Past the block's end, so the trigger loop is not entered while stopped or without a source;
    // in the latter case info is null and the loop's step would dereference it.
    std::int32_t trigger = n + 1;
    bool playing = false;
    if (info) {
        values = sync_extractor::valuesOf(*info, dspInfo->sampleRate, defaultSamplesPerPpq_);
        playing = info->playing;
        if (playing)
            trigger = info->samplesToBarStart;
    } else {
        values.v[BpmOut] = 120;
        values.v[NumeratorOut] = 4;
        values.v[DenominatorOut] = 4;
        values.v[SamplesPerPpqOut] = defaultSamplesPerPpq_;
    }
    for (std::uint32_t k = 0; k < OutputCount; ++k) {
        Sample* out = sampleOut[k];
        if (k == BarTriggerOut) {
            std::fill(out, out + n, Sample(0));
            // Bars shorter than the block: each of its bar lines.
            for (std::int32_t bar = 0, at = trigger; at >= 0 && at < n && bar < n;
                 at = samplesToBarLine(*info, ++bar))
                out[at] = Sample(1);
        } else if (k == SamplePosOut && playing) {
            // The sample position climbs through the block, 1000, 1001, 1002 from a samplePos of
            // 1000; while stopped it is held like the other values.
            for (std::int32_t i = 0; i < n; ++i)
                out[i] = static_cast<Sample>(values.v[k] + i);
        } else {
            std::fill(out, out + n, static_cast<Sample>(values.v[k]));
        }
    }
}

#if VORBEL_HAS_DISCRETE
void SyncExtractor::processDiscrete() {
    const SyncInfo* info = getSyncSource() ? getSyncInfo() : nullptr;
    // lastSent_ is kept meanwhile, so when a source returns only the values that differ are sent.
    if (!info)
        return;
    const std::int32_t n = dspInfo->bufferSize;
    // Here a zero tempo has no samples per quarter note rather than the default.
    const sync_extractor::Values values = sync_extractor::valuesOf(*info, dspInfo->sampleRate, 0.0);
    for (std::uint32_t k = 0; k < SamplePosOut; ++k) {
        if (k == BarTriggerOut || values.v[k] == lastSent_[k])
            continue;
        emitValue(k, 0, values.v[k]);
        lastSent_[k] = values.v[k];
    }
    if (!info->playing)
        return;
    // Bars shorter than the block: each of its bar lines, once per sample.
    std::int32_t last = -1;
    // The limit on bar ends the walk even if the offsets stop growing.
    for (std::int32_t bar = 0, at = info->samplesToBarStart; at >= 0 && at < n && bar < n;
         at = samplesToBarLine(*info, ++bar)) {
        if (at > last)
            emitValue(BarTriggerOut, static_cast<std::uint32_t>(at), 1.0);
        last = at;
    }
}
#endif

} // namespace kestro
