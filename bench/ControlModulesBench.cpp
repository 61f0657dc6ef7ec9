// Cost of one block of the arpeggiator at its busiest: 128 held notes over
// three octaves (384 entries) in "Random Exclusive", a 1/96 at 120 BPM
// divided among them (a step every 2.4 samples), so the held list is
// searched and stepped all the time. "per_sample" is the time per sample.

#include "engine/module/MIDIEvent.h"
#include "engine/parameters/Parameter.h"
#include "modules/control/VorbelArpeggiator.h"
#include "tests/fixtures/FakeVorbelContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace kestro;

// Reaches the protected port vectors the engine fills.
class DrivenArpeggiator : public VorbelArpeggiator {
public:
    using VorbelArpeggiator::VorbelArpeggiator;
    std::vector<MIDIEvent>& in() { return midiIn[0]; }
    std::vector<MIDIEvent>& out() { return midiOut[0]; }
};

void set(Vorbel& module, std::int32_t id, double value) {
    Parameter* p = module.getParameter(id);
    p->setValue(value);
    module.parameterChanged(id, p);
}

void BM_Arpeggiator128NotesThreeOctaves(benchmark::State& state) {
    const auto block = static_cast<std::int32_t>(state.range(0));
    test::FakeVorbelContext context(block, 44100);
    DrivenArpeggiator arp;
    arp.init(&context, context.getDSPInfo());
    set(arp, VorbelArpeggiator::ModeId, 7);
    set(arp, VorbelArpeggiator::OctaveRangeId, 2);
    set(arp, VorbelArpeggiator::DurationId, 6);
    set(arp, VorbelArpeggiator::ProportionalId, 1);
    for (int note = 0; note < 128; ++note) {
        MIDIEvent e;
        e.status = 0x90;
        e.data1 = static_cast<std::uint8_t>(note);
        e.data2 = 100;
        arp.in().push_back(e);
    }
    arp.process();
    arp.in().clear();
    for (auto _ : state) {
        arp.out().clear();
        arp.process();
        benchmark::DoNotOptimize(arp.out().data());
    }
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Arpeggiator128NotesThreeOctaves)->Arg(64)->Arg(512)->Arg(4096);

} // namespace
