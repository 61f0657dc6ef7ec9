#pragma once

#include "engine/module/KitModule.h"
#include "modules/spectral/SpectralPlane.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Passes a bin's value when it lies between the two bounds (inclusive,
// either order) and outputs 0 otherwise. The bounds a block uses are the
// ones of the block before: the frequency gate glides from them to the new
// ones across the bins of each frame, the magnitude gate applies them as
// they were. On the frequency plane the bounds reach up to the Nyquist
// frequency of the context.
class SpectralGate : public KitModule {
public:
    enum ParameterIds : std::int32_t { Bound1Id = 0, Bound2Id = 1 };

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread: the frequency gate's bounds follow the Nyquist frequency.
    void initDSP() override;
    void dspInfoChanged() override;

protected:
    SpectralGate(SpectralPlane plane, const char* typeId, const char* typeName);

private:
    void adaptToNyquist();
    void readBounds();
    void glideFrame(const float* in, float* out, float step1, float step2) const;

    SpectralPlane plane_;
    std::atomic<double> new1_{0.0};
    std::atomic<double> new2_{0.0};
    // The bounds of the previous block; 0 until a block has run.
    float bound1_ = 0.0f;
    float bound2_ = 0.0f;
};

class FrequencyGate final : public SpectralGate {
public:
    FrequencyGate() : SpectralGate(SpectralPlane::Frequency, "com.kestro.FrequencyGate", "Frequency Gate") {}
};

class MagnitudeGate final : public SpectralGate {
public:
    MagnitudeGate() : SpectralGate(SpectralPlane::Magnitude, "com.kestro.MagnitudeGate", "Magnitude Gate") {}
};

} // namespace kestro
