/*
 * Turns frequency and amplitude values into note events when a trigger value is exactly 1. The
 * audio path reads all four inputs at each sample, while the discrete path keeps the latest
 * frequency and amplitude until a trigger comes. Both end in send, which finds the note and
 * appends to the output only while there is room.
 */
#include "modules/midiconv/MIDINoteCreator2.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/MIDINoteRoom.h"
#include "modules/midiconv/NoteRules.h"

#include <algorithm>

namespace kestro {

namespace {
namespace note_creator2 {
constexpr const char* kInputNames[] = {"Frequency Input (Hz) [7.943, 12911.417]", "Amplitude Input [0, 1]",
                                       "Note On Trigger", "Note Off Trigger"};
} // namespace note_creator2
} // namespace

MIDINoteCreator2::MIDINoteCreator2(int discrete)
    : TwinModule({.typeId = "com.kestro.MIDINoteCreator2", .typeName = "Note Creator 2",
                  .ports = {.sampleIn = 4, .midiOut = 1}, .inputNames = note_creator2::kInputNames,
                  .discreteTypeId = "com.kestro.discrete.MIDINoteCreator2"},
                 discrete != 0) {
    declare(MicrotonalId, FlagDecl{.name = "Add Microtonal info to notes", .value = false});
}

void MIDINoteCreator2::parameterChanged(std::int32_t id, Parameter* parameter) {
    TwinModule::parameterChanged(id, parameter);
    if (id == MicrotonalId || id == ParamAllChanged)
        microtonal_ = value<bool>(MicrotonalId, false) ? 1 : 0;
}

void MIDINoteCreator2::send(double f, double a, bool on, std::int32_t offset) {
    std::int32_t n = 0;
    float cents = 0.0f;
    // A frequency for which no note is found sends nothing, for a note-on and an end alike.
    if (!note_rules::noteOfFrequency(f, n, cents))
        return;
    // An end is status 0x90 with velocity 0, so an amplitude that velocityOf turns into 0 also
    // counts as an end in the room check below.
    MIDIEvent e = makeMIDIEvent(0x90, static_cast<std::uint8_t>(n), on ? note_rules::velocityOf(a) : 0,
                                        offset);
    e.cents = microtonal_ ? cents : 0.0f;
    // A trigger held at 1 through a long block makes more than the port
    // holds: a note-on goes out only with room left for an end, and nothing
    // grows the port on the render thread.
    const std::size_t room = std::max(midiOut[0].capacity(), MIDINoteRoom::kPortRoom);
    // With a room of 100, a note-on is taken up to size 98 and an end up to size 99.
    if (midiOut[0].size() + (e.data2 != 0 ? 2 : 1) <= room)
        midiOut[0].push_back(e);
}

void MIDINoteCreator2::processAudio() {
    const std::int32_t block = dspInfo->bufferSize;
    for (std::int32_t i = 0; i < block; ++i) {
        const bool on = sampleIn[NoteOnIn][i] == 1.0, off = sampleIn[NoteOffIn][i] == 1.0;
        // If both triggers are 1 at the same sample, on wins and no end is sent.
        if (on || off)
            send(sampleIn[FrequencyIn][i], sampleIn[AmplitudeIn][i], on, i);
    }
}

#if VORBEL_HAS_DISCRETE
void MIDINoteCreator2::processDiscrete() {
    mergeDiscreteInputs();
    for (const DiscreteInputStep& step : discreteSteps) {
        // Values are taken before the triggers are tested, so a trigger at the same offset uses
        // the new frequency and amplitude.
        for (std::uint32_t k : {FrequencyIn, AmplitudeIn}) {
            if (step.eventIndex[k] >= 0)
                latestDiscreteIn[k] = discreteIn[k][static_cast<std::size_t>(step.eventIndex[k])];
        }
        auto fired = [&](std::uint32_t k) {
            return step.eventIndex[k] >= 0 && discreteIn[k][static_cast<std::size_t>(step.eventIndex[k])].value == 1.0;
        };
        const bool on = fired(NoteOnIn), off = fired(NoteOffIn);
        // Triggers are ignored until both frequency and amplitude have delivered a value.
        const bool complete = latestDiscreteIn[FrequencyIn].kind != DiscreteEvent::kNoValue &&
                              latestDiscreteIn[AmplitudeIn].kind != DiscreteEvent::kNoValue;
        if (complete && (on || off))
            send(latestDiscreteIn[FrequencyIn].value, latestDiscreteIn[AmplitudeIn].value, on, step.offset);
    }
}
#endif

} // namespace kestro
