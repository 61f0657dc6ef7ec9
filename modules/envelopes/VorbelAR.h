#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Attack Release": an attack-release envelope with a linear, logarithmic or
// exponential curve per stage, stage lengths in samples on inputs 0 and 1
// (read at every sample, below 1 counting as 1), a gate whose value is the
// peak level, a trigger for full-level one-shots and a cycle mode that
// repeats by itself. Between attack and release it holds the gate level for
// as long as the gate stays on.
class VorbelAR : public KitModule {
public:
    enum ParameterIds : std::int32_t { AttackCurveId = 0, ReleaseCurveId = 1, CycleModeId = 2 };
    enum Inputs : std::uint32_t { AttackIn, ReleaseIn, GateIn, TriggerIn };
    enum Outputs : std::uint32_t { EnvelopeOut, ActivityOut, EndOfAttackOut, EndOfReleaseOut };
    enum Curve : std::int32_t { Linear, Logarithmic, Exponential, CurveCount };
    enum Stage : std::int32_t { Idle, Attack, Sustain, Release };

    // GUI thread.
    VorbelAR();

    // Any thread, also while processing runs. A curve change restarts the
    // running stage on the new curve, and a "Cycle Mode" change returns the
    // envelope to idle, a pending trigger forgotten; the render thread
    // applies both at its next block (next sample in the one-sample form).
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

    // Any thread: a stored curve value as the curve type. Values outside 0 to
    // 2 stay outside (they give a flat curve); NaN reads as 0 and the
    // conversion saturates, so a huge stored value is no undefined cast.
    static std::int32_t curveFromValue(double v);

private:
    struct Inputs4 {
        double attack, release, gate, trigger;
    };
    struct Outputs4 {
        double envelope, endOfAttack, endOfRelease;
    };
    enum Request : std::uint32_t { RestartAttack = 1, RestartRelease = 2, ResetCycle = 4, Rearm = 8 };

    void applyRequests();
    Outputs4 tick(const Inputs4& in, bool cycle);
    double attackAdvance(double p0, double level, double step);
    double releaseAdvance(double p0, double step, bool cycle, Outputs4& out);
    double restartPhase() const;

    std::atomic<std::int32_t> attackCurve{Linear};
    std::atomic<std::int32_t> releaseCurve{Linear};
    std::atomic<bool> cycleMode{false};
    std::atomic<std::uint32_t> requests{0};

    // Render thread only.
    double phase = 0.0;
    double lastOutput = 0.0;
    double peakLevel = 0.0;
    std::int32_t stage = Idle;
    std::int32_t aCurve = Linear;  // this block's curves
    std::int32_t rCurve = Linear;
    bool cycleRearm = false;
    bool triggerLatch = false;
};

} // namespace kestro
