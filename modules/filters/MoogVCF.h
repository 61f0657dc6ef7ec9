#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Moog VCF": a resonant four-pole low pass, four identical one-pole stages
// (out = in + 0.3 in[-1] + (1 - f) out[-1]) with feedback from the last
// stage, fb = res (1 - 0.15 f^2), overall gain 0.35013 f^4. The parameter
// variant takes the tuned cutoff factor f (1.16 is half the rate, at least
// 0.05) and the resonance (0 to 4) from parameters; the basic variant reads
// the cutoff in Hz and the resonance (0 to 1) from inputs 1 and 2 at every
// sample. The stages keep their values across a change of rate.
//
// The gain is spread over the stages, each input scaled by its fourth
// root, rather than applied to the filter's input: the response is the
// same, but every stage's value stays at the signal's level. With the gain
// at the input, a stage amplifies what it holds by 1.3 / f (26 at the
// lowest cutoff), so a cutoff modulated at audio rate carried values made
// at a high cutoff into a low one and grew them until they overflowed.
//
// Even so, a cutoff jumping over the upper half of the range at every
// sample (a random one) at high resonance grows the stages without bound,
// though every fixed cutoff is stable. No fixed cutoff and resonance takes a
// stage beyond 323 times the largest input (the first stage at the lowest
// cutoff and full resonance), so the stages are scaled back whenever one
// exceeds 1024 times the largest input since they were last cleared.
class MoogVCF : public KitModule {
public:
    enum ParameterIds : std::int32_t { CutoffId = 0, ResonanceId = 1 };
    enum Inputs : std::uint32_t { SignalIn, CutoffIn, ResonanceIn };
    enum Outputs : std::uint32_t { SignalOut };

    // GUI thread. basic: the variant with control inputs.
    explicit MoogVCF(bool basic = false);

    // Any thread, also while processing runs.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread, while the ports are built.
    void updateChannelNames() override;
    // Processing held off.
    void initDSP() override;
    void stop() override;
    // Render thread.
    void process() override;
    void processSample() override;

    bool isBasic() const { return basic; }

private:
    struct Tuning {
        double f, fb, stageGain;  // stageGain^4 = 0.35013 f^4
    };
    static Tuning tuning(double f, double res);
    // Basic variant: the tuning from one sample of each control input.
    Tuning tuningFromInputs(double hz, double r) const;
    double filterOne(double x, const Tuning& t);
    void clearStages();
    void clearStagesIfNotFinite();

    const bool basic;
    std::atomic<double> cutoff{0.58};
    std::atomic<double> resonance{2.0};
    double in1 = 0, in2 = 0, in3 = 0, in4 = 0;
    double out1 = 0, out2 = 0, out3 = 0, out4 = 0;
    // The largest finite input magnitude since the stages were cleared.
    double inputPeak = 0;
};

} // namespace kestro
