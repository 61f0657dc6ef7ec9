// Cost of one block of the value modules at their busiest: the lookup
// table's 6-point spline on a moving fractional position, and a sample map
// of 10,000 entries read and rewritten on every sample. "per_sample" is the
// time per sample.

#include "bench/ModuleBlockBench.h"
#include "engine/parameters/Parameter.h"
#include "modules/values/LookupTable.h"
#include "modules/values/SampleMap.h"
#include "tests/fixtures/ProbeModule.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace kestro;

constexpr int kMapEntries = 10000;

// Output 0 a position moving by 0.37 a sample over the table; for the map,
// outputs 0 and 2 an index walking the 10,000 entries, 1 and 3 triggers on
// every sample, 4 a value, the clears 0.
class PositionSource : public test::ProbeModule {
public:
    explicit PositionSource(std::uint32_t outputs) : ProbeModule(test::PortCounts{.sampleOut = outputs}) {}
    void render() override {
        const std::int32_t n = block();
        for (std::int32_t i = 0; i < n; ++i) {
            position_ += 0.37;
            const double index = static_cast<double>((step_++ * 7919) % kMapEntries);
            const double values[] = {sampleOutCount == 1 ? position_ : index, 1.0, index, 1.0, 0.25, 0.0, 0.0, 0.0};
            for (std::uint32_t k = 0; k < sampleOutCount && k < 8; ++k)
                out(k)[i] = static_cast<Sample>(values[k]);
        }
    }

private:
    double position_ = 0.0;
    long step_ = 0;
};

void sixPointLookup(benchmark::State& state) {
    bench::runModuleBlock<LookupTable, PositionSource>(state, [](LookupTable& table) {
        table.getParameter(table.interpolationId())->setValue(5.0);
    });
}

void mapOfTenThousand(benchmark::State& state) {
    bench::runModuleBlock<SampleMap, PositionSource>(state, [](SampleMap& map) {
        std::string text;
        for (int k = 0; k < kMapEntries; ++k)
            text += std::to_string(k) + ";0.5;";
        map.readMapText(text);
    });
}

} // namespace

BENCHMARK(sixPointLookup)->Apply(bench::blockSizes);
BENCHMARK(mapOfTenThousand)->Apply(bench::blockSizes);
