/*
 * Hosts one ReWire device as a module: opens it, drives it block by block and turns what it
 * returns into the module's audio and MIDI outputs. A drive (driveAudio) fills in the transport,
 * the wanted channels and the MIDI, calls the library, reads the returned events and then advances
 * the module's own transport with the requests found in them. Drives come from process, from
 * connectListeners, or from idleDrive while the device is not started; stop makes a last one
 * itself. They share the drive records, sample buffer, routes and transport under driveLock_,
 * which the block calls and idleDrive merely try, so that neither waits.
 */
#include "plugin/rewire/ReWireDevice.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"
#include "platform/rewire/ReWireLibrary.h"
#include "plugin/app/ReWireManager.h"
#include "plugin/render/dumpSyncInfo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kestro {

using rewire::ReWireLibrary;

namespace {
namespace rewiredevice {

// A device's own word on how many events it returns; beyond this the
// buffer would be absurd.
constexpr std::int32_t kMaxOutputEvents = 1 << 16;

template <typename Function>
Function entry(rewire::EntryPoint which) {
    return ReWireLibrary::function<Function>(which);
}

// Accepts the channel messages 0x80 to 0xE0 with the channel bits already removed: 0x90 passes,
// 0x95 and 0xF0 do not. It filters both directions, so system messages neither reach the device
// nor come back from it.
bool isChannelKind(std::uint32_t kind) { return kind >= 0x80 && kind <= 0xE0 && (kind & 0x0F) == 0; }

// A negative channel count from the device counts as 0. With 64 wanted and 16 offered the result
// is 16.
std::uint32_t outputsFor(std::uint32_t wanted, const rewire::DeviceInfo& info) {
    const auto channels = static_cast<std::uint32_t>(std::clamp<std::int32_t>(info.channelCount, 0, 256));
    return std::min(wanted, channels);
}

// A host's value in the device's whole units: a tempo or position past
// 32 bits (an infinite tempo, a transport days long) is told as the
// nearest the device can hold, rather than converted out of range.
std::int32_t saturated(double units) {
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    // Tested before the clamp, because comparisons with NaN are false: std::clamp would hand it
    // through, and converting it to an integer is undefined.
    if (std::isnan(units))
        return 0;
    return static_cast<std::int32_t>(std::clamp(units, kMin, kMax));
}

} // namespace rewiredevice
} // namespace

// A nonzero handle means the device is already open, and init then skips opening it. The event
// count the device declares is held to 0..65536 before it sizes the output buffer.
ReWireDevice::ReWireDevice(const ReWireDeviceSetup& setup, const rewire::DeviceInfo& info, rewire::DeviceHandle handle)
    : deviceIndex_(setup.deviceIndex), info_(info), handle_(handle),
      audioOutputs_(rewiredevice::outputsFor(setup.audioOutputs, info)),
      midiPorts_(std::min<std::uint32_t>(setup.midiChannels, 256)), autoLaunch_(setup.autoLaunch),
      outputCapacity_(std::clamp(info.maxEventCount, 0, rewiredevice::kMaxOutputEvents)) {
    typeId = setup.typeId;
    typeName = setup.typeId;
    capabilities = setup.capabilities;
    PortCounts ports;
    ports.sampleOut = audioOutputs_;
    ports.midiIn = midiPorts_;
    ports.midiOut = midiPorts_;
    applyPortCounts(ports);
    // -1 marks a bus or port without a route; sendMIDI and readEvents then fall back to bus 0 or
    // port 0.
    busToPort_.fill(-1);
    portToBus_.fill(-1);
    outputEvents_.resize(static_cast<std::size_t>(outputCapacity_));
}

ReWireDevice::~ReWireDevice() {
    sources_.leave(getContext());
    if (ReWireManager* manager = ReWireManager::get())
        manager->returnDevice(deviceIndex_, this, handle_);
    // The rest is for a device that init brought up and a library that is still bound, since both
    // stop and the panel calls go through its entry points.
    if (!deviceOpen_ || !ReWireLibrary::isBound())
        return;
    deviceOpen_ = false;
    stop();
    // Starts as success, so a device without autoLaunch_, or one whose panel is not running, ends
    // in the success line. A failed query or quit ends in the failure line with its code.
    std::int32_t code = 1;
    if (autoLaunch_) {
        std::uint8_t launched = 0;
        code = rewiredevice::entry<rewire::IsPanelAppLaunchedFunction>(rewire::kIsPanelAppLaunchedImp)(handle_, &launched);
        if (code == 1 && launched)
            code = rewiredevice::entry<rewire::HandleFunction>(rewire::kQuitPanelAppImp)(handle_);
    }
    if (code == 1)
        TraceLog::info(getName() + " Close Panel on dtor success");
    else
        TraceLog::errorf("%s Close Panel on dtor failure:%d", getName().c_str(), static_cast<int>(code));
}

void ReWireDevice::setRequestedMIDIPorts(std::uint32_t count) {
    midiPorts_ = std::min<std::uint32_t>(count, 256);
    PortCounts ports;
    ports.sampleOut = audioOutputs_;
    ports.midiIn = ports.midiOut = midiPorts_;
    applyPortCounts(ports);
}

void ReWireDevice::setRequestedAudioOutputs(std::uint32_t count) {
    audioOutputs_ = rewiredevice::outputsFor(count, info_);
    PortCounts ports;
    ports.sampleOut = audioOutputs_;
    ports.midiIn = ports.midiOut = midiPorts_;
    applyPortCounts(ports);
}

// Returns true even when the device cannot be opened: the module then stays in place with handle_
// 0, and the failure is told through an ErrorMessage event.
bool ReWireDevice::init(VorbelContext* context, DSPInfo* info) {
    setContext(context);
    dspInfo = info;
    InstanceEvent rename{};
    rename.setUID(getUID());
    rename.setText(typeId);
    postInstanceEvent(Rename, &rename);
    sources_.join(context);
    Vorbel::init(context, info);

    // Stays 1 when the constructor was given an open handle, which counts as success; an unbound
    // library with no handle gives 0.
    std::int32_t result = 1;
    if (handle_ == 0 && ReWireLibrary::isBound())
        result = rewiredevice::entry<rewire::OpenDeviceFunction>(rewire::kOpenDeviceImp)(deviceIndex_, &handle_);
    else if (handle_ == 0)
        result = 0;
    if (result == 1 && handle_ != 0) {
        if (ReWireManager* manager = ReWireManager::get())
            if (ReWireDeviceEntry* device = manager->entry(deviceIndex_))
                device->handle = handle_;
    } else {
        // 0 is what driveAudio, stop and rebuildRoutesLocked test for a closed device, so a handle
        // left by a failed open must not remain.
        handle_ = 0;
    }

    // Both records are reset before allocateBuffers runs, because that call stores the channel
    // pointers in input_ and a later reset would wipe them.
    input_ = rewire::DriveInput{};
    input_.eventCapacity = kInputEventCapacity;
    input_.events = inputEvents_.data();
    output_ = rewire::DriveOutput{};
    output_.eventCapacity = outputCapacity_;
    output_.events = outputEvents_.empty() ? nullptr : outputEvents_.data();
    allocateBuffers();

    if (handle_ != 0) {
        transport_ = ReWireTransport{};
        transport_.loopEnd = kLoopEndDefault;
        if (autoLaunch_) {
            std::uint8_t launched = 0;
            const auto isLaunched =
                rewiredevice::entry<rewire::IsPanelAppLaunchedFunction>(rewire::kIsPanelAppLaunchedImp);
            // The panel is launched just when the query itself succeeds and reports it as not
            // running; a failed query launches nothing.
            if (isLaunched(handle_, &launched) == 1 && !launched) {
                if (rewiredevice::entry<rewire::HandleFunction>(rewire::kLaunchPanelAppImp)(handle_) == 1)
                    TraceLog::info(getName() + " panel OK1");
                else
                    TraceLog::error(getName() + " panel BAD1");
            }
        }
        routeMIDI();
        // Raised after the buffers and routes are ready, since connectListeners and idleDrive
        // leave the device alone until it is set.
        deviceOpen_ = true;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "Failed to start %s error:%d", getName().c_str(), static_cast<int>(result));
        InstanceEvent failed{};
        failed.setUID(getUID());
        failed.setText(text);
        postInstanceEvent(ErrorMessage, &failed);
    }
    setChainedSource(this);
    setOwnerListener(this);
    return true;
}

void ReWireDevice::allocateBuffers() {
    const std::int32_t frames = dspInfo ? std::max(dspInfo->blockSize, 1) : 1;
    // The assign below may move the storage that a drive writes to through input_.channels, so no
    // drive may run until the new pointers are in place.
    std::lock_guard<std::mutex> lock(driveLock_);
    // One zeroed run of blockSize samples per output, back to back: 2 outputs at 512 frames make
    // 1024 floats, with channel 1 starting at index 512.
    samples_.assign(static_cast<std::size_t>(audioOutputs_) * static_cast<std::size_t>(frames), 0.0f);
    // The whole table is cleared first, so that a smaller output count leaves no pointer into the
    // old buffer.
    for (std::size_t c = 0; c < rewire::kMaxChannels; ++c)
        input_.channels[c] = nullptr;
    for (std::uint32_t i = 0; i < audioOutputs_; ++i)
        input_.channels[i] = samples_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(frames);
    // Events go out without allocating on the render thread.
    for (std::uint32_t k = 0; midiOut && k < midiOutCount; ++k)
        midiOut[k].reserve(static_cast<std::size_t>(std::max(outputCapacity_, 1)));
}

// Takes the buffer away until dspInfoChanged allocates it for the new block size. The pointers go
// together with the samples, and convertOutputs checks for the empty buffer before it reads.
void ReWireDevice::preDSPInfoChanged() {
    Vorbel::preDSPInfoChanged();
    std::lock_guard<std::mutex> lock(driveLock_);
    for (std::size_t c = 0; c < rewire::kMaxChannels; ++c)
        input_.channels[c] = nullptr;
    samples_.clear();
}

void ReWireDevice::dspInfoChanged() {
    Vorbel::dspInfoChanged();
    allocateBuffers();
}

void ReWireDevice::updateChannelNames() {
    Vorbel::updateChannelNames();
    for (ChannelInfo& port : getChannels(DirectionOutput)) {
        if (port.kind != PortKind::Sample || port.indexInKind >= rewire::kMaxChannels)
            continue;
        const char* name = info_.channelNames[port.indexInKind];
        // The length is bounded by the field size because a name may fill its array without a
        // terminating zero.
        port.name.assign(name, ::strnlen(name, rewire::kNameSize));
    }
}

void ReWireDevice::start() {
    Vorbel::start();
    std::lock_guard<std::mutex> lock(driveLock_);
    // From here on idleDrive stops driving the device, and driveAudio begins to request the cabled
    // channels.
    started_.store(true);
    transport_.playing = true;
}

// Tells the device that playback has ended through one last drive with transport mode 0, no
// channels requested and no events. It waits for driveLock_, so the caller must not hold it.
void ReWireDevice::stop() {
    clearChannels(1, PortKind::AllKinds);
    TraceLog::info("Stopping ReWire device " + getName());
    std::lock_guard<std::mutex> lock(driveLock_);
    if (handle_ == 0 || !ReWireLibrary::isBound())
        return;
    input_.requestedChannels = rewire::Mask256{};
    output_.renderedChannels = rewire::Mask256{};
    transport_.playing = false;
    // Marks a break in the position; if the mark still stands when playback resumes, fillTransport
    // sends mode 2 instead of 1.
    transport_.jumped = true;
    input_.eventCount = 0;
    output_.eventCount = 0;
    // No drive has set a length yet, so the block size stands in for it.
    if (input_.frames == 0)
        input_.frames = dspInfo ? dspInfo->blockSize : 0;
    input_.transportMode = 0;
    const std::int32_t code =
        rewiredevice::entry<rewire::DriveAudioFunction>(rewire::kDriveAudioImp)(handle_, &input_, &output_);
    // Cleared once the device has accepted the stop, which lets idleDrive take over. After an
    // error it stays set and idleDrive keeps away.
    if (code == 1)
        started_.store(false);
    else
        TraceLog::errorf("%s stop ReWire Error:%d", getName().c_str(), static_cast<int>(code));
}

bool ReWireDevice::anyAudioCabled() const {
    for (const ChannelInfo& port : outputs)
        if (port.kind == PortKind::Sample && port.connectionCount > 0)
            return true;
    return false;
}

void ReWireDevice::process() {
    std::unique_lock<std::mutex> lock(driveLock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The idle tick is driving the device: this block is silent.
        convertOutputs(false);
        return;
    }
    driveAudio(dspInfo->bufferSize);
    convertOutputs(true);
}

// Copies the channels the device rendered to the cabled outputs. The samples lie blockSize apart
// per channel, although just bufferSize of them belong to this block.
void ReWireDevice::convertOutputs(bool drove) {
    const std::int32_t n = dspInfo->bufferSize;
    const std::int32_t stride = dspInfo->blockSize;
    // The record is the drive's: read only by the one that drove.
    const rewire::Mask256 renderedNow = drove ? output_.renderedChannels : rewire::Mask256{};
    for (const ChannelInfo& port : outputs) {
        if (port.kind != PortKind::Sample || port.indexInKind >= audioOutputs_)
            continue;
        const std::uint32_t i = port.indexInKind;
        Sample* out = sampleOut[i];
        const bool rendered = drove && handle_ != 0 && renderedNow.test(i);
        if (port.connectionCount > 0 && rendered && !samples_.empty()) {
            const float* in = samples_.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
            for (std::int32_t j = 0; j < n; ++j)
                out[j] = static_cast<Sample>(in[j]);
        } else if ((renderedLast_.test(i) && !rendered) || (!drove && port.connectionCount > 0)) {
            std::fill(out, out + stride, Sample(0));
        }
        // Remembered for the next block's test above. Clearing picks the bit by hand: channel 37
        // is bit 5 of word 1.
        if (rendered)
            renderedLast_.set(i);
        else
            renderedLast_.words[i / 32] &= ~(1u << (i % 32));
    }
}

void ReWireDevice::connectListeners() {
    if (!deviceOpen_)
        return;
    {
        // While the idle tick drives the device the record keeps the last
        // block's transport.
        std::unique_lock<std::mutex> lock(driveLock_, std::try_to_lock);
        // The lock must be gone by the end of this scope: a second try on the same std::mutex
        // further down, by the thread that still held it, would be undefined.
        if (lock.owns_lock() && isActive())
            publishTransport();
    }
    SyncSource::connectListeners();
    // A device with no audio cabled and a requested mode other than ModeProcess is driven from
    // here, which keeps its transport and MIDI output running.
    if (anyAudioCabled() || getRequestedMode() != ModeProcess)
        return;
    // With the inputs emptied, sendMIDI has nothing to pass on in this drive except note-offs
    // carried over from an earlier one.
    for (std::uint32_t k = 0; k < midiInCount; ++k)
        midiIn[k].clear();
    std::unique_lock<std::mutex> lock(driveLock_, std::try_to_lock);
    if (lock.owns_lock())
        driveAudio(dspInfo->bufferSize);
}

// Offers the module's own transport to modules that sync to it. The caller holds driveLock_, since
// a drive changes transport_.
void ReWireDevice::publishTransport() {
    SyncInfo& s = getSourceSyncInfo();
    const ReWireTransport& t = transport_;
    const std::uint64_t now = getCurrentTime();
    s.samplePos = now == kNeverProcessed ? 0.0 : static_cast<double>(now);
    s.sampleRate = dspInfo->sampleRate;
    s.ppqPos = t.position / rewire::kTicksPerQuarter;
    // The transport holds thousandths of a beat per minute: 120000 becomes 120.
    s.tempo = t.tempo / 1000.0;
    const double barLength = t.denominator > 0 ? t.numerator * 4.0 / t.denominator : 4.0;
    // At 9.5 quarter notes in 4/4, 9.5 / 4 truncates to 2 bars, so the bar starts at 8.
    s.barStartPos = barLength > 0.0 ? std::trunc(s.ppqPos / barLength) * barLength : 0.0;
    s.cycleStartPos = static_cast<double>(t.loopStart) / rewire::kTicksPerQuarter;
    s.cycleEndPos = static_cast<double>(t.loopEnd) / rewire::kTicksPerQuarter;
    s.numerator = t.numerator;
    s.denominator = t.denominator;
    s.playing = t.playing;
    s.looping = t.loopOn;
    s.transportChanged = t.jumped;
    s.hostTimeNs = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    dumpSyncInfo(s, dspInfo->bufferSize, getName(), dspInfo->sampleRate);
}

// Returns false, with nothing done, when another thread holds driveLock_. Otherwise it shows a
// changed route text and drives a device that is open but not started.
bool ReWireDevice::idleDrive() {
    std::string text;
    bool showText = false;
    {
        std::unique_lock<std::mutex> lock(driveLock_, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        if (routeTextPending_.exchange(false)) {
            // Copied under the lock and shown after it is released: a process call that finds the
            // lock taken puts out a silent block, so it is held no longer than needed.
            text.assign(routeText_.data(), ::strnlen(routeText_.data(), routeText_.size()));
            showText = true;
        }
        if (deviceOpen_ && !started_.load() && dspInfo) {
            // Set here because driveAudio skips sendMIDI, which otherwise writes the count, while
            // idleDriving_ is set. The same flag makes readEvents discard the device's MIDI.
            input_.eventCount = 0;
            idleDriving_ = true;
            driveAudio(dspInfo->blockSize);
            idleDriving_ = false;
        }
    }
    if (showText)
        if (Parameter* info = getParameter(MIDIInfoId)) {
            setParameter(info, text);
            fireParameterUpdate(info, true);
        }
    return true;
}

// The caller holds driveLock_. Without a usable device the module's own transport still advances
// by the block, with no requests applied.
void ReWireDevice::driveAudio(std::int32_t frames) {
    ReWireRequests requests;
    if (handle_ == 0 || !ReWireLibrary::isBound()) {
        advanceReWireTransport(transport_, frames, dspInfo ? dspInfo->sampleRate : 0.0, requests);
        return;
    }
    input_.frames = frames;
    slaved_ = getSyncSource() != nullptr;
    const bool slavingChange = slaved_ != slavedBefore_;
    if (slavingChange)
        TraceLog::infof("ReWire slaving changed on: %s %s", getName().c_str(),
                        slavedBefore_ ? "Now free running" : "Now slaved");
    fillTransport();
    // The position now comes from another source and need not continue the last one, so plain
    // playing (1) is sent as playing after a jump (2).
    if (slavingChange && input_.transportMode == 1)
        input_.transportMode = 2;
    slavedBefore_ = slaved_;

    // Asks for the cabled channels alone, and for none before start, so idle drives request no
    // audio.
    rewire::Mask256 asked{};
    if (started_.load())
        for (const ChannelInfo& port : outputs)
            if (port.kind == PortKind::Sample && port.connectionCount > 0)
                asked.set(port.indexInKind);
    input_.requestedChannels = asked;
    output_.renderedChannels = rewire::Mask256{};
    if (!idleDriving_)
        sendMIDI();

    output_.eventCount = 0;
    const std::int32_t code =
        rewiredevice::entry<rewire::DriveAudioFunction>(rewire::kDriveAudioImp)(handle_, &input_, &output_);
    // A failed drive puts the module in bypass; its events are not read and the transport stays
    // where it was.
    if (code != 1) {
        setProcessingMode(ModeBypass, false);
        postInstanceEvent(RedrawRequest);
        TraceLog::errorf("%s ReWire Error:%d", getName().c_str(), static_cast<int>(code));
        return;
    }
    readEvents(requests);
    advanceReWireTransport(transport_, frames, dspInfo ? dspInfo->sampleRate : 0.0, requests);
}

void ReWireDevice::fillTransport() {
    // A slaved device follows the source's record; if there is none, the module's own transport
    // below is used instead.
    const SyncInfo* sync = slaved_ ? getSyncInfo() : nullptr;
    if (sync) {
        input_.position = rewiredevice::saturated(sync->ppqPos * rewire::kTicksPerQuarter);
        // In thousandths of a beat per minute; a source without a tempo is sent as 120.
        input_.tempo = sync->tempo == 0.0 ? 120000 : rewiredevice::saturated(sync->tempo * 1000.0);
        // Both numbers are replaced together: 3/0 goes out as 4/4, not 3/4.
        const bool signature = sync->numerator != 0 && sync->denominator != 0;
        input_.numerator = signature ? sync->numerator : 4;
        input_.denominator = signature ? sync->denominator : 4;
        input_.loopStart = rewiredevice::saturated(sync->cycleStartPos * rewire::kTicksPerQuarter);
        input_.loopEnd = rewiredevice::saturated(sync->cycleEndPos * rewire::kTicksPerQuarter);
        input_.loopOn = sync->looping ? 1 : 0;
        input_.transportMode = !sync->playing ? 0 : sync->transportChanged ? 2 : 1;
        return;
    }
    const ReWireTransport& t = transport_;
    // Rounded for the device alone; transport_ keeps the fraction, so rounding does not add up
    // over the blocks.
    input_.position = static_cast<std::int32_t>(std::lround(t.position));
    input_.tempo = t.tempo;
    input_.numerator = t.numerator;
    input_.denominator = t.denominator;
    input_.loopStart = t.loopStart;
    input_.loopEnd = t.loopEnd;
    input_.loopOn = t.loopOn ? 1 : 0;
    input_.transportMode = !t.playing ? 0 : t.jumped ? 2 : 1;
}

// Note-offs past the drive's room go first into the next drive, at its
// start: dropped, their notes would sound in the device for good.
void ReWireDevice::sendMIDI() {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < carriedCount_; ++i)
        inputEvents_[static_cast<std::size_t>(n++)] = carriedNoteOffs_[static_cast<std::size_t>(i)];
    carriedCount_ = 0;
    for (std::uint32_t k = 0; k < midiInCount; ++k) {
        const std::int32_t bus = portToBus_[k] < 0 ? 0 : portToBus_[k];
        for (const MIDIEvent& e : midiIn[k]) {
            // A note-on with velocity 0 is a note-off in MIDI. Rewriting it here (0x93 with data2
            // 0 becomes kind 0x80, channel 3) lets it be carried over like the others.
            std::uint32_t kind = e.status & 0xF0u;
            if (kind == 0x90 && e.data2 == 0)
                kind = 0x80;
            if (!rewiredevice::isChannelKind(kind))
                continue;
            // Once the buffer is full, other messages are dropped, and note-offs are kept until
            // the carry buffer is full as well.
            const bool fits = n < kInputEventCapacity;
            if (!fits && (kind != 0x80 || carriedCount_ == kInputEventCapacity))
                continue;
            rewire::Event& out = fits ? inputEvents_[static_cast<std::size_t>(n++)]
                                      : carriedNoteOffs_[static_cast<std::size_t>(carriedCount_++)];
            out = rewire::Event{};
            out.type = rewire::kMIDIEvent;
            // A carried event belongs to the next drive, where its offset in this block means
            // nothing.
            out.first = fits ? e.offset : 0;
            // The words hold bus, channel, kind and the two data bytes: status 0x93 with 60 and
            // 100 on bus 2 becomes 2, 3, 0x90, 60, 100. readEvents unpacks the same layout.
            out.words[0] = static_cast<std::uint16_t>(bus);
            out.words[1] = static_cast<std::uint16_t>(e.status & 0x0F);
            out.words[2] = static_cast<std::uint16_t>(kind);
            out.words[3] = static_cast<std::uint16_t>(e.data1 & 0x7F);
            out.words[4] = static_cast<std::uint16_t>(e.data2 & 0x7F);
        }
    }
    input_.eventCount = n;
}

// Queues the device's MIDI on the output ports and gathers its transport requests in r, which
// driveAudio applies when it advances the transport. Of two requests of one kind in a drive, the
// later wins.
void ReWireDevice::readEvents(ReWireRequests& r) {
    // The device's count is its word only: no more than the buffer holds.
    const std::int32_t count = std::clamp(output_.eventCount, 0, outputCapacity_);
    const std::int32_t last = std::max(input_.frames - 1, 0);
    for (std::int32_t i = 0; i < count; ++i) {
        const rewire::Event& e = outputEvents_[static_cast<std::size_t>(i)];
        switch (e.type) {
        case rewire::kMIDIEvent: {
            if (idleDriving_)
                break;
            const std::uint16_t bus = e.words[0];
            const std::int32_t port = bus < busToPort_.size() && busToPort_[bus] >= 0 ? busToPort_[bus] : 0;
            const std::uint32_t kind = e.words[2];
            if (static_cast<std::uint32_t>(port) >= midiOutCount || !rewiredevice::isChannelKind(kind))
                break;
            MIDIEvent m;
            m.status = static_cast<std::uint8_t>(kind | (e.words[1] & 0x0Fu));
            m.data1 = static_cast<std::uint8_t>(e.words[3] & 0x7F);
            m.data2 = static_cast<std::uint8_t>(e.words[4] & 0x7F);
            // Held inside the block just driven: with 256 frames, an offset of 300 becomes 255.
            m.offset = std::clamp(e.first, 0, last);
            midiOut[port].push_back(m);
            break;
        }
        case rewire::kRepositionRequest:
            r.hasPosition = true;
            r.position = e.first;
            r.jump = true;
            break;
        case rewire::kSignatureRequest: {
            // Numerator in the low byte, denominator in the next: 0x0403 is 3/4.
            const auto numerator = static_cast<std::uint16_t>(e.first & 0xFF);
            const auto denominator = static_cast<std::uint16_t>((e.first >> 8) & 0xFF);
            // A bar of no beats, or beats of no length, has no length.
            if (numerator > 0 && denominator > 0) {
                r.hasSignature = true;
                r.numerator = numerator;
                r.denominator = denominator;
            }
            break;
        }
        case rewire::kTempoRequest:
            r.hasTempo = true;
            r.tempo = e.first;
            break;
        case rewire::kLoopRequest:
            r.hasLoop = true;
            r.loopStart = e.first;
            r.loopEnd = e.second;
            r.loopOn = (e.words[0] & 0xFF) != 0;
            break;
        case rewire::kPlayRequest:
        case rewire::kStopRequest:
            r.hasPlaying = true;
            r.playing = e.type == rewire::kPlayRequest;
            r.jump = true;
            break;
        // Calls the locked variant directly, because the drive already holds driveLock_ and
        // routeMIDI would lock it again. Events after this one already use the new routes.
        case rewire::kBusesChanged: rebuildRoutesLocked(); break;
        default: break;
        }
    }
}

void ReWireDevice::routeMIDI() {
    {
        std::lock_guard<std::mutex> lock(driveLock_);
        rebuildRoutesLocked();
        // The text is shown right below, so idleDrive need not show it again.
        routeTextPending_.store(false);
    }
    if (Parameter* info = getParameter(MIDIInfoId)) {
        setParameter(info, std::string(routeText_.data(), ::strnlen(routeText_.data(), routeText_.size())));
        fireParameterUpdate(info, true);
    }
}

// Render thread too (a device that changed its buses): fixed storage only.
void ReWireDevice::rebuildRoutesLocked() {
    busToPort_.fill(-1);
    portToBus_.fill(-1);
    routeText_[0] = '\0';
    std::size_t used = 0;
    const auto append = [&](const char* format, auto... args) {
        if (used >= routeText_.size())
            return;
        const int n = std::snprintf(routeText_.data() + used, routeText_.size() - used, format, args...);
        // snprintf returns the length it wanted, not what it wrote, so a cut text would push used
        // past the array. Held at the last byte, it leaves later calls room for the terminator
        // alone.
        if (n > 0)
            used = std::min(routeText_.size() - 1, used + static_cast<std::size_t>(n));
    };
    rewire::EventInfo events;
    if (handle_ == 0 || !ReWireLibrary::isBound() ||
        rewiredevice::entry<rewire::GetEventInfoFunction>(rewire::kGetEventInfoImp)(handle_, &events) != 1) {
        // The routes stay at -1 and the text empty; the flag is still raised so that the display
        // loses the old routes.
        routeTextPending_.store(true);
        return;
    }
    const auto busInfo = rewiredevice::entry<rewire::GetEventBusInfoFunction>(rewire::kGetEventBusInfoImp);
    const auto channelInfo = rewiredevice::entry<rewire::GetEventChannelInfoFunction>(rewire::kGetEventChannelInfoImp);
    std::int16_t port = 0;
    for (std::uint16_t bus = 0; bus < 255; ++bus) {
        if (!events.usedBuses.test(bus))
            continue;
        rewire::BusInfo described;
        // A bus that cannot be described takes no port, so the ports stay consecutive: with buses
        // 0, 3 and 5 used and 3 failing, bus 5 gets port 1.
        if (busInfo(handle_, bus, &described) != 1)
            continue;
        // The name is printed with %s, so it must end within its array whatever the device wrote.
        described.name[sizeof described.name - 1] = '\0';
        busToPort_[bus] = port;
        portToBus_[static_cast<std::size_t>(port)] = static_cast<std::int16_t>(bus);
        append("----MIDI In:%d (ReWire Bus %d%s%s)----\n", port + 1, bus, described.name[0] ? " " : "",
               described.name);
        ++port;
        for (std::uint16_t channel = 0; channel < 16; ++channel) {
            const rewire::EventTarget target{bus, channel};
            rewire::ChannelInfo named;
            if (channelInfo(handle_, &target, &named) != 1)
                continue;
            named.name[sizeof named.name - 1] = '\0';
            append("chn:%2d %s\n", channel + 1, named.name);
        }
    }
    routeTextPending_.store(true);
}

} // namespace kestro
