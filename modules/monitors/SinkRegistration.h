#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/ClockRegistration.h"

namespace kestro {

class Vorbel;

// What a monitor registers: the post-block clock tick of its variant that
// nothing pulls (a sink), and its non-GUI idle callback, following the
// module through context changes. Either may be absent. GUI thread.
class SinkRegistration {
public:
    // ticks: the variant is a sink; idle: null for none.
    SinkRegistration(Vorbel& module, ClockListener& clock, NonGuiIdleListener* idle, bool ticks)
        : module_(module), clock_(module, clock, false), idle_(idle), ticks_(ticks), hasIdle_(idle != nullptr) {}

    // initDSP.
    void attach();
    // preDSPInfoChanged and dspInfoChanged.
    void beforeContextChange();
    void afterContextChange();
    // The module's destructor.
    void detach();

private:
    Vorbel& module_;
    ClockRegistration clock_;
    NonGuiIdleRegistration idle_;
    const bool ticks_;
    const bool hasIdle_;
};

} // namespace kestro
