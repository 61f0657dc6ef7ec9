#pragma once

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/TestModules.h"

#include <bitset>
#include <cstdint>
#include <map>
#include <vector>

// A MIDI generator that plays a score, and what a synthesizer behind the
// module that heard it would still sound: for the tests of notes left open
// by the engine's mode changes and cable removals.

namespace kestro::test {

// The events of each block number, blocks of Block frames.
template <std::int32_t Block>
class ScoreGenerator : public ProbeModule {
public:
    explicit ScoreGenerator(std::uint32_t midiInputs = 0)
        : ProbeModule(PortCounts{.midiIn = midiInputs, .midiOut = 1}) {}
    void render() override {
        const auto it = score.find(getCurrentTime() / Block);
        if (it != score.end())
            midiOutput(0) = it->second;
    }
    void setFades(bool on) {
        Parameter* p = getParameter(ParamUseFades);
        p->setValue(on);
        parameterChanged(ParamUseFades, p);
    }
    std::map<std::uint64_t, std::vector<MIDIEvent>> score;
};

struct Heard {
    std::uint64_t block;
    MIDIEvent event;
};

// By channel and key: the notes whose last word was a note-on.
inline std::bitset<16 * 128> sounding(const std::vector<Heard>& heard) {
    std::bitset<16 * 128> keys;
    for (const Heard& h : heard) {
        const MIDIEvent& e = h.event;
        if ((e.status & 0xE0) == 0x80)
            keys.set((e.status & 0x0F) * 128u + e.data1, (e.status & 0xF0) == 0x90 && e.data2 != 0);
    }
    return keys;
}

} // namespace kestro::test
