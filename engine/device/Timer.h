#pragma once

#include "engine/module/Contextual.h"

namespace kestro {

// A clock source of an engine instance: what drives it while no host-device
// module renders its blocks.
class Timer : public virtual Contextual {
public:
    ~Timer() override = default;

    // GUI thread. True when the source runs afterwards.
    virtual bool startTimer(VorbelContext* context) = 0;
    // GUI thread. False when it was not running.
    virtual bool stopTimer() = 0;
    virtual bool isRunning() = 0;
    // Deletes the object.
    virtual void destroy() = 0;
};

} // namespace kestro
