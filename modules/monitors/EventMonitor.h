#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/module/KitModule.h"
#include "modules/monitors/MonitorLines.h"
#include "modules/monitors/PendingText.h"
#include "modules/monitors/SinkRegistration.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kestro {

// What the event monitors share: a line per event in a fixed ring, the ring
// published as the text parameter "... Activity" from the non-GUI idle
// callback, "Freeze" and "Clear Buffer". The plain variant has no output and
// runs after each block from the clock; the pass-through one runs when its
// output is pulled and forwards every event, frozen or not.
class EventMonitor : public KitModule, public ClockListener, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t { FreezeId = 0, ActivityId = 1, ClearId = 2 };

    ~EventMonitor() override;

    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    // Render thread, after each block (plain variant).
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // Main thread: publishes a new text, and logs lines left out of it.
    void onNonGuiIdle() override;

    bool isPlain() const { return plain_; }

protected:
    // How a monitor is made: the text's size and header, its ring and how
    // lines are joined, the error logged for a line left out.
    struct Layout {
        const char* activityName = "";
        const char* initialText = "";
        bool editableText = true;
        const char* header = "";  // starts every text ("" for none)
        std::size_t lineCount = 63;
        std::size_t textSize = 4096;
        MonitorLines::Join join = MonitorLines::Join::AfterNonEmpty;
        const char* overflowError = "";
    };

    // GUI thread.
    EventMonitor(const ModuleShape& shape, bool plain, const Layout& layout);

    // Render thread, once per block after freeze and clear: one line per
    // input event through addLine, and the event forwarded by a pass-through
    // variant.
    virtual void formatEvents(std::uint64_t sampleTime) = 0;
    // Render thread: adds a line unless frozen.
    void addLine(const char* line);
    // Render thread: the block formatter.
    void formatBlock(std::uint64_t sampleTime);

private:
    void takeClearRequest();
    void handOver();

    const bool plain_;
    const Layout layout_;
    MonitorLines lines_;
    std::vector<char> draft_;  // the text the render thread composed last
    PendingText published_;
    bool changed_ = false;     // render thread: lines added or cleared this block
    bool draftWaiting_ = false;  // render thread: draft_ not yet handed over
    std::atomic<bool> freeze_{false};
    std::atomic<bool> clearRequest_{false};
    std::atomic<std::uint32_t> leftOut_{0};
    Parameter* activity_ = nullptr;
    Parameter* clearButton_ = nullptr;
    SinkRegistration registration_;
};

} // namespace kestro
