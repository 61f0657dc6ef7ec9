#pragma once

namespace kestro {

class MIDIBackend;
class VirtualMIDIBackend;

// The process's MIDI backends. The in-process virtual backend always exists
// and is the one the engine uses until the system backend (the ALSA
// sequencer) is started.
//
// Any thread but the render thread. References stay valid until release().
class MIDISystem {
public:
    // The backend the engine lists and reaches endpoints through.
    static MIDIBackend& backend();
    static VirtualMIDIBackend& virtualBackend();
    // The plug-in's start-up, before the MIDI driver's first use: the ALSA
    // sequencer becomes the backend when /dev/snd/seq opens; otherwise one
    // log line says why, and the virtual backend stays. True when started.
    static bool startSystemBackend();
    // Shutdown and tests: deletes the backends; the next call makes new,
    // empty ones. Nobody may hold a reference across it.
    static void release();
};

} // namespace kestro
