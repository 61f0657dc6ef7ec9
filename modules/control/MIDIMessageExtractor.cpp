/*
 * Turns the block's MIDI list into a walk of event and advance steps, which both variants read.
 * The audio variant stores an event's bytes and writes them out as the following advances move the
 * sample position; the discrete variant skips the advances and emits at the event's own offset.
 * The stored bytes outlive the block, so a block without messages repeats the last ones, and the
 * outputs are 0 before the first message.
 */
#include "modules/control/MIDIMessageExtractor.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/MIDINoteRoom.h"
#include "engine/module/DiscreteRoom.h"

namespace kestro {

namespace {
namespace extractor {

constexpr const char* kOutputs[] = {"MIDI data0 [0,255]", "MIDI data1 [0,127]", "MIDI data2 [0,127]"};

} // namespace extractor
} // namespace

MIDIMessageExtractor::MIDIMessageExtractor(int discrete)
    : TwinModule({.typeId = "com.kestro.MIDIMessageExtractor", .typeName = "Message Extractor",
                  .ports = {.sampleOut = 3, .midiIn = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                  .guiState = 2, .outputNames = extractor::kOutputs,
                  .discreteTypeId = "com.kestro.discrete.MIDIMessageExtractor"},
                 discrete != 0) {
    // A full MIDI port's walk: an event and an advance for each message.
    steps_.reserve(2 * MIDINoteRoom::kPortRoom + 1);
}

void MIDIMessageExtractor::processAudio() {
    buildMIDIEventSteps(midiIn[0], steps_, static_cast<std::uint32_t>(dspInfo->bufferSize), 1);
    std::int32_t at = 0;
    for (const MIDIEventStep& step : steps_) {
        // An event takes up no samples: if two follow each other with no advance between them, the
        // second replaces the first before anything is written.
        if (step.kind == MIDIEventStep::kEvent) {
            bytes_[0] = step.event.status;
            bytes_[1] = step.event.data1;
            bytes_[2] = step.event.data2;
            continue;
        }
        // The position is tested along with the step's length, so a walk longer than the block
        // cannot write past the output buffers.
        for (std::int32_t i = 0; i < step.samples && at < dspInfo->bufferSize; ++i, ++at)
            for (std::uint32_t k = 0; k < 3; ++k)
                sampleOut[k][at] = static_cast<Sample>(bytes_[k]);
    }
    // A walk cut short by a bad list still fills the block.
    for (; at < dspInfo->bufferSize; ++at)
        for (std::uint32_t k = 0; k < 3; ++k)
            sampleOut[k][at] = static_cast<Sample>(bytes_[k]);
}

#if VORBEL_HAS_DISCRETE
void MIDIMessageExtractor::processDiscrete() {
    buildMIDIEventSteps(midiIn[0], steps_, static_cast<std::uint32_t>(dspInfo->bufferSize), 1);
    for (const MIDIEventStep& step : steps_) {
        if (step.kind != MIDIEventStep::kEvent)
            continue;
        // All three bytes share one offset: 0x90, 60, 100 becomes 144, 60 and 100 on the three
        // outputs.
        const std::uint32_t offset = static_cast<std::uint32_t>(step.event.offset);
        emitValueWithinRoom(discreteOut[0], offset, step.event.status);
        emitValueWithinRoom(discreteOut[1], offset, step.event.data1);
        emitValueWithinRoom(discreteOut[2], offset, step.event.data2);
    }
}
#endif

} // namespace kestro
