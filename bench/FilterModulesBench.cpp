// Cost of one block of each filter module with its inputs fed by one source
// module: a signal, a slowly moving frequency in Hz and mid-range controls.

#include "bench/ModuleBlockBench.h"
#include "modules/filters/BasicFilter.h"
#include "modules/filters/CombFilter.h"
#include "modules/filters/CombFilter2.h"
#include "modules/filters/CrossoverFilter.h"
#include "modules/filters/Filter.h"
#include "modules/filters/LadderFilter.h"
#include "modules/filters/MoogVCF.h"
#include "tests/fixtures/ProbeModule.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace kestro;

// Output 0 a ramp signal, output 1 a frequency around 1 kHz that changes
// every sample, output 2 a resonance or bandwidth of 0.5, output 3 a gain of
// 3 dB.
class ControlSource : public test::ProbeModule {
public:
    explicit ControlSource(std::uint32_t outputs) : ProbeModule(test::PortCounts{.sampleOut = outputs}) {}
    void render() override {
        const std::int32_t n = block();
        for (std::int32_t i = 0; i < n; ++i) {
            const double values[] = {(i % 64) / 32.0 - 1.0, 1000.0 + (i % 16), 0.5, 3.0};
            for (std::uint32_t k = 0; k < sampleOutCount && k < 4; ++k)
                out(k)[i] = static_cast<Sample>(values[k]);
        }
    }
};

template <class Module>
void runFilter(benchmark::State& state) {
    bench::runModuleBlock<Module, ControlSource>(state, [](Module&) {});
}

} // namespace

BENCHMARK(runFilter<Filter>)->Apply(bench::blockSizes);
BENCHMARK(runFilter<BasicFilter>)->Apply(bench::blockSizes);
BENCHMARK(runFilter<CombFilter>)->Apply(bench::blockSizes);
BENCHMARK(runFilter<CombFilter2>)->Apply(bench::blockSizes);
BENCHMARK(runFilter<CrossoverFilter>)->Apply(bench::blockSizes);
BENCHMARK(runFilter<MoogVCF>)->Apply(bench::blockSizes);
BENCHMARK(runFilter<LadderFilter>)->Apply(bench::blockSizes);
