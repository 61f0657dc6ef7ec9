#pragma once

#include "platform/au/AUComponent.h"

namespace kestro::au {

// Posts an event of a unit (parameter gesture begin and end, value change,
// property change) to the listeners of the host that made the unit, through
// the event hook of the unit's instance record. Any thread, the render
// thread included; never blocks. paramErr without an event; noErr (and
// nothing delivered) when the unit's host installed no hook.
OSStatus AUEventListenerNotify(void* sendingListener, void* sendingObject, const AudioUnitEvent* event);

} // namespace kestro::au
