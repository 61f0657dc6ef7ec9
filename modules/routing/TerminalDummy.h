#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/module/ClockRegistration.h"
#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// What the three dummies share: no window, no presets, no randomizing; a
// terminal one has inputs only and, as a post-block listener of the block
// clock (its audio context's own clock inside a DSP adapter, the instance's
// otherwise), pulls its inputs after every block, so the chain feeding it
// keeps being processed.
class TerminalDummy : public KitModule, public ClockListener {
public:
    ~TerminalDummy() override;

    void initDSP() override;
    void dspInfoChanged() override;
    // Render thread, after each block: pulls the inputs unless muted or bypassed.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;

    bool isTerminal() const { return terminal_; }

protected:
    TerminalDummy(const ModuleShape& shape, bool terminal);
    // Event dummies pull only when their input has a cable.
    virtual bool hasSomethingToPull();

private:
    const bool terminal_;
    ClockRegistration clock_{*this, *this, false};
};

} // namespace kestro
