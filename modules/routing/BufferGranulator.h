#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/dsp/ContextBlockPhase.h"
#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

// A stereo effect playing the last 100 blocks of its input back as an
// endless chain of grains: two voices take turns, each holding for a random
// time, then crossfading (raised cosine) into the other, which starts at a
// scattered position; each reads at a wandering pitch, and each new grain
// may be silenced at random. "Freeze" stops the history from changing.
//
// Random numbers come from the module's own generator (0 .. 2^31 - 1, as
// the C library's), seeded per module; tests can set the seed. A change of
// "Fade" reaches the render thread as one request and is applied at the
// start of a block, so the fade index never passes the fade length.
//
// The history is kept in rows of the context's block. A host's short block
// takes and plays the frames it runs, and holds and pitches are taken at
// the start of each of the context's blocks, so short blocks play as whole
// ones but where a grain reads frames of its block not yet taken.
class BufferGranulator : public KitModule {
public:
    enum ParameterIds : std::int32_t {
        MinStaticId = 0,
        MaxStaticId = 1,
        ZeroPercentId = 2,
        MinPitchId = 3,
        MaxPitchId = 4,
        ChangePitchId = 5,
        Stretch1Id = 6,
        Stretch2Id = 7,
        FadeId = 8,
        FreezeId = 9,
    };
    static constexpr std::int32_t kBlocks = 100;

    BufferGranulator();

    void initDSP() override;
    void dspInfoChanged() override;
    void stop() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;

    // Tests: the generator starts again from this seed.
    void setSeed(std::uint64_t seed) { random_ = seed ? seed : 1; }

private:
    struct Voice {
        double position = 0.0;
        double pitch = 0.0;
        std::int32_t hold = 0;
        bool silenced = false;
    };
    enum class State { AAlone, FadeAToB, BAlone, FadeBToA };

    void allocate();
    std::int32_t fadeLengthFor(double fade) const;
    void buildFade(std::int32_t length);
    // Render thread.
    std::int32_t nextRandom();
    double uniform() { return nextRandom() * (1.0 / 2147483647.0); }
    void readVoice(const Voice& v, double& left, double& right) const;
    void advance(Voice& v) const;
    void wander(Voice& v);
    void startGrain(Voice& entering);
    void drawHolds();
    void beginBlock();

    std::int32_t block_ = 0;
    std::unique_ptr<double[]> left_, right_, fade_;
    // The next frame of the history to write; where the context's blocks
    // begin.
    std::int32_t write_ = 0;
    ContextBlockPhase phase_;
    float limit_ = 0.0f;
    std::int32_t fadeLength_ = 1;
    std::int32_t fadeIndex_ = 0;
    std::atomic<std::int32_t> requestedFade_{-1};
    // The parameters, published for the render thread (ids 0 .. 8, then Freeze).
    RelaxedAtomic<double> params_[9] = {0.0, 5.0, 0.5, -2.0, 0.0, 0.005, 1.0, 0.005, 100.0};
    RelaxedAtomic<bool> freeze_{false};
    std::int32_t minHold_ = 0, holdRange_ = 0, zeroThreshold_ = 0, scatter_ = 0;
    double pitchMin_ = 0, pitchMax_ = 0, pitchStep_ = 0, stretch1_ = 1, stretch2_ = 0;
    Voice a_, b_;
    double lastStart_ = 0.0;
    State state_ = State::AAlone;
    std::uint64_t random_;
};

} // namespace kestro
