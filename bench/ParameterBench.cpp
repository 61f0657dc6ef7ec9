// Costs of the parameter paths that run on the render thread: setting and
// normalising values, and carrying one change down a chain of links.

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kestro;

class BenchSource : public ParameterSource {
public:
    explicit BenchSource(std::string uid) : uid_(std::move(uid)) {}
    const std::string& getUID() const override { return uid_; }
    void parameterChanged(std::int32_t, Parameter*) override { ++changes; }
    long changes = 0;

private:
    std::string uid_;
};

std::unique_ptr<Parameter> makeDouble(BenchSource* owner, ParameterCurve curve) {
    return std::make_unique<Parameter>(owner, 1, "p", GuiSlider, true, 0.5, 0.0, 10.0, 0.01, "", 3, curve);
}

void BM_SetAndNormalise(benchmark::State& state) {
    const auto curve = static_cast<ParameterCurve>(state.range(0));
    auto p = makeDouble(nullptr, curve);
    double x = 0.0;
    for (auto _ : state) {
        double v = 0.0;
        p->normalizedToValue(v, x);
        p->setValue(v);
        benchmark::DoNotOptimize(p->valueToNormalized());
        x = x < 1.0 ? x + 0.001 : 0.0;
    }
}
BENCHMARK(BM_SetAndNormalise)
    ->Arg(CurveLinear)
    ->Arg(CurveSquare)
    ->Arg(CurveCube)
    ->Arg(CurveFrequency)
    ->Arg(CurveDecibel)
    ->Arg(CurveSteps);

// A chain of sources s0 -> s1 -> ... each with one double parameter; one
// change at the head reaches every link and every owner.
void BM_PropagateOverChain(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<BenchSource>> sources;
    std::vector<Parameter*> params;
    for (int i = 0; i < length; ++i) {
        sources.push_back(std::make_unique<BenchSource>("UID_" + std::to_string(i)));
        params.push_back(sources.back()->addParameter(makeDouble(sources.back().get(), CurveLinear)));
        if (i > 0)
            sources[i - 1]->addLink(1, params.back());
    }
    double v = 0.0;
    for (auto _ : state) {
        params[0]->setValue(v);
        sources[0]->fireParameterUpdate(params[0], true);
        v = v < 10.0 ? v + 0.01 : 0.0;
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_PropagateOverChain)->Arg(2)->Arg(8)->Arg(32);

} // namespace
