/*
 * Gives tests direct access to a module's MIDI lists, counts and render mutex. Lists and mutex
 * come back by reference, so changes reach the module itself, and the index is not checked here.
 */
#pragma once

#include "hosting/au/VorbelAU.h"

#include <mutex>
#include <vector>

namespace kestro {

// What the tests reach inside a VorbelAU.
struct VorbelAUAccess {
    static std::vector<MIDIEvent>& midiIn(VorbelAU& m, std::uint32_t k) { return m.midiIn[k]; }
    static std::vector<MIDIEvent>& midiOut(VorbelAU& m, std::uint32_t k) { return m.midiOut[k]; }
    static std::uint32_t sampleOutCount(const VorbelAU& m) { return m.sampleOutCount; }
    static std::uint32_t midiInCount(const VorbelAU& m) { return m.midiInCount; }
    static std::mutex& renderMutex(VorbelAU& m) { return m.renderMutex_; }
};

} // namespace kestro
