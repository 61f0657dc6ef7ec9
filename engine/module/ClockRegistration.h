#pragma once

#include "engine/clock/ClockListener.h"

namespace kestro {

class Clock;
class Vorbel;

// Where a module ticks before (or after) each block: the Clock of its DSP
// context when that has one (the inner context of an adapter), else the
// instance's list. The module calls attach from initDSP, the two context
// hooks around a context change, and detach from its destructor; detach
// uses the clock it registered with, not a context that may be gone. GUI
// thread.
class ClockRegistration {
public:
    ClockRegistration(Vorbel& module, ClockListener& listener, bool preBlock)
        : module_(module), listener_(listener), preBlock_(preBlock) {}
    void attach();
    void beforeContextChange();
    void afterContextChange();
    void detach();
    bool attached() const { return attached_; }

private:
    Clock* contextClock() const;
    void addTo(Clock* clock);
    void removeFrom(Clock* clock);

    Vorbel& module_;
    ClockListener& listener_;
    const bool preBlock_;
    bool attached_ = false;
    Clock* clock_ = nullptr;  // the clock registered with; null: the instance's list
};

} // namespace kestro
