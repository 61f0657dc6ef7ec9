// Cost of the monitors at their busiest: the two MIDI monitors and the MIDI
// value display with 1,000 events a block (driven directly), a 10-channel
// wave viewer capturing every block, and the peaks overview of 10 minutes
// of one channel at 48 kHz.

#include "bench/ModuleBlockBench.h"
#include "engine/midi/NoteNameTable.h"
#include "engine/monitor/PeaksModel.h"
#include "modules/monitors/MIDIMonitor.h"
#include "modules/monitors/MIDIMonitor2.h"
#include "modules/monitors/MIDIValueDisplay.h"
#include "modules/monitors/WaveViewer.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ProbeModule.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace kestro;

constexpr std::int32_t kBlock = 512;
constexpr int kEvents = 1000;

// The module with its event ports in reach.
template <class M>
class Driven : public M {
public:
    // The note names are built before the module is initialised. Reserving room for 1,000 events
    // lets a module that passes its input through do so without allocating in the timed loop.
    explicit Driven(int variant) : M(variant), context_(kBlock, 44100) {
        buildNoteNameTable();
        this->init(&context_, context_.getDSPInfo());
        this->start();
        if (this->midiOutCount > 0)
            this->midiOut[0].reserve(kEvents);
    }
    // The context is a member and goes before the base M, so the module must let go of it here.
    ~Driven() override { this->setContext(nullptr); }

    void block(const std::vector<MIDIEvent>& events) {
        this->midiIn[0] = events;
        if (this->midiOutCount > 0)
            this->midiOut[0].clear();
        this->process();
    }

private:
    test::FakeVorbelContext context_;
};

// Event 500 is a note-on 0x94 with key 116 and velocity 119 at offset 256. Eight events, k = 0,
// 127 and so on up to 889, have velocity 0, which MIDI treats as a note-off.
std::vector<MIDIEvent> busyBlock() {
    std::vector<MIDIEvent> events;
    for (int k = 0; k < kEvents; ++k)
        events.push_back(makeMIDIEvent(static_cast<std::uint8_t>(0x90 | (k % 16)), static_cast<std::uint8_t>(k % 128),
                                       static_cast<std::uint8_t>(k % 127), k * kBlock / kEvents));
    return events;
}

// Feeds the same list every time, so blocks differ only by what the module itself has stored. The
// time of a block is divided by its 1,000 events: 20 us a block reads as 20 ns.
template <class M>
void midiBlock(benchmark::State& state) {
    Driven<M> module(0);
    const std::vector<MIDIEvent> events = busyBlock();
    for (auto _ : state) {
        module.block(events);
        benchmark::ClobberMemory();
    }
    state.counters["per_event"] = benchmark::Counter(static_cast<double>(state.iterations() * kEvents),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void midiMonitor(benchmark::State& state) { midiBlock<MIDIMonitor>(state); }
void midiMonitor2(benchmark::State& state) { midiBlock<MIDIMonitor2>(state); }
void midiValueDisplay(benchmark::State& state) { midiBlock<MIDIValueDisplay>(state); }

// runModuleBlock constructs its module without arguments, so this class fixes the ten channels.
class TenChannelViewer : public WaveViewer {
public:
    TenChannelViewer() : WaveViewer(10, false) {}
};

// A slow sine on every output.
class SineSource : public test::ProbeModule {
public:
    explicit SineSource(std::uint32_t outputs) : ProbeModule(test::PortCounts{.sampleOut = outputs}) {}
    void render() override {
        const std::int32_t n = block();
        // The phase moves once per sample and is shared by all outputs, with output k running k
        // radians ahead. It carries over between blocks, so the wave has no jump at their edges; a
        // period is about 628 samples, longer than a block of 512.
        for (std::int32_t i = 0; i < n; ++i, phase_ += 0.01)
            for (std::uint32_t k = 0; k < sampleOutCount; ++k)
                out(k)[i] = static_cast<Sample>(std::sin(phase_ + k));
    }

private:
    double phase_ = 0.0;
};

void waveViewerTenChannels(benchmark::State& state) {
    bench::runModuleBlock<TenChannelViewer, SineSource>(state, [](TenChannelViewer&) {});
}

void peaksOfTenMinutes(benchmark::State& state) {
    // 28,800,000 frames, which as doubles take about 230 MB.
    const std::uint64_t frames = 10ull * 60 * 48000;
    std::vector<double> samples(frames);
    for (std::uint64_t i = 0; i < frames; ++i)
        samples[i] = std::sin(static_cast<double>(i) * 0.001);
    PeaksModel model;
    // Sized once for all frames before the loop; each iteration then builds into the same model.
    model.size(frames);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildPeaksModel(model, samples.data(), frames));
        benchmark::ClobberMemory();
    }
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(midiMonitor);
BENCHMARK(midiMonitor2);
BENCHMARK(midiValueDisplay);
// Runs with blocks of 64 and 512 from blockSizes, whereas the MIDI benchmarks use the fixed
// kBlock.
BENCHMARK(waveViewerTenChannels)->Apply(kestro::bench::blockSizes);
BENCHMARK(peaksOfTenMinutes)->Unit(benchmark::kMillisecond);
