/*
 * Keeps the process's two MIDI backends and chooses which one callers get. The virtual one is
 * built on first use; the ALSA one exists once startSystemBackend() has opened it, and backend()
 * prefers it from then on.
 */
#include "platform/midi/MIDISystem.h"

#include "platform/log/TraceLog.h"
#include "platform/midi/AlsaMIDIBackend.h"
#include "platform/midi/VirtualMIDIBackend.h"

#include <memory>
#include <mutex>

namespace kestro {

namespace {

std::mutex creation;
std::unique_ptr<VirtualMIDIBackend> theVirtualBackend;
std::unique_ptr<AlsaMIDIBackend> theSystemBackend;

} // namespace

VirtualMIDIBackend& MIDISystem::virtualBackend() {
    std::lock_guard<std::mutex> lock(creation);
    if (!theVirtualBackend)
        theVirtualBackend = std::make_unique<VirtualMIDIBackend>();
    return *theVirtualBackend;
}

MIDIBackend& MIDISystem::backend() {
    {
        std::lock_guard<std::mutex> lock(creation);
        if (theSystemBackend)
            return *theSystemBackend;
    }
    // Called after the lock is let go, since virtualBackend() takes the same non-recursive mutex.
    return virtualBackend();
}

bool MIDISystem::startSystemBackend() {
    std::lock_guard<std::mutex> lock(creation);
    if (theSystemBackend)
        return true;
    std::string reason;
    theSystemBackend = AlsaMIDIBackend::open(reason);
    if (!theSystemBackend)
        TraceLog::info("MIDI: no ALSA sequencer (" + reason + "), the process's own MIDI ports stay inside it");
    return theSystemBackend != nullptr;
}

// References handed out earlier dangle after this, so callers must be done with them.
void MIDISystem::release() {
    std::lock_guard<std::mutex> lock(creation);
    theSystemBackend.reset();
    theVirtualBackend.reset();
}

} // namespace kestro
