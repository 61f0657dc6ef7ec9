// One block of a plug-in of our own interface, on the render thread: the
// MIDI inputs into their 512-event buffers, samples to floats, the
// plug-in's process call, floats back to samples, and the output buffers
// into the module's event lists. What the plug-in writes is taken within
// bounds: an output count outside 0..512 is clamped, an offset outside the
// block is moved to its nearest edge, an event without a status byte is
// dropped. Each is counted here and logged by the idle tick.

#include "hosting/sdk/VorbelPlug.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/SyncInfo.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cstring>

namespace kestro {

namespace {
namespace plugprocess {

bool isNoteOff(const MIDIEvent& e) {
    const std::uint8_t kind = e.status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && e.data2 == 0);
}

void copyIn(const MIDIEvent& e, PlugMIDIEvent& out) {
    out.status = e.status;
    out.data1 = e.data1;
    out.data2 = e.data2;
    out.extra = e.port;
    out.offset = e.offset;
    out.cents = e.cents;
}

bool earlier(const MIDIEvent& a, const MIDIEvent& b) { return a.offset < b.offset; }

// Stable, and without a buffer of its own: scratch holds at least n. A
// plug-in's events are nearly always in order already.
void sortByOffset(MIDIEvent* first, std::size_t n, MIDIEvent* scratch) {
    if (std::is_sorted(first, first + n, earlier))
        return;
    MIDIEvent* from = first;
    MIDIEvent* to = scratch;
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t i = 0; i < n; i += 2 * width) {
            const std::size_t middle = std::min(i + width, n), end = std::min(i + 2 * width, n);
            std::merge(from + i, from + middle, from + middle, from + end, to + i, earlier);
        }
        std::swap(from, to);
    }
    if (from != first)
        std::copy(from, from + n, first);
}

constexpr const char* kTroubleText[] = {
    "input events beyond 512 in a block were dropped (note-offs kept first)",
    "output event counts outside 0 to 512 were clamped",
    "output event offsets outside the block were clamped",
    "output events without a status byte were dropped",
};

} // namespace plugprocess
} // namespace

void VorbelPlug::process() {
    fillMIDIInputs();
    if (isRunning())
        runPlugin();
    takeMIDIOutputs();
}

void VorbelPlug::fillMIDIInputs() {
    for (std::uint32_t k = 0; k < midiInCount && k < midiInBuffers_.size() && k < carriedNoteOffs_.size(); ++k)
        fillMIDIInput(midiIn[k], carriedNoteOffs_[k], midiInBuffers_[k]);
}

// A block of more than 512 events keeps its note-offs first, so no note is
// left hanging, then the others from the start; what is kept stays in its
// order. Note-offs past the room go first in the next block, at its start
// (this one then sends no other event).
void VorbelPlug::fillMIDIInput(const std::vector<MIDIEvent>& events, std::vector<MIDIEvent>& carried,
                               PlugMIDIBuffer& buffer) {
    std::size_t n = 0;
    for (const MIDIEvent& e : carried)
        plugprocess::copyIn(e, buffer.events[n++]);
    carried.clear();
    const std::size_t room = PLUG_MAX_EVENTS - n;
    if (events.size() <= room) {
        for (const MIDIEvent& e : events)
            plugprocess::copyIn(e, buffer.events[n++]);
    } else {
        const std::size_t first = n;
        std::size_t offs = 0;
        for (const MIDIEvent& e : events)
            offs += plugprocess::isNoteOff(e) ? 1 : 0;
        std::size_t offsLeft = std::min(offs, room);
        std::size_t othersLeft = room - offsLeft;
        for (const MIDIEvent& e : events) {
            const bool off = plugprocess::isNoteOff(e);
            std::size_t& left = off ? offsLeft : othersLeft;
            if (left > 0) {
                --left;
                plugprocess::copyIn(e, buffer.events[n++]);
            } else if (off && carried.size() < PLUG_MAX_EVENTS) {
                carried.push_back(e);
                carried.back().offset = 0;
            }
        }
        count(DroppedInputEvents, events.size() - (n - first) - carried.size());
    }
    buffer.count = static_cast<std::int64_t>(n);
}

void VorbelPlug::runPlugin() {
    PlugSyncInfo* syncIn = nullptr;
    if (followsSync_)
        if (const SyncInfo* sync = getSyncSource() ? getSyncInfo() : nullptr) {
            syncIn_.samplePosition = sync->samplePos;
            syncIn_.sampleRate = sync->sampleRate;
            syncIn_.hostTimeNanos = sync->hostTimeNs;
            syncIn_.quarterNotes = sync->ppqPos;
            syncIn_.tempo = sync->tempo;
            syncIn_.lastBarStart = sync->barStartPos;
            syncIn_.cycleStart = sync->cycleStartPos;
            syncIn_.cycleEnd = sync->cycleEndPos;
            syncIn_.numerator = sync->numerator;
            syncIn_.denominator = sync->denominator;
            syncIn_.reserved = sync->reserved;
            syncIn_.barStartOffset = sync->samplesToBarStart;
            syncIn_.playing = sync->playing ? 1 : 0;
            syncIn_.looping = sync->looping ? 1 : 0;
            syncIn_.transportChanged = sync->transportChanged ? 1 : 0;
            syncIn = &syncIn_;
        }
    const auto frames = static_cast<std::size_t>(block_);
    for (std::uint32_t k = 0; k < sampleInCount; ++k) {
        const Sample* in = sampleIn[k];
        float* out = audioIn_[k];
        for (std::size_t s = 0; s < frames; ++s)
            out[s] = static_cast<float>(in[s]);
    }
    process_(object_, sampleInCount ? audioIn_.data() : nullptr, sampleOutCount ? audioOut_.data() : nullptr,
             midiInCount ? midiInBuffers_.data() : nullptr, midiOutCount ? midiOutBuffers_.data() : nullptr,
             frequencyInCount ? frequencyIn : nullptr, frequencyOutCount ? frequencyOut : nullptr,
             magnitudeInCount ? magnitudeIn : nullptr, magnitudeOutCount ? magnitudeOut : nullptr, syncIn,
             &syncOut_);
    for (std::uint32_t k = 0; k < sampleOutCount; ++k) {
        const float* in = audioOut_[k];
        Sample* out = sampleOut[k];
        for (std::size_t s = 0; s < frames; ++s)
            out[s] = static_cast<Sample>(in[s]);
    }
}

void VorbelPlug::takeMIDIOutputs() {
    for (std::uint32_t k = 0; k < midiOutCount && k < midiOutBuffers_.size(); ++k)
        takeMIDIOutput(midiOutBuffers_[k], midiOut[k]);
}

void VorbelPlug::takeMIDIOutput(const PlugMIDIBuffer& buffer, std::vector<MIDIEvent>& events) {
    std::int64_t n = buffer.count;
    if (n < 0 || n > PLUG_MAX_EVENTS) {
        count(OutputCountOutOfRange);
        n = std::clamp<std::int64_t>(n, 0, PLUG_MAX_EVENTS);
    }
    const std::int32_t last = std::max(block_ - 1, 0);
    const std::size_t from = events.size();
    for (std::int64_t i = 0; i < n; ++i) {
        const PlugMIDIEvent& in = buffer.events[i];
        if (in.status < 0x80) {
            count(NoStatusByte);
            continue;
        }
        MIDIEvent e;
        e.status = in.status;
        e.data1 = in.data1;
        e.data2 = in.data2;
        e.port = in.extra;
        e.offset = in.offset;
        e.cents = in.cents;
        if (e.offset < 0 || e.offset > last) {
            count(OffsetClamped);
            e.offset = std::clamp(e.offset, 0, last);
        }
        events.push_back(e);
    }
    plugprocess::sortByOffset(events.data() + from, events.size() - from, sortScratch_.data());
}

void VorbelPlug::clockTick(std::uint64_t sampleTime, bool preBlock) {
    if (preBlock || !clockRegistered_ || getRequestedMode() != ModeProcess || sampleTime == lastProcessedTime)
        return;
    // Gathering sorts the inputs and marks the time as processed.
    gatherInputs(sampleTime, true);
    process();
}

void VorbelPlug::connectListeners() {
    publishSyncInfo();
    SyncSource::connectListeners();
}

void VorbelPlug::publishSyncInfo() {
    if (!object_ || !isSyncSource_)
        return;
    SyncInfo& info = getSourceSyncInfo();
    info.samplePos = syncOut_.samplePosition;
    info.sampleRate = syncOut_.sampleRate;
    info.hostTimeNs = syncOut_.hostTimeNanos;
    info.ppqPos = syncOut_.quarterNotes;
    info.tempo = syncOut_.tempo;
    info.barStartPos = syncOut_.lastBarStart;
    info.cycleStartPos = syncOut_.cycleStart;
    info.cycleEndPos = syncOut_.cycleEnd;
    info.numerator = static_cast<std::int32_t>(syncOut_.numerator);
    info.denominator = static_cast<std::int32_t>(syncOut_.denominator);
    info.reserved = static_cast<std::int32_t>(syncOut_.reserved);
    info.samplesToBarStart = static_cast<std::int32_t>(syncOut_.barStartOffset);
    info.playing = syncOut_.playing != 0;
    info.looping = syncOut_.looping != 0;
    info.transportChanged = syncOut_.transportChanged != 0;
    info.blockLength = block_;
    if (info.denominator > 0)
        info.barLength = info.numerator * 4.0 / info.denominator;
}

// Off the render thread: one line per kind of trouble with the count
// since the last line.
void VorbelPlug::reportTrouble() {
    for (std::size_t kind = 0; kind < TroubleKinds; ++kind) {
        const std::uint64_t total = trouble_[kind].load(std::memory_order_relaxed);
        if (total == reported_[kind])
            continue;
        TraceLog::errorf("plugin %s: %llu %s", getTypeId().c_str(),
                         static_cast<unsigned long long>(total - reported_[kind]), plugprocess::kTroubleText[kind]);
        reported_[kind] = total;
    }
}

} // namespace kestro
