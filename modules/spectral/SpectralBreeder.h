#pragma once

#include "engine/dsp/ModuleRandom.h"
#include "engine/module/KitModule.h"
#include "modules/spectral/SpectralPlane.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Breeds two planes of one kind: each output bin is r x A + (1 - r) x B,
// with one "Breed Ratio" r for every bin or, with "Crazy Genetics" on, a
// fresh random weight for every bin of every frame. The weights come from
// the module's own generator, never the process-wide rand(): no lock on the
// render thread, and no sequence that other modules reseed.
class SpectralBreeder : public KitModule {
public:
    enum ParameterIds : std::int32_t { RatioId = 0, CrazyId = 1 };
    enum Inputs : std::uint32_t { AIn = 0, BIn = 1 };

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // Tests: the weights from here on repeat for one seed. Not while the
    // render thread runs.
    void seedRandom(std::uint64_t seed) { random_.seed(seed); }

protected:
    SpectralBreeder(SpectralPlane plane, const char* typeId, const char* typeName);

private:
    void breedFixed(const float* a, const float* b, float* out, std::uint32_t bins) const;
    void breedRandom(const float* a, const float* b, float* out, std::uint32_t bins);

    SpectralPlane plane_;
    std::atomic<double> ratio_{0.0};
    std::atomic<bool> crazy_{false};
    ModuleRandom random_;
};

class FrequencyBreeder final : public SpectralBreeder {
public:
    FrequencyBreeder() : SpectralBreeder(SpectralPlane::Frequency, "com.kestro.FrequencyBreeder", "Frequency Breeder") {}
};

class MagnitudeBreeder final : public SpectralBreeder {
public:
    MagnitudeBreeder() : SpectralBreeder(SpectralPlane::Magnitude, "com.kestro.MagnitudeBreeder", "Magnitude Breeder") {}
};

} // namespace kestro
