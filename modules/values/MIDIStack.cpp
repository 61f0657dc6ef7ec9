#include "modules/values/MIDIStack.h"

#include "engine/dsp/DSPInfo.h"

#include <vector>

namespace kestro {

namespace {
namespace midi_stack {
constexpr const char* kInputNames[] = {"Pop Trigger Input", "Push Trigger Input", "Event Input"};
constexpr const char* kOutputNames[] = {"Empty Stack Trigger Output", "Event Output"};
} // namespace midi_stack
} // namespace

MIDIStack::MIDIStack()
    : StackModule({.typeId = "com.kestro.MIDIStack", .typeName = "MIDI Stack",
                   .ports = {.sampleIn = 2, .sampleOut = 1, .midiIn = 1, .midiOut = 1},
                   .inputNames = midi_stack::kInputNames, .outputNames = midi_stack::kOutputNames}) {}

void MIDIStack::process() {
    store_.adoptRoom();
    const bool atFront = lifo();
    const std::vector<MIDIEvent>& events = midiIn[0];
    std::size_t next = 0;
    const std::int32_t frames = dspInfo->bufferSize;
    for (std::int32_t s = 0; s < frames; ++s) {
        MIDIEvent popped;
        bool emptied = false;
        // A pop the output has no room for leaves its item stored: growing
        // the port here would allocate while rendering.
        const bool room = midiOut[0].size() < midiOut[0].capacity();
        if (pop(room && sampleIn[PopIn][s] == 1.0, popped, emptied)) {
            popped.offset = s;
            midiOut[0].push_back(popped);
        }
        sampleOut[EmptyOut][s] = emptied ? Sample(1) : Sample(0);
        while (next < events.size() && events[next].offset < s)
            ++next;
        if (sampleIn[PushIn][s] != 1.0)
            continue;
        for (; next < events.size() && events[next].offset == s; ++next) {
            MIDIEvent stored = events[next];
            stored.reservedPointer = nullptr;  // the data it pointed at may be gone by the pop
            push(stored, atFront);
        }
    }
}

} // namespace kestro
