/*
 * Scans the inputs sample by sample, keeps the latest byte of each connected one, and appends a
 * framed record to the block's list when a change or a trigger asks for it. The list is emptied at
 * the start of process, so readers must take it after this module ran and before its next block.
 * The callbacks write the connection flags and the auto-detect setting as atomics, which process
 * reads. Storage is reserved when the DSP is set up or its info changes, so appending does not
 * allocate.
 */
#include "modules/control/MIDISysExMessageCreator.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "modules/maths/IntegerConversion.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kestro {

namespace {
namespace sysex {

// Any other size falls back to 8, so 12 gives 8; the type identifier, the port count and
// dataBytes_ all go through here and agree.
std::uint32_t validCount(int n) { return n == 16 || n == 32 ? static_cast<std::uint32_t>(n) : 8u; }

const char* typeIdOf(std::uint32_t n) {
    return n == 16 ? "com.kestro.MIDISysExMessageCreator_16"
                   : n == 32 ? "com.kestro.MIDISysExMessageCreator_32" : "com.kestro.MIDISysExMessageCreator_8";
}

} // namespace sysex
} // namespace

MIDISysExMessageCreator::MIDISysExMessageCreator(int dataBytes)
    : KitModule({.typeId = sysex::typeIdOf(sysex::validCount(dataBytes)), .typeName = "SysEx Message Creator",
                 .ports = {.sampleIn = sysex::validCount(dataBytes) + 1, .midiOut = 1},
                 .capabilitiesOff = CapRandomize}),
      dataBytes_(sysex::validCount(dataBytes)) {
    declare(AutoDetectId, FlagDecl{.name = "Auto-detect value changes in inputs", .value = true});
    if (Parameter* p = declare(CaptionId, TextDecl{.name = "F0 and F7 are automatically added", .gui = GuiLabel,
                                                   .exported = false}))
        p->setSaveable(false);
}

void MIDISysExMessageCreator::updateChannelNames() {
    KitModule::updateChannelNames();
    char name[32];
    for (std::uint32_t k = 0; k < dataBytes_ && k < inputs.size(); ++k) {
        std::snprintf(name, sizeof name, "SysEx byte %02u", k + 1);
        inputs[k].name = name;
    }
    if (dataBytes_ < inputs.size())
        inputs[dataBytes_].name = "Trigger";
}

// A sample appends at most one record, so one place per sample covers a whole block.
void MIDISysExMessageCreator::reserveRecords() {
    if (dspInfo)
        records_.reserve(static_cast<std::size_t>(std::max(1, dspInfo->bufferSize)));
}

void MIDISysExMessageCreator::initDSP() { reserveRecords(); }
void MIDISysExMessageCreator::dspInfoChanged() { reserveRecords(); }

void MIDISysExMessageCreator::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == AutoDetectId || id == ParamAllChanged)
        autoDetect_ = value(AutoDetectId, true);
}

// A disconnected input's last byte stays stored, and a later reconnection is compared with it.
void MIDISysExMessageCreator::connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) {
    if (direction == DirectionInput && channelId < connected_.size())
        connected_[channelId].store(disconnected == 0, std::memory_order_relaxed);
}

void MIDISysExMessageCreator::appendRecord() {
    if (records_.size() >= records_.capacity()) {
        ++dropped_;  // no room taken on the render thread
        return;
    }
    SysexRecord r;
    std::uint32_t n = 0;
    r.bytes[n++] = 0xF0;
    // Only connected inputs take a place, so the data closes up: inputs 1 and 3 holding 5 and 9
    // give F0 05 09 F7. With nothing connected a trigger still yields F0 F7.
    for (std::uint32_t j = 0; j < dataBytes_; ++j)
        if (connected_[j].load(std::memory_order_relaxed))
            r.bytes[n++] = last_[j];
    r.bytes[n++] = 0xF7;
    // The record's final byte carries the message length, framing included: 4 for two data bytes.
    r.bytes[SysexRecord::kSize - 1] = static_cast<std::uint8_t>(n);
    records_.push_back(r);
}

void MIDISysExMessageCreator::process() {
    records_.clear();
    const std::int32_t n = dspInfo->bufferSize;
    const bool autoDetect = autoDetect_;
    for (std::int32_t i = 0; i < n; ++i) {
        bool due = false;
        for (std::uint32_t j = 0; j < dataBytes_; ++j) {
            if (!connected_[j].load(std::memory_order_relaxed))
                continue;
            const auto v =
                static_cast<std::uint8_t>(std::clamp(saturatedInt32(static_cast<double>(sampleIn[j][i])), 0, 127));
            // The stored byte is updated below even with auto-detect off, so switching it on later
            // does not report old changes. The bytes start at 0, so a first nonzero value counts
            // as a change.
            if (v != last_[j] && autoDetect)
                due = true;
            last_[j] = v;
        }
        // This tests a level, not an edge: an input held at 1.0 for ten samples asks for ten
        // messages.
        if (static_cast<double>(sampleIn[dataBytes_][i]) == 1.0)
            due = true;
        // Deciding after all inputs are read puts changes that fall on the same sample into one
        // message, along with any trigger there.
        if (due)
            appendRecord();
    }
}

} // namespace kestro
