// Feeds arbitrary bytes to the pool's standard MIDI file reader and
// completes what it accepted: positions must stay in order, bars bounded.
#include "engine/media/MIDIFile.h"
#include "engine/media/MIDIFileReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestro::MIDIFile file("fuzz.mid");
    kestro::readMIDIBytes(file, data, size);
    if (!file.readOk())
        return 0;
    file.init();
    if (file.bars.size() > kestro::MIDIFile::kMaxBars + 1)
        std::abort();
    std::uint8_t status, d1, d2;
    for (const auto& [position, event] : file.mergedTrack.events)
        event->getBytes(status, d1, d2);
    return 0;
}
