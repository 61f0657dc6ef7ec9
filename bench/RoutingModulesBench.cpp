// Cost of one block of the heavier routing modules, their sample inputs fed
// by one source module: a 64 x 64 stereo matrix, a 16 x 16 stereo mixer, a
// 128-output switcher and the delay line in each interpolation mode. The
// counter "per_sample" is the time per sample of the block.

#include "bench/ModuleBlockBench.h"
#include "engine/parameters/Parameter.h"
#include "modules/routing/AudioMatrix2.h"
#include "modules/routing/AudioSwitcher2.h"
#include "modules/routing/DelayLine.h"
#include "modules/routing/MatrixMixer.h"
#include "tests/fixtures/ProbeModule.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace kestro;

class NoiseSource : public test::ProbeModule {
public:
    explicit NoiseSource(std::uint32_t outputs) : ProbeModule(test::PortCounts{.sampleOut = outputs > 0 ? outputs : 1}) {}
    void render() override {
        const std::int32_t n = block();
        for (std::uint32_t k = 0; k < sampleOutCount; ++k)
            for (std::int32_t i = 0; i < n; ++i)
                out(k)[i] = static_cast<Sample>(((i * 37 + 11 * static_cast<std::int32_t>(k)) % 97) / 48.0 - 1.0);
    }
};

struct StereoMatrix64 : AudioMatrix2 {
    StereoMatrix64() : AudioMatrix2(64, true) {}
};
struct StereoMixer16 : MatrixMixer {
    StereoMixer16() : MatrixMixer(16, true) {}
};
struct Switcher128 : AudioSwitcher2 {
    Switcher128() : AudioSwitcher2(128, false) {}
};
struct MillisecondDelay : DelayLine {
    MillisecondDelay() : DelayLine(Milliseconds) {}
};

void set(Vorbel& m, std::int32_t id, double value) {
    if (Parameter* p = m.getParameter(id))
        p->setValue(value);
}

// Every input routed to two outputs, fade windows on.
void matrix64(benchmark::State& state) {
    bench::runModuleBlock<StereoMatrix64, NoiseSource>(state, [](StereoMatrix64& m) {
        for (std::int32_t in = 0; in < 64; ++in) {
            set(m, in * 64 + in, 1.0);
            set(m, in * 64 + (63 - in), 1.0);
        }
        set(m, 64 * 64, 1.0);
    });
}

// Every cross-point at a gain: all 256 are computed anyway.
void mixer16(benchmark::State& state) {
    bench::runModuleBlock<StereoMixer16, NoiseSource>(state, [](StereoMixer16& m) {
        for (std::int32_t k = 0; k < 256; ++k)
            set(m, k, 0.5);
    });
}

void switcher128(benchmark::State& state) {
    bench::runModuleBlock<Switcher128, NoiseSource>(state, [](Switcher128& m) {
        set(m, 0, 77);
        set(m, AudioSwitcher2::kFadeWindowsId, 1.0);
    });
}

// 10.25 ms at 44.1 kHz: a fractional delay for the interpolating modes.
void delayMode(benchmark::State& state) {
    const auto mode = static_cast<double>(state.range(1));
    bench::runModuleBlock<MillisecondDelay, NoiseSource>(state, [&](MillisecondDelay& m) {
        set(m, DelayLine::InterpolationId, mode);
        set(m, DelayLine::DelayMsId, 10.25);
    });
}

void delayArgs(benchmark::internal::Benchmark* b) {
    for (std::int64_t mode = 0; mode < 6; ++mode)
        b->Args({64, mode})->Args({512, mode});
    b->ArgNames({"block", "mode"});
}

} // namespace

BENCHMARK(matrix64)->Apply(bench::blockSizes);
BENCHMARK(mixer16)->Apply(bench::blockSizes);
BENCHMARK(switcher128)->Apply(bench::blockSizes);
BENCHMARK(delayMode)->Apply(delayArgs);
