#include "modules/mididevice/registerMIDIDeviceModules.h"

#include "modules/mididevice/MIDIDevice.h"

namespace kestro {

// The port modules are no catalogue types: the MIDI device factory lists
// one per port and makes them through this maker.
bool registerMIDIDeviceModules() {
    MIDIDevice::installMaker();
    return true;
}

} // namespace kestro
