#pragma once

#include "modules/spectral/SpectralUsingGraph.h"

#include <cstdint>

namespace kestro {

// The magnitude EQ: every bin's magnitude times its gain (curve 0, drawn,
// 0 .. 1); curve 1 holds the input's peaks for the panel. The gains are
// the only saved curve and come back, resampled, after a change of the
// DSP context.
class SpectralGraphEditor : public SpectralUsingGraph {
public:
    SpectralGraphEditor();

    float getDisplayMinimum() const override { return 0.0f; }
    float getDisplayMaximum() const override { return 1.0f; }
    float getMaximumValue() const override { return 1.0f; }
    float getMinimumValue() const override { return 0.0f; }

    // GUI thread.
    void setBinValue(std::int32_t index, float value) override;
    // GUI thread: the peaks only; the gains stay.
    void clearCurves() override;
    // Render thread.
    void process() override;
    // GUI thread, processing held off.
    void initDSP() override;
    void dspInfoChanged() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
};

} // namespace kestro
