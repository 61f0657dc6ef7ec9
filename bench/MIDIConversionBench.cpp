// Cost of one block of the heavier MIDI conversion modules, driven directly
// (events in, process, events out): CC and RPN To Params decoding 1,000
// events a block into their parameters, and the echo with all 128 voices
// repeating.

#include "modules/midiconv/MIDICCToParams.h"
#include "modules/midiconv/MIDIParameterNumberToParams.h"
#include "modules/midiconv/VorbelMIDIEcho.h"
#include "tests/fixtures/FakeVorbelContext.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace kestro;

constexpr std::int32_t kBlock = 512;

// The module with its event ports in reach.
template <class M>
class Driven : public M {
public:
    // Forwards its arguments to the module. init and start run in the body because context_, a
    // member of this class, is built only after the base M.
    template <class... Args>
    explicit Driven(Args... args) : M(args...), context_(kBlock, 44100) {
        this->init(&context_, context_.getDSPInfo());
        this->start();
    }
    // context_ is destroyed before the base M, so the module is detached from it first.
    ~Driven() override { this->setContext(nullptr); }

    // Copies the events in, since the caller's list is reused for every block, and empties every
    // output so that events do not pile up. The copy is part of the measured time.
    void block(const std::vector<MIDIEvent>& events) {
        this->midiIn[0] = events;
        for (std::uint32_t k = 0; k < this->midiOutCount; ++k)
            this->midiOut[k].clear();
        this->process();
    }
    std::size_t outCount() const { return this->midiOutCount > 0 ? this->midiOut[0].size() : 0; }

private:
    test::FakeVorbelContext context_;
};

// Despite the name it builds any three-byte message; echo128Voices uses it for notes. The status
// must already hold the channel.
MIDIEvent cc(std::uint8_t status, std::uint8_t controller, std::uint8_t value, std::int32_t offset) {
    MIDIEvent e;
    e.status = status;
    e.data1 = controller;
    e.data2 = value;
    e.offset = offset;
    return e;
}

void ccToParams(benchmark::State& state) {
    Driven<MIDICCToParams> module(true);
    std::vector<MIDIEvent> events;
    // Event 130 is controller 2 with value 3 on status 0xB2 at offset 66. Offsets never decrease
    // and end at 511, inside the block. The moduli 128 and 127 differ, so a controller gets
    // another value when it comes round again.
    for (int k = 0; k < 1000; ++k)
        events.push_back(cc(static_cast<std::uint8_t>(0xB0 | (k % 16)), static_cast<std::uint8_t>(k % 128),
                            static_cast<std::uint8_t>(k % 127), k * kBlock / 1000));
    for (auto _ : state) {
        module.block(events);
        benchmark::DoNotOptimize(module.outCount());
    }
    state.counters["per_event"] = benchmark::Counter(static_cast<double>(state.iterations() * 1000),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void rpnToParams(benchmark::State& state) {
    Driven<MIDIRPNToParams> module(true);
    std::vector<MIDIEvent> events;
    // Four events per round make 1,000. Controllers 101 and 100 select the parameter number, and 6
    // and 38 then carry the value, so the selection has to come first. The last round lands at 498
    // and 499, within the block.
    for (int k = 0; k < 250; ++k) {
        const std::int32_t at = k * 2;
        events.push_back(cc(0xB0, 101, static_cast<std::uint8_t>(k % 128), at));
        events.push_back(cc(0xB0, 100, static_cast<std::uint8_t>((k * 7) % 128), at));
        events.push_back(cc(0xB0, 6, static_cast<std::uint8_t>(k % 128), at + 1));
        events.push_back(cc(0xB0, 38, static_cast<std::uint8_t>((k * 3) % 128), at + 1));
    }
    for (auto _ : state) {
        module.block(events);
        benchmark::DoNotOptimize(module.outCount());
    }
    state.counters["per_event"] = benchmark::Counter(static_cast<double>(state.iterations() * 1000),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void echo128Voices(benchmark::State& state) {
    Driven<VorbelMIDIEcho> module(false);
    module.setParameter(module.getParameter(VorbelMIDIEcho::MonoId), false);
    module.setParameter(module.getParameter(VorbelMIDIEcho::DecayId), 0.0);
    module.setParameter(module.getParameter(VorbelMIDIEcho::DurationId), 10.0);  // 1/96: echoes every block
    // One notification covers the three settings above, so it has to follow them.
    module.parameterChanged(ParamAllChanged, nullptr);
    std::vector<MIDIEvent> ons, offs;
    for (int k = 0; k < 128; ++k) {
        ons.push_back(cc(0x90, static_cast<std::uint8_t>(k), 100, k));
        offs.push_back(cc(0x80, static_cast<std::uint8_t>(k), 0, k + 2));
    }
    // All 128 notes start in one block and end in the next, each 514 samples after its start. The
    // timed blocks bring no new input, so what they cost comes from the repeats.
    module.block(ons);
    module.block(offs);
    const std::vector<MIDIEvent> none;
    for (auto _ : state) {
        module.block(none);
        benchmark::DoNotOptimize(module.outCount());
    }
    // Read after the loop, so the report shows how many voices were still held at the end.
    state.counters["voices"] = static_cast<double>(module.engine().voicesInUse());
}

} // namespace

BENCHMARK(ccToParams);
BENCHMARK(rpnToParams);
BENCHMARK(echo128Voices);
