#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/module/TwinModule.h"
#include "engine/module/ClockRegistration.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// One trigger on demand ("Send Trigger"), at the start of processing, at
// every bar start of its sync source, or once after a load. Every trigger,
// whatever its cause, also reaches the button's links as one true.
class Trigger : public TwinModule<Trigger>, public ClockListener {
public:
    enum ParameterIds : std::int32_t { TriggerAtId = 0, SendTriggerId = 1 };
    enum Outputs : std::uint32_t { TriggerOut };
    enum Mode : std::int32_t { ManualOnly = 0, StartOfProcessing = 1, StartOfMeasure = 2, AtLoad = 3 };

    // GUI thread.
    explicit Trigger(int discrete = 0);
    ~Trigger() override;

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void start() override;
    void postLoad() override;
    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;

    // Render thread, before any module of the block is pulled.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;

    // Tests: the offset the next block fires at, -1 for none.
    std::int32_t pendingTrigger() const { return pending_.load(std::memory_order_relaxed); }

private:
    friend class TwinModule<Trigger>;
    void processAudio();
    void processAudioSample();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    void takeBarStart();
    void afterTrigger();

    std::atomic<std::int32_t> mode_{ManualOnly};
    std::atomic<std::int32_t> pending_{-1};
    std::atomic<bool> button_{false};
    bool outputDirty_ = false;
    Parameter* sendTrigger_ = nullptr;
    ClockRegistration clock_{*this, *this, true};
};

} // namespace kestro
