#pragma once

namespace kestro {

class MIDIBackend;
class VirtualMIDIBackend;

// The process's MIDI backends. The in-process virtual backend always exists
// and is the one the engine uses until a system backend is added.
//
// Any thread but the render thread. References stay valid until release().
class MIDISystem {
public:
    // The backend the engine lists and reaches endpoints through.
    static MIDIBackend& backend();
    static VirtualMIDIBackend& virtualBackend();
    // Shutdown and tests: deletes the backends; the next call makes new,
    // empty ones. Nobody may hold a reference across it.
    static void release();
};

} // namespace kestro
