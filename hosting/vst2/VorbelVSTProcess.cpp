// One block of a hosted plug-in on the render thread: time information,
// the MIDI of the module's inputs as one VstEvents block, the audio copied
// (double precision) or converted (single), the plug-in's process call,
// the latency output, and the MIDI the plug-in sent moved to the outputs.
// Every buffer touched here was made at init; nothing allocates or waits.

#include "hosting/vst2/VorbelVST.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/SyncInfo.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/prepareSyncInfo.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>

namespace kestro {

using namespace vst2;

namespace {
namespace vstprocess {

// Uses the monotonic clock, which does not jump when the system time is set. Two seconds and 500
// ns give 2000000500.
double nowNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// The whole event is zeroed first, so the controller value and the frame offset are 0 unless the
// caller changes them. The channel must be 0 to 15: channel 2 gives status 0xB2.
void controllerEvent(VstMidiEvent& e, int channel, int controller) {
    std::memset(&e, 0, sizeof e);
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.midiData[0] = static_cast<char>(0xB0 + channel);
    e.midiData[1] = static_cast<char>(controller);
}

// The notes-off block: All Notes Off then All Sound Off on every channel.
void fillNotesOff(VstMidiEvent* storage) {
    // Each channel takes two neighbouring places, channel 3 taking 6 and 7, so the storage must
    // have room for 32 events. The 32 in collectEvents() and buildStopBlock() is this count.
    for (int ch = 0; ch < 16; ++ch) {
        controllerEvent(storage[2 * ch], ch, 123);
        controllerEvent(storage[2 * ch + 1], ch, 120);
    }
}

// In MIDI a note-on with velocity 0 means note-off, so status 0x93 with data2 0 counts as one here
// and isNoteOn() leaves it out.
bool isNoteOff(const MIDIEvent& e) {
    const std::uint8_t kind = e.status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && e.data2 == 0);
}

bool isNoteOn(const MIDIEvent& e) { return (e.status & 0xF0) == 0x90 && e.data2 != 0; }

// The event's detune field holds -64..63 cents: a deviation beyond goes in
// at its end (a conversion would wrap it to the other sign), NaN as none.
int detuneOf(float cents) {
    // Tested first because clamp() does not remove a NaN and lround() has no defined result for
    // it. Otherwise 100 cents become 63, and -12.5 becomes -13, as lround() rounds halves away
    // from zero.
    if (std::isnan(cents))
        return 0;
    return static_cast<int>(std::lround(std::clamp(cents, -64.0f, 63.0f)));
}

} // namespace vstprocess
} // namespace

// Gives 120 BPM in 4/4 with all positions at 0, for a module without sync information. process()
// replaces the flags set here with a wider set.
void VorbelVST::fillDefaultTimeInfo() {
    std::memset(&timeInfo_, 0, sizeof timeInfo_);
    timeInfo_.sampleRate = dspInfo ? dspInfo->sampleRate : 44100.0;
    timeInfo_.nanoSeconds = vstprocess::nowNanos();
    timeInfo_.tempo = 120.0;
    timeInfo_.timeSigNumerator = 4;
    timeInfo_.timeSigDenominator = 4;
    timeInfo_.flags = kVstNanosValid | kVstTempoValid | kVstTimeSigValid;
}

// Fills the event block from the notes-off request and the MIDI inputs.
// Over kMaxEvents, the notes-off and the note-offs are kept first, the
// rest fills the room in order, and what is kept goes out in its original
// order: dropping everything would leave notes hanging. Note-offs past the
// room go first in the next block, at its start.
std::int32_t VorbelVST::collectEvents() {
    // The block holds only pointers; the events themselves lie in eventStorage_. Both must stay
    // unchanged until the plug-in has handled effProcessEvents.
    auto* block = reinterpret_cast<VstEvents*>(eventsBlock_.data());
    std::memset(block, 0, eventsBlock_.size());
    std::size_t n = 0;
    // Reads and clears the request in one step, so a request from parameterChanged() is served
    // once and one that arrives just afterwards is kept for the next block.
    if (notesOffPending_.exchange(false)) {
        vstprocess::fillNotesOff(eventStorage_.data());
        n = 32;
    }
    for (const VstMidiEvent& v : carriedNoteOffs_)
        eventStorage_[n++] = v;
    carriedNoteOffs_.clear();
    std::size_t waiting = 0;
    for (std::uint32_t i = 0; i < midiInCount; ++i)
        waiting += midiIn[i].size();
    // A block that fades out to Mute or Bypass is the plug-in's last until
    // processing resumes, so a note it started would get no note-off: one
    // with a note-on keeps room for notes off after its events.
    const std::int32_t mode = getRequestedMode();
    // Set only if a note-on is actually waiting, so that room for the final notes-off is not held
    // back for nothing.
    bool closing = false;
    if ((mode == ModeMute || mode == ModeBypass) && sendNotesOff_)
        for (std::uint32_t i = 0; i < midiInCount && !closing; ++i)
            for (const MIDIEvent& e : midiIn[i])
                closing = closing || vstprocess::isNoteOn(e);
    const std::size_t first = n;
    // What remains after the notes-off, the carried note-offs and the 32 places for a closing
    // block. The subtraction is unsigned, so kMaxEvents must be at least the sum of these.
    const std::size_t room = kMaxEvents - n - (closing ? 32 : 0);
    // A waiting note-on may still be dropped for lack of room; the closing notes-off is added only
    // if one really went into the block.
    bool noteOnSent = false;
    // Builds the plug-in's form of one event. The fourth MIDI byte carries the number of the input
    // it came from, and deltaFrames its offset within the block.
    auto make = [&](VstMidiEvent& v, const MIDIEvent& e, std::uint32_t input) {
        std::memset(&v, 0, sizeof v);
        v.type = kVstMidiType;
        v.byteSize = sizeof(VstMidiEvent);
        v.deltaFrames = e.offset;
        v.midiData[0] = static_cast<char>(e.status);
        v.midiData[1] = static_cast<char>(e.data1);
        v.midiData[2] = static_cast<char>(e.data2);
        v.midiData[3] = static_cast<char>(input);
        v.detune = static_cast<char>(vstprocess::detuneOf(e.cents));
    };
    auto append = [&](const MIDIEvent& e, std::uint32_t input) {
        make(eventStorage_[n++], e, input);
        noteOnSent = noteOnSent || vstprocess::isNoteOn(e);
    };
    if (waiting <= room) {
        for (std::uint32_t i = 0; i < midiInCount; ++i)
            for (const MIDIEvent& e : midiIn[i])
                append(e, i);
    } else {
        // First pass: how many note-offs there are; they take room first.
        std::size_t offs = 0;
        for (std::uint32_t i = 0; i < midiInCount; ++i)
            for (const MIDIEvent& e : midiIn[i])
                offs += vstprocess::isNoteOff(e) ? 1 : 0;
        // With room for 100 and 120 events waiting, 30 of them note-offs, all 30 go in along with
        // 70 others. With 110 note-offs no other event fits, 100 go in and 10 are left to be
        // carried. The second pass walks the inputs in order, so kept events are not rearranged.
        std::size_t othersLeft = room > offs ? room - offs : 0;
        std::size_t offsLeft = std::min(offs, room);
        for (std::uint32_t i = 0; i < midiInCount; ++i)
            for (const MIDIEvent& e : midiIn[i]) {
                if (vstprocess::isNoteOff(e)) {
                    if (offsLeft > 0) {
                        --offsLeft;
                        append(e, i);
                    } else if (carriedNoteOffs_.size() < kMaxCarried) {
                        // No note-on went out in this block: the next one
                        // starts with the note-offs left over.
                        carriedNoteOffs_.emplace_back();
                        make(carriedNoteOffs_.back(), e, i);
                        // The old offset belonged to the block that is ending; in the next one the
                        // note-off is due at once.
                        carriedNoteOffs_.back().deltaFrames = 0;
                    }
                } else if (othersLeft > 0) {
                    --othersLeft;
                    append(e, i);
                }
            }
        // Waiting events less those put in during this pass and those carried over. The carried
        // list was emptied above, so it counts only this block's: 120 waiting, 100 put in and none
        // carried means 20 dropped.
        if (const std::size_t dropped = waiting - (n - first) - carriedNoteOffs_.size(); dropped > 0)
            TraceLog::errorf("%s VorbelVST too many MIDI events sent to plug!! dropped %zu", typeName.c_str(),
                             dropped);
    }
    // The notes-off goes to the last frame, 511 in a block of 512, so that it does not come before
    // any note-on within the block.
    if (closing && noteOnSent) {
        vstprocess::fillNotesOff(eventStorage_.data() + n);
        for (std::size_t k = n; k < n + 32; ++k)
            eventStorage_[k].deltaFrames = static_cast<std::int32_t>(engineBlock_ > 0 ? engineBlock_ - 1 : 0);
        n += 32;
    }
    for (std::size_t k = 0; k < n; ++k)
        block->events[k] = reinterpret_cast<VstEvent*>(&eventStorage_[k]);
    block->numEvents = static_cast<std::int32_t>(n);
    return block->numEvents;
}

// Fills the plug-in's own input buffers in the precision it will be run with, so the plug-in is
// never handed the module's input buffers themselves.
void VorbelVST::copyInputs() {
    const std::size_t frames = engineBlock_;
    for (std::uint32_t k = 0; k < sampleInCount; ++k) {
        const Sample* in = sampleIn[k];
        if (processDouble_) {
            for (std::size_t s = 0; s < frames; ++s)
                inDouble_[k][s] = static_cast<double>(in[s]);
        } else {
            for (std::size_t s = 0; s < frames; ++s)
                inFloat_[k][s] = static_cast<float>(in[s]);
        }
    }
}

// Bounded by both the count and the module's outputs. Callers pass pluginOutputs_, so the latency
// output behind them is left alone.
void VorbelVST::convertOutputs(std::uint32_t count) {
    const std::size_t frames = engineBlock_;
    for (std::uint32_t k = 0; k < count && k < sampleOutCount; ++k)
        for (std::size_t s = 0; s < frames; ++s)
            sampleOut[k][s] = static_cast<Sample>(outFloat_[k][s]);
}

// Chooses one of three entry points: accumulating for a plug-in that cannot replace its output,
// double precision if processDouble_ is set, and single precision otherwise.
void VorbelVST::runPlugin() {
    const auto frames = static_cast<std::int32_t>(engineBlock_);
    // A plug-in that announced more pins than the buffers were made for
    // (its I/O change not yet applied on the GUI thread) would write past
    // them: it stays silent until the ports are rebuilt.
    if (effect_->numOutputs < 0 || effect_->numInputs < 0 ||
        static_cast<std::size_t>(effect_->numOutputs) > outFloat_.size() ||
        static_cast<std::size_t>(effect_->numInputs) > inFloat_.size()) {
        clearChannels(1, PortKind::Sample);
        return;
    }
    if (!(effect_->flags & effFlagsCanReplacing) || (!processReplacing_ && !processDouble_)) {
        if (!processAccumulating_)
            return;
        // The accumulating call adds to what the buffers hold, so they are zeroed before each
        // block; otherwise every block would be heard on top of the ones before it.
        clearChannels(1, PortKind::Sample);
        std::fill(outFloatStorage_.begin(), outFloatStorage_.end(), 0.0f);
        processAccumulating_(effect_, inFloat_.data(), outFloat_.data(), frames);
        convertOutputs(pluginOutputs_);
        return;
    }
    if (processDouble_) {
#if VORBEL_DOUBLE_SAMPLES
        // Where Sample is double the plug-in writes straight into the module's outputs, and no
        // copying is needed after the call.
        for (std::uint32_t k = 0; k < pluginOutputs_; ++k)
            outDouble_[k] = sampleOut[k];
#else
        // The storage is one run of memory cut into blocks: with 256 frames, output 2 starts at
        // 512. The samples are converted after the call.
        for (std::uint32_t k = 0; k < pluginOutputs_; ++k)
            outDouble_[k] = outDoubleStorage_.data() + k * engineBlock_;
#endif
        // The table can be longer than the outputs in use. The remaining entries all point to one
        // spare buffer, so whatever a plug-in writes there does not reach an output.
        for (std::size_t k = pluginOutputs_; k < outDouble_.size(); ++k)
            outDouble_[k] = spareDouble_.data();
        // One output: both entries name it, for plug-ins that write two.
        if (pluginOutputs_ == 1 && outDouble_.size() > 1)
            outDouble_[1] = outDouble_[0];
        processDouble_(effect_, inDouble_.data(), outDouble_.data(), frames);
#if !VORBEL_DOUBLE_SAMPLES
        for (std::uint32_t k = 0; k < pluginOutputs_; ++k)
            for (std::int32_t s = 0; s < frames; ++s)
                sampleOut[k][s] = static_cast<Sample>(outDouble_[k][s]);
#endif
        return;
    }
    // The same doubling for single precision. This table is not rebuilt for each block as the
    // double one is, so the second entry is set back to the spare buffer after the call.
    if (pluginOutputs_ == 1 && outFloat_.size() > 1)
        outFloat_[1] = outFloat_[0];
    processReplacing_(effect_, inFloat_.data(), outFloat_.data(), frames);
    if (pluginOutputs_ == 1 && outFloat_.size() > 1)
        outFloat_[1] = spareFloat_.data();
    convertOutputs(pluginOutputs_);
}

// Writes the latency as a constant signal to the extra output, if addLatencyOutputLocked() made
// one; without it the counts are equal and nothing is done.
void VorbelVST::writeLatencyOutput() {
    if (sampleOutCount <= pluginOutputs_)
        return;
    Sample* out = sampleOut[pluginOutputs_];
    const auto value = static_cast<Sample>(latency_.load(std::memory_order_relaxed));
    // The output carries one value throughout, so its first sample shows whether the block has to
    // be written again, for instance after a changed latency or after clearChannels().
    if (out[0] == value)
        return;
    for (std::uint32_t s = 0; s < engineBlock_; ++s)
        out[s] = value;
}

// Hands the events the plug-in sent to the module's MIDI outputs. It only tries the lock, because
// the render thread must not wait for another thread that holds it.
void VorbelVST::moveOutgoingMIDI() {
    std::unique_lock<std::mutex> lock(midiMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;  // the plug-in's events wait one more block
    // Events of a plug-in that is not marked as sending MIDI are thrown away, so the list cannot
    // grow.
    if (!sendVstMidiEvent_) {
        if (!pluginMIDI_.empty())
            pluginMIDI_.clear();
        return;
    }
    for (const MIDIEvent& e : pluginMIDI_) {
        // Without port support everything goes to output 0. With it, an event for port 2 goes to
        // midiOut[2], and its own port number is then reset to 0, as the output already tells it.
        std::uint32_t port = 0;
        if (sendVstMidiEventWithPorts_) {
            port = e.port;
            if (port >= midiOutCount)
                continue;  // undeclared port
        }
        if (port < midiOutCount) {
            MIDIEvent out = e;
            out.port = 0;
            midiOut[port].push_back(out);
        }
    }
    pluginMIDI_.clear();
}

// Waits for the lock, unlike moveOutgoingMIDI(), so it is not meant for the render thread.
std::size_t VorbelVST::pendingOutgoingMIDI() {
    std::lock_guard<std::mutex> lock(midiMutex_);
    return pluginMIDI_.size();
}

// Copies the sync record into the structure the plug-in reads. The SMPTE and clock fields are
// written, but their valid flags stay off, so a plug-in that checks the flags will not use them.
void VorbelVST::fillTimeInfoFromSync(const SyncInfo& sync) {
    timeInfo_.samplePos = sync.samplePos;
    timeInfo_.sampleRate = sync.sampleRate;
    timeInfo_.nanoSeconds = sync.hostTimeNs;
    timeInfo_.ppqPos = sync.ppqPos;
    timeInfo_.tempo = sync.tempo;
    timeInfo_.barStartPos = sync.barStartPos;
    timeInfo_.cycleStartPos = sync.cycleStartPos;
    timeInfo_.cycleEndPos = sync.cycleEndPos;
    timeInfo_.timeSigNumerator = sync.numerator;
    timeInfo_.timeSigDenominator = sync.denominator;
    timeInfo_.smpteOffset = 0;
    timeInfo_.smpteFrameRate = 0;
    timeInfo_.samplesToNextClock = sync.reserved;
    std::int32_t flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid |
                         kVstTimeSigValid;
    if (sync.playing)
        flags |= kVstTransportPlaying;
    if (sync.looping)
        flags |= kVstTransportCycleActive;
    // A tempo that differs from the previous block's also counts as a transport change.
    // previousTempo_ is updated below, so a step from 120 to 121 raises the flag for one block
    // only.
    if (sync.transportChanged || sync.tempo != previousTempo_)
        flags |= kVstTransportChanged;
    timeInfo_.flags = flags;
    previousTempo_ = sync.tempo;
    tempo_.store(static_cast<float>(sync.tempo));
}

// The plug-in's own tempo and transport as the record of the module's sync
// source: positions and flags as the plug-in marked them valid, the bar
// start worked out when the plug-in gave none that fits.
void VorbelVST::fillTimeInfo() {
    const VstTimeInfo* t = pluginTime_.load();
    if (!isLoaded() || !sendVstTimeInfo_ || !t)
        return;
    SyncInfo& info = getSourceSyncInfo();
    // The record is reset in place to drop everything from the block before; the source's id has
    // to outlive that, so it is saved and put back.
    const std::int32_t sourceId = info.sourceId;
    info = SyncInfo{};
    info.sourceId = sourceId;
    info.samplesToBarStart = SyncInfo::kNoBarStartYet;
    info.barLength = 4;
    info.previousPpqPos = -1;
    info.samplePos = t->samplePos;
    info.sampleRate = t->sampleRate;
    if (t->flags & kVstNanosValid)
        info.hostTimeNs = t->nanoSeconds;
    if (t->flags & kVstPpqPosValid)
        info.ppqPos = t->ppqPos;
    if (t->flags & kVstTempoValid)
        info.tempo = t->tempo;
    if (t->flags & kVstCyclePosValid) {
        info.cycleStartPos = t->cycleStartPos;
        info.cycleEndPos = t->cycleEndPos;
    }
    // A denominator of 0 or less is refused along with its numerator, because the bar length below
    // divides by it; the record's default signature then stands.
    if ((t->flags & kVstTimeSigValid) && t->timeSigDenominator > 0) {
        info.numerator = t->timeSigNumerator;
        info.denominator = t->timeSigDenominator;
    }
    if (t->flags & kVstClockValid)
        info.reserved = t->samplesToNextClock;
    // The bar length in quarter notes, the unit of ppqPos: 4/4 gives 4 and 6/8 gives 3.
    const double bar = info.numerator * 4.0 / info.denominator;
    // The plug-in's bar start is used only while the position lies within the first bar's length.
    // Otherwise it is the last whole multiple of the bar: position 13.5 in 4/4 is 3.375 bars, so
    // the bar starts at 12.
    if ((t->flags & kVstBarsValid) && info.ppqPos >= 0 && info.ppqPos <= bar)
        info.barStartPos = t->barStartPos;
    else if (bar > 0)
        info.barStartPos = static_cast<double>(static_cast<std::int64_t>(info.ppqPos / bar)) * bar;
    info.playing = (t->flags & kVstTransportPlaying) != 0;
    info.looping = (t->flags & kVstTransportCycleActive) != 0;
    info.transportChanged = (t->flags & kVstTransportChanged) != 0;
    prepareSyncInfo(info, static_cast<std::int32_t>(engineBlock_), typeName, info.sampleRate);
}

void VorbelVST::connectListeners() {
    fillTimeInfo();
    SyncSource::connectListeners();
}

// Runs the module from the clock when no other module can pull it through an output: it has no
// outputs at all, or it supplies time and none of its outputs is connected. This happens on the
// call after the block and only in Process mode.
void VorbelVST::clockTick(std::uint64_t sampleTime, bool preBlock) {
    if (preBlock || !isLoaded() || getRequestedMode() != ModeProcess)
        return;
    if (getChannels(DirectionOutput).empty() || (sendVstTimeInfo_ && !hasConnectedOutputs_))
        processFromClock(sampleTime);
}

// Does a whole block by itself: gathers the inputs, sorts the MIDI, processes, and empties the
// inputs again. A time already processed or a busy module is skipped, so one block is not run
// twice.
void VorbelVST::processFromClock(std::uint64_t sampleTime) {
    if (!isLoaded() || sampleTime == lastProcessedTime || busy != 0)
        return;
    // Gathering pulls the sources, so the module must not be marked busy
    // before it; it marks the time as processed.
    gatherInputs(sampleTime, true);
    busy = 1;
    currentTime = sampleTime;
    // moveOutgoingMIDI() appends to these lists, so the last block's events must go first.
    for (std::uint32_t k = 0; k < midiOutCount; ++k)
        midiOut[k].clear();
    // A stable sort keeps events with the same offset in their order of arrival; a note-off
    // followed by a note-on of the same key must not change places.
    for (std::uint32_t k = 0; k < midiInCount; ++k)
        std::stable_sort(midiIn[k].begin(), midiIn[k].end(),
                         [](const MIDIEvent& a, const MIDIEvent& b) { return a.offset < b.offset; });
    process();
    // Nothing of this block may remain in the inputs when the next one is gathered.
    for (std::uint32_t k = 0; k < sampleInCount; ++k)
        if (sampleInBuffers && sampleInBuffers[k])
            std::fill(sampleInBuffers[k], sampleInBuffers[k] + engineBlock_, Sample(0));
    for (std::uint32_t k = 0; k < midiInCount; ++k)
        midiIn[k].clear();
    lastProcessedTime = sampleTime;
    busy = 0;
}

// The order within a block is fixed: time information first, as the plug-in may ask for it during
// its calls, then the events, then the audio they belong to. Latency and outgoing MIDI follow even
// after an exception.
void VorbelVST::process() {
    if (!isLoaded() || closed_)
        return;
    if (const SyncInfo* sync = getSyncSource() ? getSyncInfo() : nullptr) {
        fillTimeInfoFromSync(*sync);
    } else {
        fillDefaultTimeInfo();
        timeInfo_.flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
        tempo_.store(120.0f);
    }
    try {
        const std::int32_t numEvents = collectEvents();
        // Only synths and plug-ins that receive MIDI get the block, and an empty one only if
        // alwaysSendEvents_ is set. collectEvents() has run in any case, so a pending notes-off
        // request is used up either way.
        if ((receiveVstMidiEvent_ || (effect_->flags & effFlagsIsSynth)) && (numEvents >= 1 || alwaysSendEvents_))
            dispatcher_(effect_, effProcessEvents, 0, 0, eventsBlock_.data(), 0.0f);
        copyInputs();
        runPlugin();
    } catch (const std::exception& e) {
        // The log line is written only once for the module, while silence and bypass follow every
        // exception.
        if (!exceptionReported_) {
            exceptionReported_ = true;
            TraceLog::infof("VST: %s caused a %s and will be set to bypass!!", typeName.c_str(), e.what());
        }
        // The plug-in may have filled part of its outputs before it threw, so the block is cleared
        // and not left half written.
        clearChannels(1, PortKind::Sample);
        setProcessingMode(ModeBypass, false);
        postInstanceEvent(RedrawRequest);
    } catch (...) {
        if (!exceptionReported_) {
            exceptionReported_ = true;
            TraceLog::infof("VST: %s caused an unknown exception and will be set to bypass!!", typeName.c_str());
        }
        clearChannels(1, PortKind::Sample);
        setProcessingMode(ModeBypass, false);
        postInstanceEvent(RedrawRequest);
    }
    writeLatencyOutput();
    moveOutgoingMIDI();
}

// Prepares the notes-off block for stop() in memory of its own, apart from the buffers
// collectEvents() uses. The memory is allocated on the first call only, and the pointers are set
// after that, since they point into stopStorage_.
void VorbelVST::buildStopBlock() {
    if (stopBlock_.empty()) {
        stopBlock_.assign(vstEventsBytes(32), 0);
        stopStorage_.assign(32, VstMidiEvent{});
    }
    std::fill(stopBlock_.begin(), stopBlock_.end(), 0);
    vstprocess::fillNotesOff(stopStorage_.data());
    auto* block = reinterpret_cast<VstEvents*>(stopBlock_.data());
    for (int k = 0; k < 32; ++k)
        block->events[k] = reinterpret_cast<VstEvent*>(&stopStorage_[k]);
    block->numEvents = 32;
}

// The stop block is built even if no plug-in is loaded. After resuming the plug-in, latency and
// tail are read again, because a plug-in may change them when it is switched on.
void VorbelVST::start() {
    buildStopBlock();
    if (!isLoaded())
        return;
    TraceLog::info(typeName + " resume in");
    dispatch(effMainsChanged, 0, 1);
    resumed_ = true;
    TraceLog::info(typeName + " resume out");
    const float latency = static_cast<float>(effect_->initialDelay);
    if (latency_.load() != latency) {
        TraceLog::info(typeName + " restarted with latency: " + std::to_string(effect_->initialDelay));
        latency_.store(latency);
    }
    const std::intptr_t tail = dispatch(effGetTailSize);
    const std::intptr_t oldTail = tailSize_.load();
    // In VST2 a tail of 1 means that there is none, so it does not replace a known length. A
    // stored 0 is left as it is too.
    if (oldTail != 0 && tail != 1 && tail != oldTail) {
        TraceLog::info(typeName + " restarted with tailSize: " + std::to_string(tail));
        tailSize_.store(tail);
    }
}

void VorbelVST::stop() {
    Vorbel::stop();
    if (!isLoaded())
        return;
    // Sent while the plug-in is still switched on, so that held notes end before it is suspended
    // and do not sound on when it resumes.
    if ((receiveVstMidiEvent_ || (effect_->flags & effFlagsIsSynth)) && !stopBlock_.empty())
        dispatch(effProcessEvents, 0, 0, stopBlock_.data());
    TraceLog::info(typeName + " suspend in");
    dispatch(effMainsChanged, 0, 0);
    resumed_ = false;
    TraceLog::info(typeName + " suspend out");
}

// Tells the plug-in which of its pins are in use. Only sample ports count, and the pin number is
// the position among those ports, not the channel number.
void VorbelVST::connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) {
    Vorbel::connectionStateChanged(direction, channelId, disconnected);
    const std::vector<ChannelInfo>& ports = getChannels(direction);
    if (channelId >= ports.size() || ports[channelId].kind != PortKind::Sample)
        return;
    const std::uint32_t index = ports[channelId].indexInKind;
    if (direction == DirectionOutput) {
        if (disconnected == 0) {
            hasConnectedOutputs_ = true;
            // The latency output lies past pluginOutputs_ and is no pin of the plug-in, so the
            // plug-in is not told about it, though it still counts as a connected output.
            if (effect_ && index < pluginOutputs_)
                dispatch(effConnectOutput, static_cast<std::int32_t>(index), 1);
        } else {
            if (effect_ && index < pluginOutputs_)
                dispatch(effConnectOutput, static_cast<std::int32_t>(index), 0);
            // One cable less does not mean that none is left, so the flag is worked out again from
            // the connection counts of all outputs. clockTick() uses it to decide whether to run
            // the module.
            hasConnectedOutputs_ = false;
            for (const ChannelInfo& c : ports)
                hasConnectedOutputs_ = hasConnectedOutputs_ || c.connectionCount > 0;
        }
    } else if (effect_) {
        dispatch(effConnectInput, static_cast<std::int32_t>(index), disconnected == 0 ? 1 : 0);
    }
}

} // namespace kestro
