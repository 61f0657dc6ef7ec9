// Cost of one block of the generators: the band-limited oscillator (two
// table reads per output across its three waves), the 512-point sine, the
// pulse and the band-limited impulse trains, their inputs held by one
// source module.

#include "bench/ModuleBlockBench.h"
#include "engine/parameters/Parameter.h"
#include "modules/oscillators/BLITGenerator.h"
#include "modules/oscillators/PulseGenerator.h"
#include "modules/oscillators/ToneGenerator.h"
#include "tests/fixtures/ProbeModule.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace kestro;

// Output 0 a frequency around 1 kHz that changes every sample (the impulse
// trains read it once a block), output 1 an amplitude of 0.8, output 2
// Third (the pulse's harmonics, the trains' width), output 3 nothing.
template <double Third>
class GeneratorSource : public test::ProbeModule {
public:
    explicit GeneratorSource(std::uint32_t outputs) : ProbeModule(test::PortCounts{.sampleOut = outputs}) {}
    void render() override {
        const std::int32_t n = block();
        for (std::int32_t i = 0; i < n; ++i) {
            const double values[] = {1000.0 + (i % 16), 0.8, Third, 0.0};
            for (std::uint32_t k = 0; k < sampleOutCount && k < 4; ++k)
                out(k)[i] = static_cast<Sample>(values[k]);
        }
    }
};

void setWave(ToneGenerator& m, double wave) {
    Parameter* p = m.getParameter(ToneGenerator::WaveTypeId);
    p->setValue(wave);
}

void bandLimited(benchmark::State& state) {
    bench::runModuleBlock<ToneGenerator, GeneratorSource<0.0>>(state, [&](ToneGenerator& m) {
        setWave(m, static_cast<double>(state.range(1)));
    });
}

void tableSine(benchmark::State& state) {
    bench::runModuleBlock<ToneGenerator, GeneratorSource<0.0>>(state, [](ToneGenerator& m) { setWave(m, 0.0); });
}

void pulse(benchmark::State& state) {
    bench::runModuleBlock<PulseGenerator, GeneratorSource<8.0>>(state, [](PulseGenerator&) {});
}

void blit(benchmark::State& state) {
    bench::runModuleBlock<BLITGenerator, GeneratorSource<0.5>>(state, [](BLITGenerator&) {});
}

} // namespace

// Waves 1 triangle, 2 saw, 3 square.
BENCHMARK(bandLimited)->ArgsProduct({{64, 512}, {1, 2, 3}})->ArgNames({"block", "wave"});
BENCHMARK(tableSine)->Apply(bench::blockSizes);
BENCHMARK(pulse)->Apply(bench::blockSizes);
BENCHMARK(blit)->Apply(bench::blockSizes);
