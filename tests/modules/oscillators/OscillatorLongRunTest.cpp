// Long runs at 48 kHz: the phase of the last sample against the exact phase,
// worked out with Python's fractions, f = 1000 + 1/1024 Hz (exact in both
// sample types) and N samples:
//   the oscillator reads after its step: frac(N f / 48000)
//   the pulse reads before its step: frac((N - 1) f / 48000)
// The ramp runs ten minutes block by block; the other runs last 100
// seconds, in which a step rounded to single precision drifted by 0.001
// cycles (0.0064 in ten minutes).

#include "modules/oscillators/PulseGenerator.h"
#include "modules/oscillators/ToneGenerator.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kestro {
namespace oscillator_long_run_test {

constexpr std::int32_t kRate = 48000;
constexpr std::int32_t kBlock = 512;
constexpr double kHz = 1000.0009765625;
constexpr double kTwoPi = 6.283185307179586;

// Feeds constant inputs straight into the module's own input pointers and
// values: ten minutes of input signals would not fit a harness's vectors.
template <class Module>
class Driven : public Module {
public:
    // The last of `samples` (a multiple of kBlock), in blocks or one by one.
    double run(const std::vector<double>& inputs, bool sampleMode, std::int64_t samples) {
        std::vector<std::vector<Sample>> blocks;
        for (double v : inputs)
            blocks.emplace_back(kBlock, static_cast<Sample>(v));
        std::vector<Sample> out(kBlock);
        if (sampleMode) {
            for (std::size_t k = 0; k < inputs.size(); ++k)
                this->sampleInValues[k] = static_cast<Sample>(inputs[k]);
            for (std::int64_t n = 0; n < samples; ++n)
                this->processSample();
            return this->sampleOutValues[0];
        }
        for (std::size_t k = 0; k < inputs.size(); ++k)
            this->sampleIn[k] = blocks[k].data();
        this->sampleOut[0] = out.data();
        for (std::int64_t n = 0; n < samples; n += kBlock)
            this->process();
        return out[kBlock - 1];
    }
};

struct Case {
    const char* what;
    bool sampleMode;
    std::int64_t samples;
    double ramp;   // frac(N f / 48000)
    double pulse;  // frac((N - 1) f / 48000)
};

constexpr Case kTenMinutes = {"blocks, 600 s", false, 28800000, 75.0 / 128.0, 27775999.0 / 49152000.0};
constexpr Case kBlocks = {"blocks, 100 s", false, 4800000, 25.0 / 256.0, 3775999.0 / 49152000.0};
constexpr Case kOneSample = {"one sample, 100 s", true, 4800000, 25.0 / 256.0, 3775999.0 / 49152000.0};

// The 512-point ramp reads its phase: k/512 at entry k, linear between.
TEST(OscillatorLongRunTest, RampPhaseStaysExact) {
    for (const Case& c : {kTenMinutes, kOneSample}) {
        Driven<ToneGenerator> m;
        Parameter* wave = m.getParameter(ToneGenerator::WaveTypeId);
        wave->setValue(static_cast<double>(ToneGenerator::Ramp));
        m.parameterChanged(ToneGenerator::WaveTypeId, wave);
        test::ModuleHarness h(m, kBlock, kRate);
        EXPECT_NEAR(m.run({kHz, 1.0, 0.0, 0.0}, c.sampleMode, c.samples), c.ramp, 1e-6) << c.what;
    }
}

// One harmonic: cos(2 pi f t), within the sine table's interpolation.
TEST(OscillatorLongRunTest, PulsePhaseStaysExact) {
    for (const Case& c : {kBlocks, kOneSample}) {
        Driven<PulseGenerator> m;
        test::ModuleHarness h(m, kBlock, kRate);
        EXPECT_NEAR(m.run({kHz, 1.0, 1.0}, c.sampleMode, c.samples), std::cos(kTwoPi * c.pulse), 1e-4) << c.what;
    }
}

} // namespace oscillator_long_run_test
} // namespace kestro
