// One block of a hosted unit on the render thread: the offline switch, the
// block's MIDI (or, for the speech unit, the notes it sings), one render per
// output bus and the 32-bit output into the ports, then the latency output.
// The unit's callbacks run inside the render: they read the module's input
// ports and sync record and fill its MIDI outputs, bounded by what the
// module made room for. While the GUI thread reconfigures the unit, while
// it is not initialised and after a failed render, the block is silent.

#include "hosting/au/VorbelAU.h"

#include "engine/device/DeviceManager.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "engine/poly/VoiceAllocator.h"
#include "engine/sync/SyncInfo.h"
#include "engine/workers/DSPWorkerThreadPool.h"
#include "engine/workers/WorkerThread.h"
#include "hosting/au/AUEditorWindow.h"
#include "platform/au/AUConstants.h"
#include "platform/au/MIDIPackets.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestro {

using namespace au;

namespace {
namespace auprocess {

// Length in bytes of a MIDI message including its status byte: 0x90 gives 3, 0xC5 gives 2, 0xF8
// gives 1. A system exclusive start, 0xF0, also gives 1, since its real length is open;
// midiOutputCallback handles that case itself. The caller must pass a byte with its high bit set.
std::uint32_t messageLength(std::uint8_t status) {
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        return 3;
    if (status < 0xE0)
        return 2;
    if (status == 0xF1 || status == 0xF3)
        return 2;
    if (status == 0xF2)
        return 3;
    return 1;
}

// A note-off (also as a note-on of velocity 0) or a damper pedal release.
bool endsNotes(const MIDIEvent& e) {
    // Dropping the low four bits removes the channel, so 0x93 and 0x90 are judged alike.
    const std::uint8_t kind = e.status & 0xF0;
    // For the damper pedal, controller 64, the values 0 to 63 mean up: a value of 63 ends notes,
    // 64 does not.
    return kind == 0x80 || (kind == 0x90 && (e.data2 & 0x7F) == 0) ||
           (kind == 0xB0 && (e.data1 & 0x7F) == 64 && (e.data2 & 0x7F) < 64);
}

} // namespace auprocess
} // namespace

// Runs under the render mutex, so the reset cannot fall into a running block. Forgetting the
// logged null buffers lets each of them be reported once more after every start.
void VorbelAU::start() {
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (au_)
        AudioUnitReset(au_, kAudioUnitScope_Global, 0);
    nullBuffersLogged_.clear();
}

// Sends nothing to the unit itself: the request flag stays set until the next sendMidi, which puts
// the notes off ahead of whatever else that block holds.
void VorbelAU::stop() {
    clearChannels(1, PortKind::Sample);
    clearChannels(1, PortKind::MIDI);
    notesOffRequested_ = true;
}

void VorbelAU::silenceOutputs() {
    const std::size_t frames = dspInfo ? static_cast<std::size_t>(dspInfo->bufferSize) : 0;
    // Covers every sample output, the latency output included, over the engine's whole buffer and
    // not just the part the unit would have rendered.
    for (std::uint32_t k = 0; k < sampleOutCount; ++k)
        if (sampleOut && sampleOut[k])
            std::fill(sampleOut[k], sampleOut[k] + frames, Sample(0));
}

void VorbelAU::process() {
    // The render thread only tries the lock. A reconfiguration can hold it for as long as the unit
    // takes to initialise, and waiting for that would stall the audio; a silent block is the
    // cheaper result.
    std::unique_lock<std::mutex> lock(renderMutex_, std::try_to_lock);
    if (!lock.owns_lock() || !unitReady_.load() || !dspInfo) {
        silenceOutputs();
        // The block's events are not delivered, so those that end notes must be saved here, before
        // the next block replaces them.
        holdBackNoteEnds();
        return;
    }
    const bool offline = dspInfo->offline.load() != 0;
    // The property is sent only when the state differs from the last one sent, not in every block.
    // setOffline and dspInfoChanged record into the same offlineSent_, so whichever comes first
    // spares the others the call.
    if (offline != offlineSent_) {
        UInt32 flag = offline ? 1 : 0;
        if (AudioUnitSetProperty(au_, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &flag,
                                 sizeof flag) == kAudioUnitErr_Initialized)
            TraceLog::error("kAudioUnitProperty_OfflineRender failed for: " + displayName_);
        offlineSent_ = offline;
    }
    // The smaller of the engine's block and the size the unit was set up for, never negative. A
    // bufferSize of 512 with a blockSize_ of 256 renders 256 frames, and a bufferSize of -1
    // renders none.
    const std::uint32_t frames = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(dspInfo->bufferSize, 0)),
                                                         blockSize_);
    // MIDI goes in before the render, because the events apply to the slice rendered next and
    // their offsets count from its start.
    if (midiInCount > 0) {
        if (auSubType_ == fourCC("ttsp"))
            readSpeechMidi();
        else
            sendMidi(frames);
    }
    renderBuses(frames);
    // Advances once per block and only after all buses are rendered, since every bus of one block
    // must be asked for the same time. Silent blocks do not move it, so the unit sees a timeline
    // without gaps.
    timeStamp_.mSampleTime += frames;
    writeLatencyOutput(frames);
}

// Controller 123 is all notes off and 120 all sound off. The second also ends notes that a held
// pedal or a long release would keep sounding. Both go to all 16 channels, status 0xB0 to 0xBF.
void VorbelAU::sendNotesOff(std::uint32_t offset) {
    for (UInt32 ch = 0; ch < 16; ++ch) {
        MusicDeviceMIDIEvent(au_, 0xB0 | ch, 123, 0, offset);
        MusicDeviceMIDIEvent(au_, 0xB0 | ch, 120, 0, offset);
    }
}

// A block the unit does not take loses its events, but a note-off or a
// pedal release lost would leave the unit holding notes sent before: they
// wait for the next block; past their room, all notes go off there.
void VorbelAU::holdBackNoteEnds() {
    // The speech unit is sent no MIDI events, so there are no held notes to protect there.
    if (midiInCount == 0 || auSubType_ == fourCC("ttsp"))
        return;
    // This also runs when the render mutex was not obtained, so that mutex does not guard
    // heldBack_ and its count: they belong to the render thread alone.
    for (const MIDIEvent& e : midiIn[0]) {
        if (!auprocess::endsNotes(e))
            continue;
        // With the store full, single note ends can no longer be kept. The request for all notes
        // off replaces those that do not fit, so the rest of the block need not be looked at.
        if (heldBackCount_ == heldBack_.size()) {
            notesOffRequested_ = true;
            return;
        }
        heldBack_[heldBackCount_++] = e;
    }
}

void VorbelAU::sendMidi(std::uint32_t frames) {
    // Reading and clearing in one step means a request made by another thread meanwhile is either
    // served now or still set for the next block, never lost.
    if (notesOffRequested_.exchange(false))
        sendNotesOff(0);
    // Held-back note ends go out at offset 0, ahead of this block's events. Sent later, an old
    // note-off could cut a new note of the same pitch.
    for (std::size_t k = 0; k < heldBackCount_; ++k)
        MusicDeviceMIDIEvent(au_, heldBack_[k].status, heldBack_[k].data1, heldBack_[k].data2, 0);
    heldBackCount_ = 0;
    bool noteOnSent = false;
    for (const MIDIEvent& e : midiIn[0]) {
        MusicDeviceMIDIEvent(au_, e.status, e.data1, e.data2, static_cast<UInt32>(std::max(e.offset, 0)));
        // A note-on of velocity 0 is a note-off and does not count as a started note.
        noteOnSent = noteOnSent || ((e.status & 0xF0) == 0x90 && (e.data2 & 0x7F) != 0);
    }
    // A block that fades out to Mute or Bypass is the unit's last until
    // processing resumes, so a note it started would get no note-off:
    // notes off again after the block's events.
    const std::int32_t mode = getRequestedMode();
    // The notes off land on the block's last frame, after every event at a lower offset: 511 for a
    // block of 512. The test for 0 frames keeps the unsigned subtraction from wrapping.
    if (noteOnSent && (mode == ModeMute || mode == ModeBypass) && sendNotesOff_.load())
        sendNotesOff(frames > 0 ? frames - 1 : 0);
}

// Turns MIDI into pending flags and a pitch instead of sending it to the unit. The flags outlive
// the block, and the work itself is posted to a worker thread.
void VorbelAU::readSpeechMidi() {
    bool noteSeen = false;
    for (const MIDIEvent& e : midiIn[0]) {
        const std::uint8_t kind = e.status & 0xF0;
        if (kind == 0x90 && (e.data2 & 0x7F) != 0) {
            // The last note-on of a block wins the frequency. A pending note-off is left standing,
            // so an off followed by an on leaves both flags set.
            noteOnPending_ = true;
            noteFrequency_ = static_cast<double>(noteFrequency(e.data1 & 0x7F));
            noteSeen = true;
        } else if (kind == 0x80 || kind == 0x90) {
            noteOffPending_ = true;
            // A note that starts and ends within one block is withdrawn here, leaving only the
            // note-off pending.
            noteOnPending_ = false;
            noteSeen = true;
        } else if (kind == 0xE0) {
            // The two 7-bit halves form a value from 0 to 16383 with its centre at 8192. Data
            // bytes 0 and 64 give 64 * 128 + 0 - 8192 = 0, so no bend.
            const float bend = static_cast<float>(((e.data2 & 0x7F) * 128 + (e.data1 & 0x7F)) - 8192) / 8192.0f;
            // The range is one octave each way: a bend of -1 gives the factor 0.5, 0 gives 1, and
            // the top value comes just short of 2.
            pitchBendFactor_ = static_cast<double>(std::pow(2.0f, bend));
        }
    }
    // Posted once, after the whole block is read, so the worker is not started for each event. A
    // pitch bend alone posts nothing; it only updates the factor.
    if (noteSeen)
        if (WorkerThread* worker = DSPWorkerThreadPool::instance().worker())
            worker->postWorkUnit(this);
}

void VorbelAU::renderBuses(std::uint32_t frames) {
    AudioUnitRenderActionFlags flags = 0;
    // A MIDI processor has no audio to deliver, but it still has to be rendered for its MIDI
    // output callback to run. The dummy list merely gives that render somewhere to write.
    if (auType_ == fourCC("aumi")) {
        if (!dummyBufferList_.empty())
            AudioUnitRender(au_, &flags, &timeStamp_, 0, frames,
                            reinterpret_cast<AudioBufferList*>(dummyBufferList_.data()));
        return;
    }
    const std::size_t bytes = frames * sizeof(Sample);
    for (std::uint32_t b = 0; b < outputBusCount_ && b < outputBufferLists_.size(); ++b) {
        const auto found = outputBusChannels_.find(b);
        const BusChannels bus = found == outputBusChannels_.end() ? BusChannels{} : found->second;
        auto* list = reinterpret_cast<AudioBufferList*>(outputBufferLists_[b].data());
#if !VORBEL_DOUBLE_SAMPLES
        // The ports' blocks are the unit's buffers.
        for (std::uint32_t j = 0; j < list->mNumberBuffers; ++j)
            list->mBuffers[j].mData = bus.first + j < unitOutputs_ ? sampleOut[bus.first + j] : nullptr;
#endif
        // Set anew for each block and bus because the frame count can change: 256 frames of 32-bit
        // samples take 1024 bytes.
        for (std::uint32_t j = 0; j < list->mNumberBuffers; ++j)
            list->mBuffers[j].mDataByteSize = frames * 4;
        const OSStatus r = AudioUnitRender(au_, &flags, &timeStamp_, b, frames, list);
        // Bounded three ways: by the channels mapped to this bus, by the buffers in the list and
        // by the ports that belong to the unit. The last keeps the loop off ports beyond the
        // unit's own, such as one used for the latency.
        for (std::uint32_t j = 0; j < bus.count && j < list->mNumberBuffers; ++j) {
            const std::uint32_t port = bus.first + j;
            if (port >= unitOutputs_)
                break;
            // The pointer is read again after the render because a unit may put its own buffer in
            // the list instead of filling the one offered.
            const auto* data = static_cast<const float*>(list->mBuffers[j].mData);
            if (!data || r != noErr) {
                // A failed render leaves nothing worth repeating.
                if (!data && nullBuffersLogged_.size() < 256 && nullBuffersLogged_.insert({b, j}).second)
                    TraceLog::error(displayName_ + " Buffer " + std::to_string(b) + "." + std::to_string(j) +
                                    " is 0");
                // On an error the port is cleared even if the unit wrote part of it, so no
                // half-rendered block is heard. The other buses are still rendered.
                std::memset(sampleOut[port], 0, bytes);
                continue;
            }
#if VORBEL_DOUBLE_SAMPLES
            Sample* out = sampleOut[port];
            for (std::uint32_t i = 0; i < frames; ++i)
                out[i] = static_cast<Sample>(data[i]);
#else
            // Usually the unit has written straight into the port and nothing is left to do. A
            // copy is needed only when it answered with a buffer of its own.
            if (data != sampleOut[port])
                std::memcpy(sampleOut[port], data, frames * sizeof(float));
#endif
        }
    }
}

void VorbelAU::writeLatencyOutput(std::uint32_t frames) {
    // An index at or past the port count means there is no latency output. The check for 0 frames
    // protects the access to the last frame below.
    if (latencyOutputIndex_ >= sampleOutCount || frames == 0)
        return;
    Sample* out = sampleOut[latencyOutputIndex_];
    const Sample value = static_cast<Sample>(latencySamples_.load());
    // Every write fills from the block's start: a short block left the rest
    // of the buffer as it was, which its last frame shows.
    if (out[0] != value || out[frames - 1] != value)
        std::fill(out, out + frames, value);
}

// --- DSP changes -----------------------------------------------------------------------------

void VorbelAU::dspInfoChanged() {
    // After a failed initialisation nothing is tried until init runs again.
    if (!au_ || !active || !dspInfo || !initialised_)
        return;
    // Waits for a block in progress to finish. From here to the end of the function process()
    // fails to get the lock and plays silence.
    std::lock_guard<std::mutex> lock(renderMutex_);
    // Stays false on the failure path below, so blocks remain silent after the lock is released as
    // well.
    unitReady_ = false;
    // Stream formats and the maximum slice size can be changed only while the unit is
    // uninitialised, so this comes before both.
    AudioUnitUninitialize(au_);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        const bool in = scope == kAudioUnitScope_Input;
        const std::uint32_t buses = in ? inputBusCount_ : outputBusCount_;
        for (std::uint32_t j = 0; j < buses; ++j) {
            AudioStreamBasicDescription f{};
            UInt32 size = sizeof f;
            // The current format is read first and only its sample rate replaced, which keeps the
            // bus's channel count and sample layout.
            if (const OSStatus r = AudioUnitGetProperty(au_, kAudioUnitProperty_StreamFormat, scope, j, &f, &size);
                r != noErr) {
                TraceLog::error(std::string(in ? "dspInfoChanged-in bus fail case failed! for "
                                               : "dspInfoChanged-out bus fail case failed! for ") +
                                std::to_string(j) + " : " + std::to_string(r));
                continue;
            }
            f.mSampleRate = dspInfo->sampleRate;
            if (const OSStatus r = AudioUnitSetProperty(au_, kAudioUnitProperty_StreamFormat, scope, j, &f, sizeof f);
                r != noErr)
                TraceLog::error(displayName_ + "dspInfoChanged Bus:" + std::to_string(j) +
                                (in ? " fallback case Error setting input stream format: "
                                    : " fallback case Error setting output stream format: ") +
                                std::to_string(r));
        }
    }
    // At least 1, since a slice of 0 frames would be no usable setting.
    UInt32 frames = static_cast<UInt32>(std::max(dspInfo->blockSize, 1));
    AudioUnitSetProperty(au_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                         sizeof frames);
    // The buffers follow the new block size first, whatever the unit says:
    // the render thread must never read past old buffers.
    buildBuffers();
    if (AudioUnitInitialize(au_) != noErr) {
        TraceLog::error(displayName_ + " AudioUnitInitialize failed on dspInfoChanged");
        initialised_ = false;
        return;
    }
    // Only the switch to offline is sent here. If the unit was last told offline and the engine no
    // longer is, offlineSent_ still differs and process() sends the change.
    if (dspInfo->offline.load() != 0) {
        UInt32 on = 1;
        if (AudioUnitSetProperty(au_, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &on, sizeof on) ==
            kAudioUnitErr_Initialized)
            TraceLog::error("kAudioUnitProperty_OfflineRender failed for: " + displayName_);
        offlineSent_ = true;
    }
    // Read only now, because latency and tail can depend on the sample rate and block size just
    // set. The unit is released to the render thread after that.
    readLatencyAndTail();
    unitReady_ = true;
}

void VorbelAU::setOffline() {
    if (!au_ || !dspInfo)
        return;
    const bool offline = dspInfo->offline.load() != 0;
    if (offline == offlineSent_)
        return;
    // Keeps the property change from running alongside a render. The GUI side may wait here; the
    // render thread does not.
    std::lock_guard<std::mutex> lock(renderMutex_);
    UInt32 flag = offline ? 1 : 0;
    if (AudioUnitSetProperty(au_, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &flag, sizeof flag) ==
        kAudioUnitErr_Initialized)
        TraceLog::error("kAudioUnitProperty_OfflineRender failed for: " + displayName_);
    offlineSent_ = offline;
}

void VorbelAU::updateChannelNames() {
    // The base class names the channels first; the names below then replace some of them, so the
    // order matters.
    Vorbel::updateChannelNames();
    std::size_t midi = 0;
    for (ChannelInfo& c : getChannels(DirectionOutput)) {
        if (c.kind == PortKind::Sample && c.indexInKind == latencyOutputIndex_ && latencyOutputIndex_ < sampleOutCount)
            c.name = "Latency in samples";
        // Names are handed out in the order of the MIDI outputs. Outputs beyond the end of the
        // list keep the name the base class gave them.
        if (c.kind == PortKind::MIDI && midi < midiOutputNames_.size())
            c.name = midiOutputNames_[midi++];
    }
}

// --- the unit's callbacks ----------------------------------------------------------------------

OSStatus VorbelAU::midiOutputCallback(void* userData, const AudioTimeStamp*, UInt32 midiOutNum,
                                      const MIDIPacketList* packets) {
    auto* self = static_cast<VorbelAU*>(userData);
    if (!self || midiOutNum >= self->midiOutCount || !self->midiOut)
        return kAudio_ParamError;
    if (!packets)
        return noErr;
    std::vector<MIDIEvent>& out = self->midiOut[midiOutNum];
    // The last valid frame of a block, 511 for a size of 512, and 0 rather than -1 for an empty
    // one.
    const std::int32_t last = std::max<std::int32_t>(static_cast<std::int32_t>(self->blockSize_) - 1, 0);
    const double rate = self->dspInfo && self->dspInfo->sampleRate > 0 ? self->dspInfo->sampleRate : 44100.0;
    const std::uint64_t blockStart =
        self->instance_ ? DeviceManager::instance().getHostTimeNanos(self->instance_) : 0;
    // Packets are a list the unit made; more than the list can hold is not read.
    const MIDIPacket* packet = packets->packet;
    for (UInt32 n = 0; n < packets->numPackets && n < 1024; ++n, packet = MIDIPackets::next(packet)) {
        const UInt16 length = std::min<UInt16>(MIDIPackets::length(packet), 256);
        const UInt8* bytes = MIDIPackets::data(packet);
        // The packet's time stamp is taken as a frame offset within the block. With 512 frames,
        // 600 becomes 511, so the event stays inside the block.
        const auto offset =
            static_cast<std::int32_t>(std::clamp<MIDITimeStamp>(MIDIPackets::timeStamp(packet), 0, last));
        std::uint32_t i = 0;
        while (i < length) {
            const std::uint8_t status = bytes[i];
            if (!(status & 0x80)) {
                ++i;  // a data byte where a status belongs
                continue;
            }
            // A data byte past the message, or one with its high bit set, reads as 0.
            auto dataAt = [&](std::uint32_t k) -> std::uint8_t {
                return k < length && !(bytes[k] & 0x80) ? bytes[k] : 0;
            };
            const std::uint32_t size = auprocess::messageLength(status);
            // Adding only within the reserved capacity keeps push_back from allocating on the
            // render thread. Once full, further events are dropped, though the bytes are still
            // parsed to the end.
            if (out.size() < out.capacity()) {
                MIDIEvent e{};
                e.status = status;
                e.data1 = size > 1 ? dataAt(i + 1) : 0;
                e.data2 = size > 2 ? dataAt(i + 2) : 0;
                e.offset = offset;
                // Converts the frame offset to nanoseconds on top of the block's host time: offset
                // 441 at 44100 Hz adds 10,000,000 ns.
                e.timeStamp = blockStart + static_cast<std::uint64_t>(static_cast<double>(offset) * 1e9 / rate);
                out.push_back(e);
            }
            // The next status byte starts the next message, also inside a
            // message cut short; a system exclusive's data yields nothing.
            const std::uint32_t end = status == 0xF0 ? length : i + size;
            ++i;
            while (i < end && i < length && !(bytes[i] & 0x80))
                ++i;
        }
    }
    return noErr;
}

OSStatus VorbelAU::inputRenderCallback(void* userData, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*,
                                       UInt32 bus, UInt32 frames, AudioBufferList* data) {
    auto* self = static_cast<VorbelAU*>(userData);
    if (!self || !data)
        return kAudio_ParamError;
    const auto found = self->inputBusChannels_.find(bus);
    // A bus number the unit makes up is not an error; it falls back to a default channel range.
    const BusChannels channels = found == self->inputBusChannels_.end() ? BusChannels{} : found->second;
    // The unit's counts are bounded by what the module holds.
    const UInt32 n = std::min<UInt32>(frames, self->blockSize_);
    const UInt32 buffers = std::min<UInt32>(data->mNumberBuffers, channels.count);
    for (UInt32 i = 0; i < buffers && n > 0; ++i) {
        const std::uint32_t port = channels.first + i;
        if (port >= self->sampleInCount)
            break;
        // One block of floats per port, laid end to end: with a blockSize_ of 512, port 2 starts
        // at element 1024.
        float* own = self->inputFloatBuffers_.data() + static_cast<std::size_t>(port) * self->blockSize_;
        const Sample* in = self->sampleIn ? self->sampleIn[port] : nullptr;
        // The samples are always converted into the module's own buffer first, and a port without
        // a source is filled with zeros. The unit therefore never receives a pointer to the
        // engine's input.
        for (UInt32 k = 0; k < n; ++k)
            own[k] = in ? static_cast<float>(in[k]) : 0.0f;
        // If the unit brought no buffer, or one too small for the frames, it is given the module's
        // own. For 256 frames, anything under 1024 bytes counts as too small.
        if (!data->mBuffers[i].mData || data->mBuffers[i].mDataByteSize < n * 4) {
            data->mBuffers[i].mData = own;
            data->mBuffers[i].mDataByteSize = n * 4;
        } else if (data->mBuffers[i].mData != own) {
            std::memcpy(data->mBuffers[i].mData, own, n * 4);
        }
    }
    // With no audio input connected the zeros are also marked as silence, which lets the unit skip
    // work on them.
    if (flags && self->connectedAudioInputs_ == 0)
        *flags = kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

// A unit shows that it follows the host's time by calling one of the transport callbacks. The
// first such call adds the sync capability and notifies the windows; syncable_ makes every later
// call return at once.
void VorbelAU::announceSyncable() {
    if (syncable_)
        return;
    syncable_ = true;
    capabilities |= CapSyncFollower;
    queueOnWindows(ParamSyncSource);
    postInstanceEvent(RedrawRequest);
    InstanceEvent event{};
    event.setUID(getUID());
    event.setTexts("VOR_syncable_state_change", "");
    postInstanceEvent(ModuleCommand, &event);
}

OSStatus VorbelAU::getBeatAndTempo(void* userData, Float64* beat, Float64* tempo) {
    auto* self = static_cast<VorbelAU*>(userData);
    if (!self)
        return kAudio_ParamError;
    self->announceSyncable();
    // Without a sync source the unit still gets an answer: beat 0 at 120 BPM. Each result pointer
    // may be null when the unit does not want that value.
    const SyncInfo* s = self->getSyncSource() ? self->getSyncInfo() : nullptr;
    if (beat)
        *beat = s ? s->ppqPos : 0.0;
    if (tempo)
        *tempo = s ? s->tempo : 120.0;
    return noErr;
}

OSStatus VorbelAU::getMusicalTimeLocation(void* userData, UInt32* toNextBeat, Float32* numerator,
                                          UInt32* denominator, Float64* downbeat) {
    auto* self = static_cast<VorbelAU*>(userData);
    if (!self)
        return kAudio_ParamError;
    self->announceSyncable();
    const SyncInfo* s = self->getSyncSource() ? self->getSyncInfo() : nullptr;
    if (!s) {
        if (toNextBeat)
            *toNextBeat = 0;
        if (numerator)
            *numerator = 4;
        if (denominator)
            *denominator = 4;
        if (downbeat)
            *downbeat = 0;
        return noErr;
    }
    // A denominator of 0 makes a bar of 4; a tempo of 0 no distance at all.
    const double bar = s->denominator > 0 ? s->numerator * 4.0 / s->denominator : 4.0;
    const double barLength = bar > 0 ? bar : 4.0;
    // The next beat is the next whole quarter or the bar's end, whichever comes first. In a 7/8
    // bar starting at 7, position 10.25 aims at 10.5, not 11; at 120 BPM and 48000 Hz that is 0.25
    // * 48000 / 2 = 6000 samples. Exactly on a quarter the distance is 0.
    const double target = std::min(s->barStartPos + barLength, std::ceil(s->ppqPos));
    double samples = 0;
    if (s->tempo > 0)
        samples = (target - s->ppqPos) * self->dspInfo->sampleRate / (s->tempo / 60.0);
    if (toNextBeat)
        *toNextBeat = samples > 0 && samples < 4294967295.0 ? static_cast<UInt32>(samples) : 0;
    if (numerator)
        *numerator = static_cast<Float32>(s->numerator);
    if (denominator)
        *denominator = static_cast<UInt32>(std::max(s->denominator, 0));
    if (downbeat)
        *downbeat = s->barStartPos;
    return noErr;
}

OSStatus VorbelAU::getTransportState(void* userData, Boolean* playing, Boolean* changed, Float64* sample,
                                     Boolean* cycling, Float64* cycleStart, Float64* cycleEnd) {
    auto* self = static_cast<VorbelAU*>(userData);
    if (!self)
        return kAudio_ParamError;
    self->announceSyncable();
    const SyncInfo* s = self->getSyncSource() ? self->getSyncInfo() : nullptr;
    // Unlike the two callbacks above, this one invents no defaults: without a sync source it
    // reports an error and leaves the results untouched.
    if (!s)
        return kAudioUnitErr_CannotDoInCurrentContext;
    if (playing)
        *playing = s->playing;
    if (changed)
        *changed = s->transportChanged;
    if (sample)
        *sample = s->samplePos;
    if (cycling)
        *cycling = s->looping;
    // The cycle bounds are written only while looping; otherwise the unit's variables keep what
    // they held.
    if (s->looping) {
        if (cycleStart)
            *cycleStart = s->cycleStartPos;
        if (cycleEnd)
            *cycleEnd = s->cycleEndPos;
    }
    return noErr;
}

} // namespace kestro
