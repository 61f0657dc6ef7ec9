/*
 * Builds three-byte MIDI messages from three data inputs, sending when the trigger is 1 or, with
 * auto-detect on, when a value differs from last_. processAudio checks each sample and holds
 * count_ to limit_, which computeLimit derives from the context. processDiscrete walks merged
 * event steps instead and does without the limit. Both hand their messages to send, which adds
 * them to the port within its room.
 */
#include "modules/control/MIDIMessageCreator.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/maths/IntegerConversion.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace creator {

constexpr const char* kInputs[] = {"MIDI data0 [0,255]", "MIDI data1 [0,127]", "MIDI data2 [0,127]", "Trigger"};

// Saturates to an integer, then clamps: with top at 127, 300 gives 127 and -4 gives 0.
std::uint8_t clampedByte(double x, std::int32_t top) {
    return static_cast<std::uint8_t>(std::clamp(saturatedInt32(x), 0, top));
}

} // namespace creator
} // namespace

MIDIMessageCreator::MIDIMessageCreator(int discrete)
    : TwinModule({.typeId = "com.kestro.MIDIMessageCreator", .typeName = "Message Creator",
                  .ports = {.sampleIn = 4, .midiOut = 1}, .capabilitiesOff = CapRandomize,
                  .inputNames = creator::kInputs, .discreteTypeId = "com.kestro.discrete.MIDIMessageCreator"},
                 discrete != 0) {
    // In audio mode, inputs resting at zero are no change from the start; in discrete mode, 255
    // lets a first set of 0, 0, 0 count as one.
    const std::uint8_t start = isDiscrete() ? 255 : 0;
    std::fill(std::begin(last_), std::end(last_), start);
    declare(AutoDetectId, FlagDecl{.name = "Auto-detect value changes in inputs", .value = true});
}

// From the context's block: a context may be taken while a short block's
// frames are set. The count starts afresh with the context.
void MIDIMessageCreator::computeLimit() {
    // Done before the early return, so the count restarts even without a usable rate; limit_ then
    // keeps its former value.
    phase_.reset();
    count_ = 0;
    if (!dspInfo || dspInfo->sampleRate <= 0.0 || dspInfo->blockSize <= 0)
        return;
    const double blocksPerSecond = dspInfo->sampleRate / dspInfo->blockSize;
    // At 48000 Hz with blocks of 512 there are 93.75 blocks per second; 1042 / 93.75 is about
    // 11.1, so the limit is 12. Rounding up leaves at least one message for very small blocks.
    limit_ = std::max(1, saturatedInt32(std::ceil(1042.0 / blocksPerSecond)));
}

void MIDIMessageCreator::initDSP() { computeLimit(); }
void MIDIMessageCreator::dspInfoChanged() { computeLimit(); }

void MIDIMessageCreator::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == AutoDetectId || id == ParamAllChanged)
        autoDetect_ = value(AutoDetectId, true);
}

void MIDIMessageCreator::send(std::uint8_t d0, std::uint8_t d1, std::uint8_t d2, std::int32_t offset) {
    MIDIEvent e;
    e.status = d0;
    e.data1 = d1;
    e.data2 = d2;
    e.offset = offset;
    std::vector<MIDIEvent>& out = midiOut[0];
    room_.add(out, e, std::max(out.capacity(), MIDINoteRoom::kPortRoom));
}

void MIDIMessageCreator::processAudio() {
    const std::int32_t n = dspInfo->bufferSize;
    const std::int32_t fresh = phase_.advance(*dspInfo);
    const std::int32_t limit = limit_;
    const bool autoDetect = autoDetect_;
    for (std::int32_t i = 0; i < n; ++i) {
        // The count restarts at index fresh, not at each call; when fresh lies outside this
        // buffer, the count carries on into the next.
        if (i == fresh)
            count_ = 0;
        const std::uint8_t d0 = creator::clampedByte(static_cast<double>(sampleIn[Data0In][i]), 255);
        const std::uint8_t d1 = creator::clampedByte(static_cast<double>(sampleIn[Data1In][i]), 127);
        const std::uint8_t d2 = creator::clampedByte(static_cast<double>(sampleIn[Data2In][i]), 127);
        const std::int32_t t = saturatedInt32(static_cast<double>(sampleIn[TriggerIn][i]));
        const bool changed = d0 != last_[0] || d1 != last_[1] || d2 != last_[2];
        // The limit holds for triggered and detected messages alike. A trigger held at 1 sends on
        // each sample until it is reached.
        if ((t == 1 || (autoDetect && changed)) && count_ < limit) {
            send(d0, d1, d2, i);
            ++count_;
        }
        // Stored even when nothing was sent, so a change held back by the limit is not sent later
        // on its own.
        last_[0] = d0;
        last_[1] = d1;
        last_[2] = d2;
    }
}

#if VORBEL_HAS_DISCRETE
void MIDIMessageCreator::processDiscrete() {
    mergeDiscreteInputs();
    const bool autoDetect = autoDetect_;
    for (const DiscreteInputStep& step : discreteSteps) {
        // A negative index means no event for that input at this step, so its latest value stays.
        // The trigger is not kept this way and counts only in its own step.
        for (std::uint32_t k = Data0In; k <= Data2In; ++k)
            if (step.eventIndex[k] >= 0)
                latestDiscreteIn[k] = discreteIn[k][static_cast<std::size_t>(step.eventIndex[k])];
        const std::int32_t t = step.eventIndex[TriggerIn] >= 0
                                   ? saturatedInt32(discreteIn[TriggerIn][static_cast<std::size_t>(step.eventIndex[TriggerIn])].value)
                                   : 0;
        // Until each data input has had a value nothing is sent, even on a trigger, and last_
        // keeps its starting values.
        if (latestDiscreteIn[Data0In].kind == DiscreteEvent::kNoValue ||
            latestDiscreteIn[Data1In].kind == DiscreteEvent::kNoValue ||
            latestDiscreteIn[Data2In].kind == DiscreteEvent::kNoValue)
            continue;
        std::int32_t v[3];
        bool changed = false;
        for (std::uint32_t k = 0; k < 3; ++k) {
            v[k] = saturatedInt32(latestDiscreteIn[k].value);
            changed = changed || v[k] != static_cast<std::int32_t>(last_[k]);
        }
        // Values keep their low eight bits here instead of being clamped, so 300 goes out as 44.
        if (t == 1 || (autoDetect && changed))
            send(static_cast<std::uint8_t>(v[0] & 0xFF), static_cast<std::uint8_t>(v[1] & 0xFF),
                 static_cast<std::uint8_t>(v[2] & 0xFF), step.offset);
        for (std::uint32_t k = 0; k < 3; ++k)
            last_[k] = static_cast<std::uint8_t>(v[k] & 0xFF);
    }
}
#endif

} // namespace kestro
