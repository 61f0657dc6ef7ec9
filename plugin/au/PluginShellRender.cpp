// One host render call: the host's MIDI leaves the ring, the host's audio
// buffers are gathered, the transport is read from the host's callbacks,
// and the block goes either straight to the layout's host device (when the
// host's frame count is the internal block size B) or through the
// re-blocking adapter, which runs the layout in blocks of B and hands the
// host its frames one block later.
//
// The road is chosen anew on every call: four equal power-of-two frame
// counts from 32 to 2048 in a row make the render go direct with B set to
// that count; while direct, another power of two of 32 or more becomes the
// new B at once, and any other count makes the render fall back to the
// adapter for good (until the next initialisation).
//
// No call goes silent for its frame count: the host device runs the layout
// in blocks of its present context whatever the count (cutting a longer
// call, padding a shorter one), and a new block size the host keeps is
// asked of the main thread, which remakes the context between two calls: a
// call that starts during the remake waits for its end.
//
// The shell keeps the notes the host device sent the host and has not
// ended: a device that goes (a layout the host's state replaces) takes the
// cables that would end them, so the first block without it ends them.

#include "plugin/au/PluginShell.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelInstance.h"
#include "platform/au/AUConstants.h"
#include "platform/au/AUException.h"
#include "platform/au/MIDIPackets.h"
#include "platform/log/TraceLog.h"
#include "plugin/device/HostDeviceInterface.h"
#include "plugin/render/SlaveAdapter.h"
#include "plugin/render/dumpSyncInfo.h"
#include "plugin/render/fixBarStartPosition.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace kestro {

using namespace au;

namespace {

bool isPowerOfTwo(std::int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

std::size_t midiLength(UInt8 status) {
    if (status == 0xF0 || status >= 0xF4)
        return 1;
    if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3)
        return 2;
    return 3;
}

// The list of output element e for this call: element 0's was prepared by
// the base class, the others are prepared here.
OSStatus outputList(AUBase& unit, UInt32 e, UInt32 frames, AudioBufferList*& list) {
    AUElement* element = unit.Outputs().GetElement(e);
    if (!element)
        return kAudioUnitErr_InvalidElement;
    auto& io = static_cast<AUIOElement&>(*element);
    if (e == 0) {
        list = io.BufferList();
        return list ? noErr : -1;
    }
    try {
        list = &io.PrepareBuffer(frames);
    } catch (...) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    return noErr;
}

// Marks the calling thread as a render thread for one render call, so that
// its log lines wait in the lock-free queue instead of the file.
class RenderThreadMark {
public:
    RenderThreadMark() : was_(TraceLog::markRenderThread(true)) {}
    ~RenderThreadMark() { TraceLog::markRenderThread(was_); }
    RenderThreadMark(const RenderThreadMark&) = delete;
    RenderThreadMark& operator=(const RenderThreadMark&) = delete;

private:
    bool was_;
};

} // namespace

OSStatus PluginShell::handleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 startFrame) {
    // Cast as it is, an offset from 2^31 on would read as a negative one.
    const auto offset =
        static_cast<std::int32_t>(std::min<UInt32>(startFrame, std::numeric_limits<std::int32_t>::max()));
    // Hosts call this from their render thread too: a full ring's line must
    // not wait for the log file there.
    const RenderThreadMark mark;
    ring_.push(HostMIDIRecord::fromHost(status, channel, data1, data2, offset));
    return noErr;
}

OSStatus PluginShell::gatherOutputs(UInt32 frames) {
    if (info_.kind == FlavourKind::MIDIInstrument)
        return noErr;
    const UInt32 elements = info_.kind == FlavourKind::Sidechain ? 1 : unit_.Outputs().GetNumberOfElements();
    if (elements == 0)
        return kAudioUnitErr_InvalidElement;
    std::size_t k = 0;
    for (UInt32 e = 0; e < elements; ++e) {
        AudioBufferList* list = nullptr;
        if (const OSStatus status = outputList(unit_, e, frames, list); status != noErr)
            return status;
        for (UInt32 b = 0; b < list->mNumberBuffers && k < outputPointers_.size(); ++b)
            outputPointers_[k++] = static_cast<float*>(list->mBuffers[b].mData);
    }
    // Channels the buses do not give (after a bus change) write nowhere.
    for (; k < static_cast<std::size_t>(totalOutputs_) && k < outputPointers_.size(); ++k)
        outputPointers_[k] = nullptr;
    return noErr;
}

OSStatus PluginShell::gatherEffectInputs(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                                         UInt32 frames, bool bypassed, bool& done) {
    // Each bus keeps its own place: one that is not connected, or whose
    // callback fails, gives silence on its channels (its output bus when
    // bypassed) and the buses after it still count.
    const UInt32 inputs = unit_.Inputs().GetNumberOfElements();
    if (bypassed) {
        const UInt32 outputs = unit_.Outputs().GetNumberOfElements();
        for (UInt32 e = 0; e < inputs; ++e) {
            const bool pulled = unit_.PullInput(e, flags, timeStamp, frames) == noErr;
            if (e >= outputs)
                continue;
            AudioBufferList* out = nullptr;
            if (const OSStatus status = outputList(unit_, e, frames, out); status != noErr)
                return status;
            AudioBufferList* in = pulled ? unit_.GetInput(e).BufferList() : nullptr;
            const UInt32 channels = in ? std::min(in->mNumberBuffers, out->mNumberBuffers) : 0;
            for (UInt32 c = 0; c < channels; ++c)
                if (in->mBuffers[c].mData && out->mBuffers[c].mData && in->mBuffers[c].mData != out->mBuffers[c].mData)
                    std::memcpy(out->mBuffers[c].mData, in->mBuffers[c].mData, frames * sizeof(float));
            // Channels the input does not give would keep the unit's last block.
            for (UInt32 c = channels; c < out->mNumberBuffers; ++c)
                if (out->mBuffers[c].mData)
                    std::memset(out->mBuffers[c].mData, 0, frames * sizeof(float));
        }
        done = true;
        return noErr;
    }
    const auto total = static_cast<std::size_t>(totalInputs_);
    std::size_t k = 0;
    for (UInt32 i = 0; i < inputs; ++i) {
        AUInputElement& input = unit_.GetInput(i);
        if (unit_.PullInput(i, flags, timeStamp, frames) != noErr) {
            for (UInt32 b = 0; b < input.NumberChannels() && k < total; ++b)
                inputPointers_[k++] = silence_.data();
            continue;
        }
        AudioBufferList* list = input.BufferList();
        if (!list)
            return -1;
        for (UInt32 b = 0; b < list->mNumberBuffers && k < total; ++b)
            inputPointers_[k++] = static_cast<const float*>(list->mBuffers[b].mData);
    }
    for (; k < total; ++k)
        inputPointers_[k] = silence_.data();
    return noErr;
}

OSStatus PluginShell::gatherSidechainInputs(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                                            UInt32 frames, bool bypassed, bool& done) {
    if (const OSStatus status = unit_.PullInput(0, flags, timeStamp, frames); status != noErr) {
        done = true;
        return status;
    }
    AudioBufferList* main = unit_.GetInput(0).BufferList();
    if (!main)
        return -1;
    if (bypassed) {
        AudioBufferList* out = nullptr;
        if (const OSStatus status = outputList(unit_, 0, frames, out); status != noErr)
            return status;
        const UInt32 channels = std::min(main->mNumberBuffers, out->mNumberBuffers);
        for (UInt32 c = 0; c < channels; ++c)
            if (main->mBuffers[c].mData && out->mBuffers[c].mData && main->mBuffers[c].mData != out->mBuffers[c].mData)
                std::memcpy(out->mBuffers[c].mData, main->mBuffers[c].mData, frames * sizeof(float));
        for (UInt32 c = channels; c < out->mNumberBuffers; ++c)
            if (out->mBuffers[c].mData)
                std::memset(out->mBuffers[c].mData, 0, frames * sizeof(float));
        done = true;
        return noErr;
    }
    const auto total = static_cast<std::size_t>(totalInputs_);
    std::size_t k = 0;
    for (UInt32 b = 0; b < main->mNumberBuffers && k < total; ++b)
        inputPointers_[k++] = static_cast<const float*>(main->mBuffers[b].mData);
    if (!unit_.Inputs().GetElement(1))
        return kAudioUnitErr_InvalidElement;
    AudioBufferList* side = main;
    if (unit_.PullInput(1, flags, timeStamp, frames) == noErr) {
        side = unit_.GetInput(1).BufferList();
        if (!side)
            return -1;
    }
    for (UInt32 b = 0; b < side->mNumberBuffers && k < total; ++b)
        inputPointers_[k++] = static_cast<const float*>(side->mBuffers[b].mData);
    for (; k < total; ++k)
        inputPointers_[k] = silence_.data();
    return noErr;
}

void PluginShell::readTransport(std::int32_t frames) {
    Float64 beat = 0.0;
    Float64 tempo = 120.0;
    if (unit_.CallHostBeatAndTempo(&beat, &tempo) == noErr) {
        transport_.tempo = tempo;
        transport_.ppqPos = beat;
    }
    UInt32 delta = 0;
    Float32 numerator = 4.0f;
    UInt32 denominator = 4;
    Float64 downbeat = 0.0;
    if (unit_.CallHostMusicalTimeLocation(&delta, &numerator, &denominator, &downbeat) == noErr) {
        transport_.barStartPos = downbeat;
        // A signature the record cannot hold (NaN, an infinity, past 32
        // bits: a cast that is undefined or wraps) keeps the one read
        // before, as a host without the callback does. Values it holds go
        // to the record's checks as they are.
        constexpr double lowest = std::numeric_limits<std::int32_t>::min();
        constexpr double highest = std::numeric_limits<std::int32_t>::max();
        const double top = static_cast<double>(numerator);
        if (top >= lowest && top < highest + 1.0 && denominator <= static_cast<UInt32>(highest)) {
            transport_.timeSigNumerator = static_cast<std::int32_t>(numerator);
            transport_.timeSigDenominator = static_cast<std::int32_t>(denominator);
        }
        fixBarStartPosition(transport_, barStartWarned_);
    } else {
        transport_.barStartPos = std::trunc(transport_.ppqPos * 0.25) * 4.0;
    }
    Boolean playing = 1;
    Boolean changed = 0;
    Float64 sample = 0.0;
    Boolean cycling = 0;
    Float64 cycleStart = 0.0;
    Float64 cycleEnd = 0.0;
    if (unit_.CallHostTransportState(&playing, &changed, &sample, &cycling, &cycleStart, &cycleEnd) == noErr) {
        transport_.samplePos = sample;
        transport_.isPlaying = playing ? 1 : 0;
        transport_.isLooping = cycling ? 1 : 0;
        transport_.transportChanged = changed ? 1 : 0;
        transport_.loopStartPos = cycleStart;
        transport_.loopEndPos = cycleEnd;
    }
    dumpSyncInfo(transport_, frames, info_.label, static_cast<double>(instance_->sampleRate));
}

OSStatus PluginShell::silenceOutputs(UInt32 frames) {
    if (info_.kind == FlavourKind::MIDIInstrument)
        return noErr;
    const UInt32 elements = info_.kind == FlavourKind::Sidechain ? 1 : unit_.Outputs().GetNumberOfElements();
    for (UInt32 e = 0; e < elements; ++e) {
        AudioBufferList* list = nullptr;
        if (const OSStatus status = outputList(unit_, e, frames, list); status != noErr)
            return status;
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
            if (list->mBuffers[b].mData)
                std::memset(list->mBuffers[b].mData, 0, list->mBuffers[b].mDataByteSize);
    }
    return noErr;
}

bool PluginShell::chooseRoad(std::int32_t n) {
    const std::int32_t block = instance_->blockSize;
    if (adapterForced_) {
        history_ = {history_[1], history_[2], n};
        return false;
    }
    const bool repeated = history_[0] == n && history_[1] == n && history_[2] == n && n >= 2 && isPowerOfTwo(n);
    bool stable = repeated;
    bool bail = false;
    if (direct_ && n != block) {
        TraceLog::infof("directmatch and then %d != %d", n, block);
        // Below 32 no direct block size is chosen, and the layout runs only
        // blocks of B: such a count goes through the adapter like any
        // other that is not a power of two.
        if (n >= 32 && isPowerOfTwo(n))
            stable = true;
        else
            bail = true;
    }
    history_ = {history_[1], history_[2], n};
    if (bail) {
        TraceLog::infof("%p bailing out and switching to adapter", static_cast<void*>(instance_.get()));
        adapterForced_ = true;
        direct_ = false;
        // A size that was only asked for goes with the direct road: the
        // adapter runs the blocks of the context the layout has.
        instance_->blockSize = contextBlock_;
        adapter_->resetServerSize(contextBlock_);
        // The adapter would answer this call from its empty rings: the call
        // that bails still goes straight to the layout (an offline render's
        // last, partial block keeps its audio); the adapter takes the next.
        // The first call of a render has nothing before it to keep on time:
        // on time, it would be followed by a block of silence, where through
        // the adapter the whole output is one block late.
        return streamBegun_;
    }
    if (!stable)
        return direct_;
    if (n >= 32 && n <= 2048) {
        direct_ = true;
        instance_->blockSize = n;
    } else if (n > 2048) {
        direct_ = false;
        instance_->blockSize = 1024;
        adapter_->zeroLatency = true;
    }
    // One call of another size (a last partial block, a loop point) runs in
    // the layout's present blocks (the host device cuts or pads it). A
    // smaller size the host keeps gets a context of its own, made on the
    // main thread: padded blocks would run the layout ahead of the host. A
    // larger one runs as whole blocks of the present context.
    if (repeated && instance_->blockSize < contextBlock_)
        requestContext(instance_->blockSize);
    return direct_;
}

void PluginShell::requestContext(std::int32_t block) {
    if (block == contextBlock_)
        return;
    contextBlock_ = block;
    TraceLog::infof("%p block size %d asked of the main thread", static_cast<void*>(instance_.get()),
                    static_cast<int>(block));
    InstanceEvent event{};
    event.payload.dsp.sampleRate = instance_->sampleRate;
    event.payload.dsp.blockSize = block;
    instance_->pushEvent(DSPChange, &event);
}

void PluginShell::sendMidiOut(const AudioTimeStamp& timeStamp) {
    if (midiOut_.empty() || !midiOutput_.midiOutputCallback)
        return;
    alignas(8) std::uint8_t storage[sizeof(MIDIPacketList)];
    auto* list = reinterpret_cast<MIDIPacketList*>(storage);
    for (const HostMIDIRecord& record : midiOut_) {
        MIDIPacket* packet = MIDIPackets::init(list);
        const UInt8 bytes[3] = {record.status, record.data1, record.data2};
        MIDIPackets::add(list, sizeof storage, packet, static_cast<MIDITimeStamp>(record.offset),
                         midiLength(record.status), bytes);
        midiOutput_.midiOutputCallback(midiOutput_.userData, &timeStamp, record.port, list);
    }
}

void PluginShell::followHostNote(const HostMIDIRecord& record) {
    if (record.port >= kHostMIDIOutputs)
        return;
    std::bitset<16 * 128>& notes = hostNotes_[record.port];
    const std::size_t channel = record.status & 0x0Fu;
    const std::size_t key = channel * 128 + (record.data1 & 0x7Fu);
    switch (record.status & 0xF0) {
    case 0x90:
        notes.set(key, record.data2 != 0);
        break;
    case 0x80:
        notes.reset(key);
        break;
    case 0xB0:
        // All sound off, all notes off.
        if (record.data1 == 120 || record.data1 == 123)
            for (std::size_t k = 0; k < 128; ++k)
                notes.reset(channel * 128 + k);
        break;
    default:
        break;
    }
}

void PluginShell::endNotesOfAGoneDevice(std::uint64_t serial, HostMIDIList& midiOut) {
    if (serial == noteDevice_)
        return;
    noteDevice_ = serial;
    // A layout replaced by the host's state, or a host device deleted, takes
    // the cables that would have ended them along.
    for (std::size_t port = 0; port < kHostMIDIOutputs; ++port) {
        std::bitset<16 * 128>& notes = hostNotes_[port];
        for (std::size_t key = 0; notes.any() && key < notes.size(); ++key)
            if (notes.test(key)) {
                HostMIDIRecord off;
                off.status = static_cast<std::uint8_t>(0x80 | (key / 128));
                off.data1 = static_cast<std::uint8_t>(key % 128);
                off.port = static_cast<std::uint8_t>(port);
                midiOut.push_back(off);
                notes.reset(key);
            }
    }
}

OSStatus PluginShell::render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames,
                             bool bypassed) {
    if (!instance_)
        return kAudioUnitErr_Uninitialized;
    // A call without frames carries nothing; counted as a frame count it
    // would move the render off the direct road for good.
    if (frames == 0)
        return noErr;
    followDSPChanges();
    OSStatus status;
    {
        const RenderThreadMark mark;
        renderThread_.store(TraceLog::currentThreadId(), std::memory_order_relaxed);
        enterCall(frames);
        status = renderBlock(flags, timeStamp, frames, bypassed);
        inCall_.store(false);
    }
    if (status == noErr)
        followDSPChanges();
    return status;
}

void PluginShell::enterCall(UInt32 frames) {
    // A remake is short (the modules' buffers for the new size); the call
    // that meets one waits for its end rather than rendering silence. In
    // real time the wait takes at most half of the call's own duration, so
    // the host still gets the call within its deadline; offline there is
    // no deadline and only a stuck remake is bounded. Past the bound the
    // call goes on and the device hands out silence while the layout is
    // stopped.
    const double rate = instance_->sampleRate > 0 ? static_cast<double>(instance_->sampleRate) : 44100.0;
    const auto bound = offline_.load(std::memory_order_relaxed)
                           ? std::chrono::duration<double>(0.1)
                           : std::chrono::duration<double>(0.5 * static_cast<double>(frames) / rate);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(bound);
    for (;;) {
        inCall_.store(true);
        if (!remaking_.load())
            return;
        inCall_.store(false);
        while (remaking_.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (remaking_.load()) {
            inCall_.store(true);
            return;
        }
    }
}

void PluginShell::waitForCallBoundary() {
    // A host rendering on this very thread is between two calls already.
    if (!instance_ || renderThread_.load(std::memory_order_relaxed) == TraceLog::currentThreadId())
        return;
    remaking_.store(true);
    if (!inCall_.load())
        return;
    const double rate = instance_->sampleRate > 0 ? static_cast<double>(instance_->sampleRate) : 44100.0;
    const double blockSeconds = static_cast<double>(std::max<std::int32_t>(instance_->blockSize, 32)) / rate;
    const auto span = std::chrono::duration<double>(std::clamp(2.0 * blockSeconds, 0.005, 0.1));
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (inCall_.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}

void PluginShell::contextChanged() { remaking_.store(false); }

OSStatus PluginShell::renderBlock(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames,
                                  bool bypassed) {
    const auto n = static_cast<std::int32_t>(frames);
    takeReset();
    if (info_.midiIn) {
        ring_.drainInto(midiIn_);
        // An offset past the call would reach the layout and the host's MIDI
        // out outside the block; the adapter holds its offsets the same way.
        const std::int32_t last = std::max<std::int32_t>(n - 1, 0);
        for (HostMIDIRecord& record : midiIn_)
            record.offset = std::clamp(record.offset, 0, last);
    }
    const bool effect = info_.effect;
    if (effect) {
        bool done = false;
        const OSStatus status = info_.kind == FlavourKind::Sidechain
                                    ? gatherSidechainInputs(flags, timeStamp, frames, bypassed, done)
                                    : gatherEffectInputs(flags, timeStamp, frames, bypassed, done);
        if (done || status != noErr) {
            if (done && status == noErr)
                holdNoteEnds();
            return status;
        }
    }
    if (const OSStatus status = gatherOutputs(frames); status != noErr)
        return status;
    readTransport(n);

    const auto dev = device();
    if (!dev) {
        // What the adapter holds of the layout that went would start notes
        // after their ends were sent.
        if (noteDevice_ != 0 && adapter_)
            adapter_->reset();
        endNotesOfAGoneDevice(0, midiOut_);
        const OSStatus status = silenceOutputs(frames);
        sendMidiOut(timeStamp);
        midiOut_.clear();
        midiIn_.clear();
        return status;
    }
    const bool wasDirect = direct_;
    const bool direct = chooseRoad(n);
    // The adapter's block comes or goes with the road: a host that
    // compensates follows the announcement.
    if (direct_ != wasDirect)
        announceProperty(kAudioUnitProperty_Latency);
    streamBegun_ = true;
    // What waits in the adapter would never come out: its note-offs go with
    // this call, so that no note the layout or the host plays is left on.
    if (direct && !wasDirect)
        adapter_->leave(midiIn_, midiOut_);
    const float* const* inputs = effect ? inputPointers_.data() : nullptr;
    float* const* outputs = info_.kind == FlavourKind::MIDIInstrument ? nullptr : outputPointers_.data();
    if (direct) {
        endNotesOfAGoneDevice(dev->serial(), midiOut_);
        const std::size_t before = midiOut_.size();
        dev->processInternalBlock(inputs, outputs, n, midiIn_, midiOut_, transport_);
        for (std::size_t k = before; k < midiOut_.size(); ++k)
            followHostNote(midiOut_[k]);
    } else
        adapter_->process(inputs, outputs, n, midiIn_, midiOut_, transport_);
    sendMidiOut(timeStamp);
    midiOut_.clear();
    midiIn_.clear();
    return noErr;
}

void PluginShell::holdNoteEnds() {
    // A bypassed call does not run the layout; the ends of the notes it
    // heard start wait for the next call that does, or they sound on for
    // good after the bypass.
    std::size_t kept = 0;
    bool dropped = false;
    for (const HostMIDIRecord& record : midiIn_) {
        if (!endsANote(record))
            continue;
        if (kept == kHeldNoteEnds) {
            dropped = true;
            continue;
        }
        midiIn_[kept] = record;
        midiIn_[kept++].offset = 0;
    }
    midiIn_.resize(kept);
    if (dropped && !noteEndsDropped_)
        TraceLog::errorf("%s more than %u note ends held while bypassed, the later ones are dropped",
                         info_.logPrefix, static_cast<unsigned>(kHeldNoteEnds));
    noteEndsDropped_ = dropped;
}

void PluginShell::processInternalBlock(const float* const* inputs, float* const* outputs, std::int32_t frames,
                                       const HostMIDIList& midiIn, HostMIDIList& midiOut,
                                       const HostTransportRecord& sync) {
    frames = std::clamp(frames, 0, kBufferFrames);
    const auto n = static_cast<std::size_t>(frames);
    if (info_.effect)
        for (std::size_t k = 0; k < ownInputs_.size(); ++k) {
            float* own = const_cast<float*>(ownInputs_[k]);
            if (inputs && inputs[k])
                std::memcpy(own, inputs[k], n * sizeof(float));
            else
                std::memset(own, 0, n * sizeof(float));
        }
    const bool audioOut = info_.kind != FlavourKind::MIDIInstrument;
    const auto dev = device();
    // Ends going through the adapter follow whatever it still holds of the
    // device before.
    endNotesOfAGoneDevice(dev ? dev->serial() : 0, midiOut);
    if (dev) {
        const std::size_t before = midiOut.size();
        dev->processInternalBlock(info_.effect ? ownInputs_.data() : nullptr, audioOut ? ownOutputs_.data() : nullptr,
                                  frames, midiIn, midiOut, sync);
        for (std::size_t k = before; k < midiOut.size(); ++k)
            followHostNote(midiOut[k]);
    } else {
        for (float* own : ownOutputs_)
            std::memset(own, 0, n * sizeof(float));
    }
    if (!audioOut || !outputs)
        return;
    for (std::size_t k = 0; k < ownOutputs_.size(); ++k)
        if (outputs[k])
            std::memcpy(outputs[k], ownOutputs_[k], n * sizeof(float));
}

} // namespace kestro
