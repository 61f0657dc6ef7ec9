#pragma once

#include "engine/module/MIDIEvent.h"

#include <vector>

namespace kestro {

// The 32 events that silence every channel: for channels 1 to 16 in turn,
// controller 123 ("All Notes Off") then 120 ("All Sound Off"), value 0, at
// offset 0. Made during static initialisation and never changed, so any
// thread, the render thread included, may copy it.
extern const std::vector<MIDIEvent> allNotesOffEvents;

} // namespace kestro
