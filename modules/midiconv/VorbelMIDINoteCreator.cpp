#include "modules/midiconv/VorbelMIDINoteCreator.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/EventSort.h"
#include "engine/module/MIDINoteRoom.h"
#include "modules/midiconv/NoteRules.h"

#include <algorithm>

namespace kestro {

namespace {
namespace note_creator {
constexpr const char* kInputNames[] = {"Frequency Input (Hz) [7.943, 12911.417]", "Amplitude Input [0, 1]", "Gate",
                                       "Trigger"};
} // namespace note_creator
} // namespace

VorbelMIDINoteCreator::VorbelMIDINoteCreator()
    : KitModule({.typeId = "com.kestro.MIDINoteCreator", .typeName = "Note Creator",
                 .ports = {.sampleIn = 4, .midiOut = 1}, .inputNames = note_creator::kInputNames}) {
    declare(MicrotonalId, FlagDecl{.name = "Add Microtonal info to notes", .value = false});
}

void VorbelMIDINoteCreator::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == MicrotonalId || id == ParamAllChanged)
        microtonal_ = value<bool>(MicrotonalId, false) ? 1 : 0;
}

void VorbelMIDINoteCreator::initDSP() {
    KitModule::initDSP();
    scratch_.reserve(static_cast<std::size_t>(dspInfo->bufferSize) * 2 + 32);
}

std::size_t VorbelMIDINoteCreator::room() const {
    return std::max(midiOut[0].capacity(), MIDINoteRoom::kPortRoom);
}

bool VorbelMIDINoteCreator::start(double f, double a, std::int32_t offset) {
    std::int32_t n = 0;
    float cents = 0.0f;
    if (!(f > 0.0 && a > 0.0) || !note_rules::noteOfFrequency(f, n, cents))
        return false;
    // A retrigger on every sample of a long block makes more than the port
    // holds: a note starts only with room left for its end, never growing
    // the port on the render thread.
    if (midiOut[0].size() + 2 > room())
        return false;
    note_ = static_cast<std::uint8_t>(n);
    noteStart_ = offset;
    cents_ = microtonal_ ? cents : 0.0f;
    MIDIEvent e = makeMIDIEvent(static_cast<std::uint8_t>(0x90 | channel_), note_, note_rules::velocityOf(a),
                                        offset);
    e.cents = cents_;
    midiOut[0].push_back(e);
    sounding_ = e.data2 != 0;
    return true;
}

void VorbelMIDINoteCreator::end(std::int32_t offset) {
    MIDIEvent e = makeMIDIEvent(static_cast<std::uint8_t>(0x90 | channel_), note_, 0, offset);
    e.cents = cents_;
    if (midiOut[0].size() < room())
        midiOut[0].push_back(e);
    sounding_ = false;
}

void VorbelMIDINoteCreator::process() {
    const std::int32_t block = dspInfo->bufferSize;
    bool retriggeredAtStart = false;
    noteStart_ = 0;
    // A mute or bypass ended the sounding note downstream (the engine ends
    // the notes an emptied output left open): the gate starts it afresh
    // while held, and its return to 0 has nothing to end.
    if (sounding_) {
        const MIDINoteRoom* open = outputNotes(0);
        if (open && !open->openKeys().test(static_cast<std::size_t>(channel_) * 128 + note_)) {
            gate_ = false;
            sounding_ = false;
        }
    }
    for (std::int32_t i = 0; i < block; ++i) {
        const double f = sampleIn[FrequencyIn][i], a = sampleIn[AmplitudeIn][i];
        const double g = sampleIn[GateIn][i], t = sampleIn[TriggerIn][i];
        if (!gate_) {
            if (g == 1.0)
                gate_ = start(f, a, i);
            continue;
        }
        if (g == 0.0) {
            end(i);
            gate_ = false;
        } else if (t == 1.0) {
            // The end goes one sample before the new start; at the block's
            // first sample the start moves to 1 instead (to 0 in a one-sample
            // block). A note started at 1 so ends there, never before its start.
            end(std::max(i > 0 ? i - 1 : 0, noteStart_));
            start(f, a, i > 0 ? i : std::min(1, block - 1));
            retriggeredAtStart = retriggeredAtStart || i <= 1;
        }
    }
    if (retriggeredAtStart)
        stableSortByOffset(midiOut[0], scratch_, [](const MIDIEvent& e) { return e.offset; });
}

} // namespace kestro
