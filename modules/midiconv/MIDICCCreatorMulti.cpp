/*
 * Compares the 7-bit value of each connected input with the last one sent for that controller, and
 * sends a controller change where they differ. The audio path scans frame by frame and counts its
 * messages against a budget per context block; the discrete path reads value events instead. Both
 * work input by input, so messages are appended out of time order and sorted at the end of the
 * block.
 */
#include "modules/midiconv/MIDICCCreatorMulti.h"

#include "engine/module/EventSort.h"
#include "modules/midiconv/MIDIValueCreator.h"

#include <cstdio>

namespace kestro {

MIDICCCreatorMulti::MIDICCCreatorMulti(int discrete)
    : TwinModule({.typeId = "com.kestro.MIDICCCreatorMulti", .typeName = "CC Creator (Multi)",
                  .ports = {.sampleIn = kInputs, .midiOut = 1}, .capabilitiesOff = CapRandomize, .guiState = 2,
                  .discreteTypeId = "com.kestro.discrete.MIDICCCreatorMulti"},
                 discrete != 0) {}

void MIDICCCreatorMulti::updateChannelNames() {
    TwinModule::updateChannelNames();
    for (std::uint32_t k = 0; k < inputs.size() && k < kInputs; ++k) {
        char name[48];
        std::snprintf(name, sizeof name, "CC %3u Normalized Value [0, 1]", k);
        inputs[k].name = name;
    }
}

void MIDICCCreatorMulti::initDSP() {
    TwinModule::initDSP();
    budget_ = 4 * creatorBudget(dspInfo);
    phase_.reset();
    count_ = 0;
    // No 7-bit value equals -1, so the first discrete event of each input is sent. In audio an
    // input resting at 0 sends nothing until it moves.
    memory_.fill(isDiscrete() ? -1 : 0);
    // Room for every message one block may carry, the end of one of the
    // context's blocks and the start of the next, so sorting never grows it.
    scratch_.reserve(2 * static_cast<std::size_t>(budget_) + kInputs * 4);
}

// This override leaves memory_ alone, so values that have not moved are not sent again.
void MIDICCCreatorMulti::dspInfoChanged() {
    TwinModule::dspInfoChanged();
    budget_ = 4 * creatorBudget(dspInfo);
    phase_.reset();
    count_ = 0;
}

bool MIDICCCreatorMulti::connected(std::uint32_t input) const {
    return input < inputs.size() && inputs[input].connectionCount > 0;
}

void MIDICCCreatorMulti::append(std::uint32_t input, std::int32_t m, std::int32_t offset) {
    midiOut[0].push_back(makeMIDIEvent(note_rules::kControlChange, static_cast<std::uint8_t>(input),
                                               static_cast<std::uint8_t>(m), offset));
    memory_[input] = m;
    ++count_;
}

void MIDICCCreatorMulti::sortOutput() {
    if (!midiOut[0].empty())
        stableSortByOffset(midiOut[0], scratch_, [](const MIDIEvent& e) { return e.offset; });
}

// The frames from .. to of the block, all within one of the context's blocks.
void MIDICCCreatorMulti::sendChanges(std::int32_t from, std::int32_t to) {
    const std::int32_t budget = budget_;
    for (std::uint32_t k = 0; k < kInputs; ++k) {
        if (!connected(k))
            continue;
        for (std::int32_t j = from; j < to; ++j) {
            // Values outside 0 .. 1 are held to the 7-bit range.
            const std::int32_t m = std::clamp(note_rules::roundedTo127(static_cast<double>(sampleIn[k][j])), 0, 127);
            // A change over the budget leaves the memory untouched, so it goes out on a later
            // frame with room if the value still differs. Inputs are served in turn, so low
            // controller numbers use the budget first.
            if (m != memory_[k] && count_ < budget)
                append(k, m, j);
        }
    }
}

void MIDICCCreatorMulti::processAudio() {
    const std::int32_t n = dspInfo->bufferSize;
    // Frames before fresh still belong to the running context block and its count. With 64 frames
    // and fresh at 16, frames 0..15 use what is left of the old budget and 16..63 a new one.
    const std::int32_t fresh = phase_.advance(*dspInfo);
    sendChanges(0, fresh);
    if (fresh < n) {
        count_ = 0;
        sendChanges(fresh, n);
    }
    sortOutput();
}

#if VORBEL_HAS_DISCRETE
void MIDICCCreatorMulti::processDiscrete() {
    // append still counts here, but nothing on this path tests the count, so every change is sent.
    count_ = 0;
    for (std::uint32_t k = 0; k < kInputs; ++k) {
        if (!connected(k))
            continue;
        for (const DiscreteEvent& e : discreteIn[k]) {
            if (e.kind != DiscreteEvent::kValue)
                continue;
            const std::int32_t m = std::clamp(note_rules::roundedTo127(e.value), 0, 127);
            if (m != memory_[k])
                append(k, m, static_cast<std::int32_t>(e.offset));
        }
    }
    sortOutput();
}
#endif

} // namespace kestro
