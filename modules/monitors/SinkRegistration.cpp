/*
 * Attaches, moves and detaches a module's clock tick and idle callback together, skipping
 * whichever the module lacks.
 */
#include "modules/monitors/SinkRegistration.h"

#include "engine/module/Vorbel.h"

namespace kestro {

void SinkRegistration::attach() {
    // The check keeps a repeated attach from registering the clock twice, while the idle side just
    // follows the current context.
    if (ticks_ && !clock_.attached())
        clock_.attach();
    if (hasIdle_)
        idle_.follow(module_.getContext());
}

void SinkRegistration::beforeContextChange() {
    if (ticks_ && clock_.attached())
        clock_.beforeContextChange();
}

void SinkRegistration::afterContextChange() {
    if (ticks_ && clock_.attached())
        clock_.afterContextChange();
    if (hasIdle_)
        idle_.follow(module_.getContext());
}

void SinkRegistration::detach() {
    if (ticks_)
        clock_.detach();
    if (hasIdle_)
        idle_.leave(module_.getContext());
}

} // namespace kestro
