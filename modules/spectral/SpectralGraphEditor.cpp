/*
 * Multiplies incoming magnitudes by per-bin gains and records how high the input has gone. Both
 * share one index range, gains at 0 .. bins - 1 and peaks from bins on. Parameter changes write
 * the gains, process() reads them and raises the peaks, and clearCurves() zeroes the peaks alone.
 */
#include "modules/spectral/SpectralGraphEditor.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"

#include <algorithm>

namespace kestro {

SpectralGraphEditor::SpectralGraphEditor()
    : SpectralUsingGraph({.typeId = "com.kestro.SpectralGraphEditor", .typeName = "Magnitude EQ",
                          .ports = {.magnitudeIn = 1, .magnitudeOut = 1}},
                         2, 1, 1, 1.0) {}

void SpectralGraphEditor::initDSP() {
    SpectralUsingGraph::initDSP();
    switchOnFirstCurve("Mag for ");
}

// The bin parameters go off before initDSP switches the first curve on again; the gains come last,
// onto curves already set up for the new context.
void SpectralGraphEditor::dspInfoChanged() {
    SpectralUsingGraph::dspInfoChanged();
    switchOffBinParameters();
    initDSP();
    // The gains preDSPInfoChanged saved, on the new bins.
    restoreCurvesInNewContext();
}

void SpectralGraphEditor::parameterChanged(std::int32_t id, Parameter* parameter) {
    // Curve 1 never follows parameters: only ids of curve 0 count here.
    KitModule::parameterChanged(id, parameter);
    float v = 0.0f;
    if (id == ParamAllChanged) {
        // Ids equal bin indices; the walk stops at the first id without a parameter, and a failed
        // getValue leaves that gain as it was.
        for (std::int32_t i = 0; i < binCount() && hasParameter(i); ++i)
            if (Parameter* p = getParameter(i); p && p->getValue(v))
                setCurve(i, v);
    } else if (id >= 0 && id < binCount()) {
        if (!parameter)
            parameter = getParameter(id);
        if (parameter && parameter->getValue(v))
            setCurve(id, v);
    }
}

void SpectralGraphEditor::setBinValue(std::int32_t index, float value) {
    // The gains only: the peaks are the processing's.
    if (index >= 0 && index < binCount())
        SpectralUsingGraph::setBinValue(index, value);
}

void SpectralGraphEditor::clearCurves() {
    for (std::int32_t i = binCount(); i < curveCount() * binCount(); ++i)
        setCurve(i, 0.0f);
    setCleared(true);
}

void SpectralGraphEditor::process() {
    const std::int32_t bins = binCount();
    const std::int32_t n = std::min<std::int32_t>(bins, static_cast<std::int32_t>(dspInfo->numBins));
    for (std::int32_t f = 0; f < dspInfo->framesPerBuffer; ++f) {
        const float* in = magnitudeIn[0][f];
        float* out = magnitudeOut[0][f];
        for (std::int32_t j = 0; j < n; ++j) {
            const float x = in[j];
            // The peak is taken before the gain: 0.8 at gain 0.5 sends out 0.4 and holds 0.8. NaN
            // fails the comparison, so it never becomes a peak.
            if (x > curve(bins + j))
                setCurve(bins + j, x);
            out[j] = x * curve(j);
        }
    }
    setCleared(false);
}

} // namespace kestro
