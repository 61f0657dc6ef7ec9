// Feeds arbitrary bytes to the standard MIDI file reader. What it accepts
// must be well-formed messages in frame order that survive the text form;
// what it refuses must leave the events alone and say why on one line.
#include "tools/auhost/lib/StandardMidiFile.h"

#include <cstdlib>

using kestro::auhost::MidiEvent;
using kestro::auhost::MidiEventList;
using kestro::auhost::StandardMidiFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::vector<MidiEvent> before{{7, {0xF8}}};
    std::vector<MidiEvent> events = before;
    std::string error;
    if (!StandardMidiFile::read(bytes, 48000, events, error)) {
        if (events != before || error.empty() || error.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    for (std::size_t i = 1; i < events.size(); ++i)
        if (events[i].frame < events[i - 1].frame)
            std::abort();
    std::vector<MidiEvent> again;
    if (!MidiEventList::parse(MidiEventList::format(events), again, error) || again != events)
        std::abort();
    return 0;
}
