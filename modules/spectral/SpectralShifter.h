#pragma once

#include "engine/module/KitModule.h"
#include "modules/spectral/SpectralPlane.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Moves a plane along the bins (a circular rotation by "Horizontal Shift" x
// M bins, truncated toward zero) and adds "Vertical Shift" to every value:
// Hz (up to one bin spacing) on the frequency plane, held to 0 .. Nyquist;
// raw magnitude on the magnitude plane, held to 0 .. 1.
class SpectralShifter : public KitModule {
public:
    enum ParameterIds : std::int32_t { HorizontalId = 0, VerticalId = 1 };

    // Render thread.
    void process() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread: the shifts follow the bins and the bin spacing.
    void dspInfoChanged() override;

protected:
    SpectralShifter(SpectralPlane plane, const char* typeId, const char* typeName);

private:
    void readShifts();

    SpectralPlane plane_;
    std::atomic<float> horizontalShift_{0.0f};  // bins, not yet truncated
    std::atomic<float> verticalShift_{0.0f};
};

class FrequencyShifter final : public SpectralShifter {
public:
    FrequencyShifter() : SpectralShifter(SpectralPlane::Frequency, "com.kestro.FrequencyShifter", "Frequency Shifter") {}
};

class MagnitudeShifter final : public SpectralShifter {
public:
    MagnitudeShifter() : SpectralShifter(SpectralPlane::Magnitude, "com.kestro.MagnitudeShifter", "Magnitude Shifter") {}
};

} // namespace kestro
