#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/KitModule.h"
#include "engine/threads/MutexOLD.h"
#include "modules/routing/BufferSizeRule.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

class VorbelContext;

// A one-channel sample memory a layout records into and plays back from at
// positions carried on audio inputs: per sample, a gated read at a
// fractional play position through one of the six interpolation modes, a
// gated write at a record position, and a clear on a trigger (at once, or
// on the non-GUI idle tick while playback is silent). Seven guard samples
// after the N usable ones repeat the first seven, so taps past the end read
// the beginning. The memory is replaced off the render thread under "VAB";
// the render side only tries that lock and plays silence when it is busy.
//
// Positions are tested as reals before any conversion (NaN plays and
// records nothing); a clear zeroes the whole allocation.
class BasicAudioBuffer : public KitModule, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t { SizeMsId = 0, InterpolationId = 1, ImmediateClearId = 2 };
    enum Inputs : std::uint32_t { AudioIn, PlayPositionIn, PlayGateIn, RecordGateIn, RecordPositionIn, ClearIn };
    enum Outputs : std::uint32_t { AudioOut, CountOut };

    static constexpr double kMinSizeMs = 1.0;
    static constexpr double kMaxSizeMs = 360000.0;
    static constexpr std::uint32_t kGuard = 7;

    BasicAudioBuffer();
    ~BasicAudioBuffer() override;

    void initDSP() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;

    // Non-GUI idle thread: a requested resize, then a deferred clear.
    void onNonGuiIdle() override;

    std::uint32_t sampleCount() const { return count_; }

private:
    // Off the render thread: applies "Size in ms".
    void applySize();

    std::unique_ptr<double[]> samples_;  // replaced only under mutex_
    std::uint32_t allocatedCount_ = 0;   // usable samples the array was made for
    double allocatedSizeMs_ = 0.0;
    double appliedSizeMs_ = 0.0;         // the size in use, at most the allocated one
    RelaxedAtomic<std::uint32_t> count_{0};
    RelaxedAtomic<std::int32_t> mode_{5};
    RelaxedAtomic<bool> immediateClear_{false};
    std::atomic<bool> resizePending_{false};
    std::atomic<bool> clearPending_{false};
    MutexOLD mutex_{"VAB"};
    const BufferSizeRule sizeRule_{kMinSizeMs, kMaxSizeMs};
    NonGuiIdleRegistration idle_{this};
    bool memoryLogged_ = false;
};

} // namespace kestro
