#pragma once

#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// "Ladder Filter": a non-linear four-stage transistor-ladder low pass, each
// stage d += tune (tanh(in t) - tanh(d t)) with thermal constant t =
// 0.000025, run twice per sample (twice the rate) with feedback k from the
// half-sample-compensated output. Cutoff (Hz, up to half the rate) and
// resonance (0 to 0.994) come from inputs 1 and 2 at every sample. The
// state is kept across stop, start and rate changes; only a state that is
// no longer finite is cleared, at the end of each block (each sample in the
// one-sample form).
class LadderFilter : public KitModule {
public:
    enum Inputs : std::uint32_t { SignalIn, CutoffIn, ResonanceIn };
    enum Outputs : std::uint32_t { SignalOut };

    // GUI thread.
    LadderFilter();

    // GUI thread, while the ports are built.
    void updateChannelNames() override;
    // Render thread.
    void process() override;
    void processSample() override;

private:
    double filterOne(double x, double hz, double r);
    void clearStateIfNotFinite();

    double d0 = 0, d1 = 0, d2 = 0, d3 = 0, d4 = 0, d5 = 0;
};

} // namespace kestro
