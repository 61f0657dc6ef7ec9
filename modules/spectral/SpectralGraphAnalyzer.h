#pragma once

#include "modules/spectral/SpectralUsingGraph.h"

#include <cstdint>

namespace kestro {

// Shows 1, 2 or 4 magnitude signals: curve k holds, bin by bin, the largest
// magnitude of input k since the panel last cleared it, and input k passes
// to output k unchanged. Frozen, the held spectra go out instead and are
// kept. Channel k, bin j is per-bin parameter k x bins + j.
class SpectralGraphAnalyzer : public SpectralUsingGraph {
public:
    explicit SpectralGraphAnalyzer(int channels = 1);

    float getDisplayMinimum() const override { return 0.0f; }
    float getDisplayMaximum() const override { return 1.0f; }
    float getMaximumValue() const override { return 1.0f; }
    float getMinimumValue() const override { return 0.0f; }

    // GUI thread.
    void clearCurves() override;
    void setFrozen(bool frozen) override { frozen_ = frozen; }
    bool isFrozen() const { return frozen_; }
    // Render thread.
    void process() override;
    // GUI thread, processing held off.
    void initDSP() override;
    void dspInfoChanged() override;

private:
    RelaxedAtomic<bool> frozen_{false};
};

} // namespace kestro
