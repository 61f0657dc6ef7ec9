/*
 * Passes magnitude channels through while keeping the highest value of each bin in a curve per
 * channel, and sends those curves instead while frozen. All curves share one index space, with
 * channel k starting at k * binCount(); initDSP() and process() both rely on that layout. The
 * maxima grow across frames and blocks until clearCurves() resets them.
 */
#include "modules/spectral/SpectralGraphAnalyzer.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cstdio>

namespace kestro {

namespace {
namespace graph_analyzer {

// Unsupported counts fall back to one channel: 3 gives 1. The constructor uses this for the type
// id, ports and curves alike, which keeps them in agreement.
int channelsOf(int requested) { return requested == 2 || requested == 4 ? requested : 1; }

const char* typeIdOf(int channels) {
    switch (channels) {
    case 2: return "com.kestro.SpectralGraphAnalyzer_2";
    case 4: return "com.kestro.SpectralGraphAnalyzer_4";
    default: return "com.kestro.SpectralGraphAnalyzer_1";
    }
}

} // namespace graph_analyzer
} // namespace

SpectralGraphAnalyzer::SpectralGraphAnalyzer(int channels)
    : SpectralUsingGraph({.typeId = graph_analyzer::typeIdOf(graph_analyzer::channelsOf(channels)),
                          .typeName = "Spectral Graph Analyzer",
                          .ports = {.magnitudeIn = static_cast<std::uint32_t>(graph_analyzer::channelsOf(channels)),
                                    .magnitudeOut = static_cast<std::uint32_t>(graph_analyzer::channelsOf(channels))}},
                         graph_analyzer::channelsOf(channels), graph_analyzer::channelsOf(channels),
                         graph_analyzer::channelsOf(channels), 1.0) {}

void SpectralGraphAnalyzer::initDSP() {
    SpectralUsingGraph::initDSP();
    switchOnFirstCurve("Mag for ");
    char prefix[32];
    for (std::int32_t k = 1; k < curveCount(); ++k) {
        std::snprintf(prefix, sizeof prefix, "Chan %d Mag for ", static_cast<int>(k + 1));
        // With 512 bins, bin 3 of the second channel has id 1 * 512 + 3 = 515 and the prefix "Chan
        // 2 Mag for ". The loop ends at the first id without a parameter.
        for (std::int32_t j = 0; j < binCount() && hasParameter(k * binCount() + j); ++j)
            switchOnBinParameter(k * binCount() + j, j, prefix);
    }
}

void SpectralGraphAnalyzer::dspInfoChanged() {
    SpectralUsingGraph::dspInfoChanged();
    // The old parameters are switched off before initDSP() switches on the set for the new bin
    // count.
    switchOffBinParameters();
    initDSP();
}

void SpectralGraphAnalyzer::clearCurves() {
    // While frozen, a clear request is ignored, as it would wipe the curves being sent.
    if (!frozen_)
        SpectralUsingGraph::clearCurves();
}

void SpectralGraphAnalyzer::process() {
    const std::int32_t bins = binCount();
    const std::int32_t n = std::min<std::int32_t>(bins, static_cast<std::int32_t>(dspInfo->numBins));
    // Read once, so all channels and frames of a block are treated alike.
    const bool frozen = frozen_;
    for (std::int32_t k = 0; k < curveCount(); ++k) {
        const std::int32_t base = k * bins;
        for (std::int32_t f = 0; f < dspInfo->framesPerBuffer; ++f) {
            float* out = magnitudeOut[k][f];
            // Frozen frames do not look at the input, so the maxima stand still.
            if (frozen) {
                for (std::int32_t j = 0; j < n; ++j)
                    out[j] = curve(base + j);
                continue;
            }
            const float* in = magnitudeIn[k][f];
            // Inputs of 0.2, 0.5 and 0.3 in successive frames leave 0.5 in the curve, while the
            // output still carries 0.2, 0.5 and 0.3.
            for (std::int32_t j = 0; j < n; ++j) {
                const float x = in[j];
                // NaN passes but is never held.
                if (x > curve(base + j))
                    setCurve(base + j, x);
                out[j] = x;
            }
        }
    }
    setCleared(false);
}

} // namespace kestro
