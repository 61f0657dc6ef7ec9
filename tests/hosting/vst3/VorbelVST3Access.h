/*
 * Gives tests direct references to the module's ports, port counts and hand-over mutex, so they
 * can fill inputs, read outputs or keep the hand-over busy.
 */
#pragma once

#include "hosting/vst3/VorbelVST3.h"

#include <mutex>
#include <vector>

namespace kestro {

// Reaches the module's ports, as the engine's gathering would fill them.
struct VorbelVST3Access {
    // k is not checked here; it must stay below midiInCount, and likewise for the other ports.
    static std::vector<MIDIEvent>& midiIn(VorbelVST3& m, std::uint32_t k) { return m.midiIn[k]; }
    static std::vector<MIDIEvent>& midiOut(VorbelVST3& m, std::uint32_t k) { return m.midiOut[k]; }
    static std::uint32_t midiInCount(VorbelVST3& m) { return m.midiInCount; }
    static std::uint32_t midiOutCount(VorbelVST3& m) { return m.midiOutCount; }
    static std::uint32_t sampleInCount(VorbelVST3& m) { return m.sampleInCount; }
    static std::uint32_t sampleOutCount(VorbelVST3& m) { return m.sampleOutCount; }
    static Sample* out(VorbelVST3& m, std::uint32_t k) { return m.sampleOut[k]; }
    static std::mutex& handMutex(VorbelVST3& m) { return m.handMutex_; }
};

} // namespace kestro
