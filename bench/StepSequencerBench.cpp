// Cost of rebuilding the step sequencer's loop from a full grid: all 16
// channels on one sequence whose 32 steps hold a note start on every note,
// so each loop turns 65536 cells into 131072 events. The sequencer runs free
// at 999.999 BPM in blocks of 65536 frames at 8 kHz, about 34 loops a block,
// each loop rebuilt at its wrap; "rebuilds" counts them per second.

#include "modules/stepseq/MIDIStepSequencer.h"
#include "tests/fixtures/FakeVorbelContext.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kestro;

void set(MIDIStepSequencer& m, std::int32_t id, double value) {
    Parameter* p = m.getParameter(id);
    p->setValue(value);
    m.parameterChanged(id, p);
}

void BM_StepSequencerFullGridRebuild(benchmark::State& state) {
    constexpr std::int32_t kBlock = 65536, kRate = 8000;
    test::FakeVorbelContext context(kBlock, kRate);
    MIDIStepSequencer m;
    m.init(&context, context.getDSPInfo());
    for (int k = 0; k < 16; ++k)
        set(m, MIDIStepSequencer::FirstChannelSequenceId + k, 1.0);
    for (int j = 0; j < 32; ++j)
        for (int n = 0; n < 128; ++n)
            m.grid().setCell(0, j, n, 100);
    m.grid().rebuildUsedNotes();
    set(m, MIDIStepSequencer::BPMId, 999.999);
    set(m, MIDIStepSequencer::PlayId, 1.0);
    m.connectListeners();
    // Quarter notes a block over the loop's four.
    const double loopsPerBlock = 999.999 / 60.0 * kBlock / kRate / 4.0;
    for (auto _ : state)
        m.connectListeners();
    state.counters["rebuilds"] =
        benchmark::Counter(loopsPerBlock * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepSequencerFullGridRebuild)->Unit(benchmark::kMillisecond);

} // namespace
