#pragma once

#include "engine/clock/ClockListener.h"

namespace kestro {

class Vorbel;

// Where a sink module (no outputs anybody pulls) ticks after each block:
// the Clock of its DSP context when that has one, else the instance's.
// The module calls attach from initDSP, before/after around a DSP context
// change, and detach from its destructor. GUI thread.
class PostBlockRegistration {
public:
    PostBlockRegistration(Vorbel& module, ClockListener& listener) : module_(module), listener_(listener) {}
    void attach();
    void beforeContextChange();
    void afterContextChange();
    void detach();

private:
    bool contextHasClock() const;

    Vorbel& module_;
    ClockListener& listener_;
    bool attached_ = false;
    bool hadClock_ = false;
};

} // namespace kestro
