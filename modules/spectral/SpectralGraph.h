#pragma once

#include "engine/media/MediaPoolUser.h"
#include "modules/spectral/SpectralUsingGraph.h"

#include <cstdint>
#include <string>

namespace kestro {

// A spectral source: every frame carries its curve as magnitudes and the
// bin frequencies (0 Hz where the magnitude is 0 or NaN). The curve is
// drawn, set through the per-bin parameters or taken from the first frame
// of a phase-vocoder file of the media pool ("PVOC File"), whose
// frequencies then replace the bin frequencies.
class SpectralGraph : public SpectralUsingGraph, public MediaPoolUser {
public:
    enum ParameterIds : std::int32_t { PVOCFileId = 608192, ShortcutId = 608193 };
    enum Outputs : std::uint32_t { FrequencyOut = 0, MagnitudeOut = 1 };

    SpectralGraph();
    ~SpectralGraph() override;

    float getDisplayMinimum() const override { return 0.0f; }
    float getDisplayMaximum() const override { return 1.0f; }
    float getMaximumValue() const override { return 1.0f; }
    float getMinimumValue() const override { return 0.0f; }

    // Render thread.
    void process() override;
    // GUI thread, processing held off.
    void initDSP() override;
    void dspInfoChanged() override;
    // GUI thread for "PVOC File" (it loads the file).
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread: the file joins or leaves the choice.
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;

private:
    void loadSelectedFile();
};

} // namespace kestro
