// Cost of a formula over one block of 512 samples: sample by sample through
// formu_value2, in one call of formu_valueArrayXYZ, and as the same formula
// compiled by the C++ compiler. The counter "per_sample" is the time per
// sample of the block.

#include "platform/formulc/library/Formulc.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kBlock = 512;
// The benchmark argument indexes this table and is also passed to compiledFormula, so the order
// here and the branches there must agree: 0 is the first formula, and compiledFormula takes any
// other value as the second.
const char* const kFormulas[] = {"x*y+z", "sin(x)*y+z^2"};

double compiledFormula(int which, double x, double y, double z) {
    return which == 0 ? x * y + z : std::sin(x) * y + std::pow(z, 2.0);
}

// Inputs repeat with periods 64, 17 and 5, so the triples vary along the block. x runs from -1 to
// 0.96875, y from 0 to 2 and z from -2 to 2; at i = 20 they are -0.375, 0.375 and -2.
struct Block {
    Block() : x(kBlock), y(kBlock), z(kBlock), out(kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            x[i] = static_cast<float>(i % 64) / 32.0f - 1.0f;
            y[i] = static_cast<float>(i % 17) / 8.0f;
            z[i] = static_cast<float>(i % 5) - 2.0f;
        }
    }
    std::vector<float> x, y, z, out;
};

// The rate flag multiplies 512 by the iteration count and divides by the time; kInvert turns that
// into time per sample. An iteration of 1024 ns gives 2 ns.
void perSampleCounter(benchmark::State& state) {
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(kBlock), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_FormulaPerSample(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    int error = 0;
    CompiledFormula f = formu_translate(kFormulas[which], "xyz", nullptr, &error);
    Block b;
    // One area serves every call in turn, as the calls never overlap.
    alignas(8) unsigned char memory[FORMULC_AREA_BYTES];
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i)
            b.out[i] = static_cast<float>(formu_value2(&f, nullptr, memory, nullptr, b.x[i], b.y[i], b.z[i]));
        benchmark::DoNotOptimize(b.out.data());
    }
    perSampleCounter(state);
    formu_destrf(&f);
}

void BM_FormulaArray(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    int error = 0;
    CompiledFormula f = formu_translate(kFormulas[which], "xyz", nullptr, &error);
    Block b;
    // Allocating doubles gives storage aligned for double; the byte total is divided by the
    // element size. Area a then starts a * FORMULC_AREA_BYTES bytes in, so the areas do not
    // overlap.
    std::vector<double> scratch(FORMULC_ARRAY_AREAS * FORMULC_AREA_BYTES / sizeof(double));
    void* areas[FORMULC_ARRAY_AREAS];
    for (int a = 0; a < FORMULC_ARRAY_AREAS; ++a)
        areas[a] = reinterpret_cast<unsigned char*>(scratch.data()) + a * FORMULC_AREA_BYTES;
    const float* inputs[3] = {b.x.data(), b.y.data(), b.z.data()};
    for (auto _ : state) {
        formu_valueArrayXYZ(&f, inputs, b.out.data(), kBlock, areas);
        benchmark::DoNotOptimize(b.out.data());
    }
    perSampleCounter(state);
    // Frees the formula only after the last evaluation has used it.
    formu_destrf(&f);
}

void BM_FormulaCompiledLoop(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    Block b;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i)
            b.out[i] = static_cast<float>(compiledFormula(which, b.x[i], b.y[i], b.z[i]));
        benchmark::DoNotOptimize(b.out.data());
    }
    perSampleCounter(state);
}

} // namespace

BENCHMARK(BM_FormulaPerSample)->Arg(0)->Arg(1);
BENCHMARK(BM_FormulaArray)->Arg(0)->Arg(1);
BENCHMARK(BM_FormulaCompiledLoop)->Arg(0)->Arg(1);
