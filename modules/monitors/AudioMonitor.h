#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/core/Sample.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/module/KitModule.h"
#include "modules/monitors/PendingText.h"
#include "modules/monitors/SinkRegistration.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// The lowest and highest sample since the last reset, and about every
// 93 ms of audio the sample time and a block's first sample, published in
// batches of ten lines as the text parameter "Audio Activity". Nothing
// pulls it: it runs after each block from the clock.
class AudioMonitor : public KitModule, public ClockListener, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t { FreezeId = 0, ActivityId = 1, ResetId = 2 };
    enum Inputs : std::uint32_t { AudioIn };

    static constexpr const char* kColumns = "Tick          value\n";
    static constexpr std::int32_t kBatchLines = 10;

    // GUI thread.
    AudioMonitor();
    ~AudioMonitor() override;

    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override {}

    // Render thread, after each block.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // Main thread: publishes a pending batch and releases the reset button.
    void onNonGuiIdle() override;

    // Tests: blocks between two logged lines.
    std::int32_t linePeriod() const { return linePeriod_.load(std::memory_order_relaxed); }

private:
    void resetLog();
    void resetExtremes();
    void writeExtremes();
    bool scan(const Sample* block, std::int32_t frames);
    void appendLine(std::uint64_t sampleTime, Sample first);
    void composeAndPublish();

    // Render thread (and resetLog, while the render thread is held off by
    // the context change).
    std::int32_t lineCount_ = 0;
    std::int32_t blockCounter_ = 0;
    std::atomic<std::int32_t> linePeriod_{0};
    Sample minimum_ = 0;
    Sample maximum_ = 0;
    char log_[2048] = {};
    std::size_t logLength_ = 0;
    char minText_[64] = {};
    char maxText_[64] = {};
    char minMaxLine_[128] = {};
    bool publishAfterReset_ = false;

    PendingText published_{2048};
    std::atomic<bool> freeze_{false};
    std::atomic<bool> resetRequest_{false};
    Parameter* activity_ = nullptr;
    Parameter* resetButton_ = nullptr;
    SinkRegistration registration_{*this, *this, this, true};
};

} // namespace kestro
