// Cost of one block of the sync modules at their busiest: DIN sync on its
// finest grid ("1/384", a pulse edge every few samples) at 999.999 BPM in
// blocks of 4096, MIDI clock out at the same tempo, and a playing transport
// publishing its record. "per_sample" is the time per sample.

#include "engine/parameters/Parameter.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/prepareSyncInfo.h"
#include "modules/sync/SyncToDINSync.h"
#include "modules/sync/SyncToMIDI.h"
#include "modules/sync/SyncTransport.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace kestro;

constexpr double kTempo = 999.999;
constexpr std::int32_t kRate = 44100;

// Stands in for a host's transport: the caller supplies the position, and the source itself keeps
// no clock.
class HostSource : public SyncSource {
public:
    std::string getSourceUID() const override { return "host"; }
    void publish(double ppq, std::int32_t block) {
        SyncInfo& info = getSourceSyncInfo();
        info.ppqPos = ppq;
        // Start of the current bar with four quarter notes to the bar: 9.5 / 4 is cut to 2, which
        // gives 8.0. Cutting equals rounding down only because the position never goes below zero
        // here.
        info.barStartPos = static_cast<double>(static_cast<std::int64_t>(ppq / 4.0)) * 4.0;
        info.playing = true;
        info.tempo = kTempo;
        prepareSyncInfo(info, block, "bench", kRate);
        // Comes last, once the record is complete for this block.
        connectListeners();
    }
};

// The module is told by hand, and only after setValue, so that it finds the new value in the
// parameter it is handed.
void setChoice(Vorbel& module, std::int32_t id, double value) {
    Parameter* p = module.getParameter(id);
    p->setValue(value);
    module.parameterChanged(id, p);
}

void BM_SyncToDINSync384(benchmark::State& state) {
    const auto block = static_cast<std::int32_t>(state.range(0));
    test::FakeVorbelContext context(block, kRate);
    SyncToDINSync module;
    module.init(&context, context.getDSPInfo());
    module.start();
    setChoice(module, SyncToDINSync::PulseAtId, 15.0);
    HostSource source;
    module.setSyncSource(&source);
    source.addListener(&module);
    // Quarter notes in one block: 4096 frames at 44100 Hz and 999.999 BPM are about 1.548.
    const double advance = block * kTempo / 60.0 / kRate;
    double ppq = 0.0;
    std::uint64_t time = 0;
    // The source publishes before the module is pulled, so the module renders from this block's
    // position. Both ppq and time then move on by one block, which makes the run continuous
    // instead of a series of jumps.
    for (auto _ : state) {
        source.publish(ppq, block);
        benchmark::DoNotOptimize(test::pullSampleBlock(module, 0, time));
        ppq += advance;
        time += static_cast<std::uint64_t>(block);
    }
    // The source is declared after the module and so is destroyed first; detaching it here keeps
    // the module from holding a pointer to a dead object.
    module.setSyncSource(nullptr);
    // Iterations times block is the number of samples. As a rate that is samples per second, and
    // kInvert turns it into seconds per sample.
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * block),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyncToDINSync384)->Arg(4096)->ArgNames({"block"});

void BM_SyncToMIDI(benchmark::State& state) {
    const auto block = static_cast<std::int32_t>(state.range(0));
    test::FakeVorbelContext context(block, kRate);
    SyncToMIDI module;
    module.init(&context, context.getDSPInfo());
    module.start();
    HostSource source;
    module.setSyncSource(&source);
    source.addListener(&module);
    ChannelInfo* output = &module.getChannels(DirectionOutput)[0];
    std::vector<MIDIEvent> events;
    // Reserved once and only cleared in the loop, which keeps the capacity, so up to 1024 events a
    // block cost no allocation. MIDI clock has 24 ticks a quarter note, about 37 for this block.
    events.reserve(1024);
    const double advance = block * kTempo / 60.0 / kRate;
    double ppq = 0.0;
    std::uint64_t time = 0;
    for (auto _ : state) {
        source.publish(ppq, block);
        events.clear();
        module.getMIDIOutput(output, time, events);
        benchmark::DoNotOptimize(events.data());
        ppq += advance;
        time += static_cast<std::uint64_t>(block);
    }
    // As in the DIN sync run, the source dies before the module and has to be detached first.
    module.setSyncSource(nullptr);
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * block),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyncToMIDI)->Arg(4096)->ArgNames({"block"});

void BM_SyncTransportPublish(benchmark::State& state) {
    test::FakeVorbelContext context(512, kRate);
    SyncTransport module;
    module.init(&context, context.getDSPInfo());
    Parameter* play = module.getParameter(SyncTransport::PlayId);
    play->setValue(true);
    module.parameterChanged(SyncTransport::PlayId, play);
    // One iteration is one connectListeners call on a transport set playing beforehand. Reading
    // the position afterwards keeps the published record in use; there is no per-sample figure
    // here.
    for (auto _ : state) {
        module.connectListeners();
        benchmark::DoNotOptimize(module.getSourceSyncInfo().ppqPos);
    }
}
BENCHMARK(BM_SyncTransportPublish);

} // namespace

