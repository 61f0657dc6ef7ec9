#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "modules/routing/SwitcherModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Routes one audio signal (or stereo pair) to exactly one of N outputs,
// chosen by "Active Output", by program changes on the MIDI input or by a
// per-output mode parameter set to Processing; every switch publishes the
// output modes (0 for the active output, 1 for the others) over the
// parameter links. Switches are hard or pass through fade windows.
//
// The render thread owns the switching state; parameter changes from other
// threads hand it their switch (the latest one wins) and fade resets.
class AudioSwitcher2 : public SwitcherModule {
public:
    static constexpr std::int32_t kMaxOutputs = 128;
    static constexpr std::int32_t kFadeWindowsId = 129;

    AudioSwitcher2(std::int32_t outputs, bool stereo = false);

    void initDSP() override;
    void dspInfoChanged() override;
    void updateChannelNames() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;

protected:
    AudioSwitcher2(const ModuleShape& shape, std::int32_t outputs, bool stereo, std::int32_t fadeWindowsId,
                   bool programAnd15);

private:
    enum Direction : std::int32_t { Steady = 0, FadingIn = 1, FadingOut = -1 };

    void switchTo(std::int32_t k);  // render thread, or with the render thread kept out
    void resetFades();
    void writeOutput(std::int32_t k, const Sample* const* in, std::int32_t h);
    void zeroOutput(std::int32_t k, std::int32_t h);

    const bool stereo_;
    const std::int32_t fadeWindowsId_;
    const bool programAnd15_;

    RelaxedAtomic<bool> fadesOn_{false};
    std::atomic<bool> fadeResetRequested_{false};

    // Render thread.
    std::int32_t active_ = 0;
    std::int32_t previous_ = 0;
    std::uint8_t pendingClear_[kMaxOutputs] = {};
    std::int32_t fadeDirection_[kMaxOutputs] = {};
    std::int32_t fadePosition_[kMaxOutputs] = {};
    std::uint64_t lastBlockTime_ = 0;
    std::uint64_t nextBlockTime_ = 0;
    std::int32_t lastBlockFrames_ = 0;  // a host's blocks may be short of the block size
    bool othersWrite_ = true;  // bypass or a mode fade wrote the outputs around process()
};

} // namespace kestro
