#include "platform/midi/MIDISystem.h"

#include "platform/midi/VirtualMIDIBackend.h"

#include <memory>
#include <mutex>

namespace kestro {

namespace {

std::mutex creation;
std::unique_ptr<VirtualMIDIBackend> theVirtualBackend;

} // namespace

VirtualMIDIBackend& MIDISystem::virtualBackend() {
    std::lock_guard<std::mutex> lock(creation);
    if (!theVirtualBackend)
        theVirtualBackend = std::make_unique<VirtualMIDIBackend>();
    return *theVirtualBackend;
}

MIDIBackend& MIDISystem::backend() { return virtualBackend(); }

void MIDISystem::release() {
    std::lock_guard<std::mutex> lock(creation);
    theVirtualBackend.reset();
}

} // namespace kestro
