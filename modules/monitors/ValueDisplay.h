#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/module/KitModule.h"
#include "modules/monitors/LatestValue.h"
#include "modules/monitors/SinkRegistration.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestro {

// What the value displays share: the current value written as the module's
// name. The render thread only stores the latest value; the non-GUI idle
// callback formats it and renames the module there, on the main thread, so
// a burst of changes costs the render thread no queue or lock and renames
// once. The Terminal variant has no output and runs after each block from
// the clock; the pass-through one runs when its output is pulled. No OSC
// methods at all.
class ValueDisplay : public KitModule, public ClockListener, public NonGuiIdleListener {
public:
    ~ValueDisplay() override;

    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void start() override {}
    void getOSCMethods(std::vector<std::string>& names) override;

    // Render thread (pass-through variant).
    void process() override;
    // Render thread, after each block (Terminal variant).
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // Main thread: renames the module after a change.
    void onNonGuiIdle() override;

    bool isTerminal() const { return terminal_; }

protected:
    // GUI thread; withdrawn: parameters no longer offered for links, OSC
    // and MIDI learn.
    ValueDisplay(const ModuleShape& shape, bool terminal, std::initializer_list<std::int32_t> withdrawn);

    // Render thread: one block's work (forwarding and the latest value).
    virtual void show() = 0;
    // Main thread: the name of a value changed since the last call.
    virtual bool takeName(std::string& name) = 0;
    // Main thread: a changed number as its name (KDoubleToString).
    static bool takeNumberName(LatestValue<double>& latest, std::string& name);

private:
    const bool terminal_;
    SinkRegistration registration_;
};

} // namespace kestro
