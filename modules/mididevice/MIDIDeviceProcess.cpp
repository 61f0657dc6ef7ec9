// MIDIDevice's block: the input's drain before the block, the output's sends
// after it. Nothing here waits: the ring and the send queue are lock-free,
// the system-exclusive buffer and the controller queue are only tried.

#include "modules/mididevice/MIDIDevice.h"

#include "engine/device/DeviceManager.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/midi/MIDIDriver.h"
#include "engine/midi/SysexRecordSource.h"
#include "engine/module/ChannelInfo.h"
#include "engine/module/MIDINoteRoom.h"
#include "platform/clock/HostClock.h"

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace midi_device_process {

constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::int32_t kFourteenBitPartner = 32;

std::int32_t lastOffsetOf(std::int32_t frames) { return frames > 0 ? frames - 1 : 0; }

} // namespace midi_device_process
} // namespace

void MIDIDevice::clockTick(std::uint64_t sampleTime, bool preBlock) {
    if (!buffersReady || !dspInfo)
        return;
    if (preBlock && direction_ == 0 && midiOutCount > 0) {
        midiOut[0].clear();
        process();
        // Muted or bypassed: the notes let through would sound downstream
        // for good.
        if (requestedMode != ModeProcess || settledMode != ModeProcess) {
            midiOut[0].clear();
            midiOutRoom[0].endOpenNotes(midiOut[0]);
        } else if (monitoring && midiOutActivity) {
            markMIDIChannels(midiOutActivity[0], midiOut[0].data(), midiOut[0].size());
        }
        // This block is not pulled through the base, which would follow the
        // notes; a cable that goes ends the ones open.
        midiOutRoom[0].follow(midiOut[0]);
        // The pull of this block finds the output made.
        lastProcessedTime = sampleTime;
        return;
    }
    if (!preBlock && direction_ == 1) {
        if (requestedMode == ModeProcess) {
            gatherInputs(sampleTime, true);
            process();
        } else {
            endSentNotes();
        }
    }
}

void MIDIDevice::process() {
    if (direction_ == 0)
        drainInput();
    else
        sendOutput();
}

// Without jitter reduction the records take offsets 0, 1, 2, ...; with it
// their arrival between the previous drain and now places them. A drain
// that comes no later than the previous one has nothing to spread over.
std::int32_t MIDIDevice::offsetOf(std::int32_t index, std::uint64_t time, std::uint64_t elapsed,
                                  std::int32_t frames) const {
    const std::int32_t last = midi_device_process::lastOffsetOf(frames);
    if (!reduceJitter_.load(std::memory_order_relaxed))
        return std::min(index, last);
    if (time <= lastDrainTime_ || elapsed == 0)
        return 0;
    const double at = std::trunc(static_cast<double>(frames) * static_cast<double>(time - lastDrainTime_) /
                                 static_cast<double>(elapsed));
    return at >= frames ? last : static_cast<std::int32_t>(at);
}

void MIDIDevice::drainInput() {
    deviceEventsLength_ = 0;
    if (!driver_ || !driver_->isClaimedBy(this) || midiOutCount == 0)
        return;
    const std::uint64_t now = HostClock::now();
    const std::uint64_t elapsed = now > lastDrainTime_ ? now - lastDrainTime_ : 0;
    if (isOffline()) {
        driver_->discardRecords();
        driver_->takeSysex(deviceEvents_.get(), kDeviceEventsSize);
    } else {
        deviceEventsLength_ = driver_->takeSysex(deviceEvents_.get(), kDeviceEventsSize);
        const std::int32_t frames = dspInfo->bufferSize;
        const std::int32_t most = maxEventsPerBlock_.load(std::memory_order_relaxed);
        std::vector<MIDIEvent>& out = midiOut[0];
        MIDIInputRecord record;
        for (std::int32_t i = 0; i < most && driver_->nextRecord(record); ++i) {
            MIDIEvent e = makeMIDIEvent(record.bytes[0], record.bytes[1], record.bytes[2],
                                        offsetOf(i, record.time, elapsed, frames));
            e.timeStamp = record.time;
            out.push_back(e);
        }
    }
    lastDrainTime_ = HostClock::now();
    applyCCEvents(midiOut[0]);
}

void MIDIDevice::sendSysexOfSources() {
    for (const InputConnection& c : connections) {
        if (!c.source)
            continue;
        std::size_t count = 0;
        if (const std::uint8_t* bytes = c.source->getDeviceEvents(count); bytes && count > 0)
            driver_->sendSysex(bytes, count);
        if (const auto* records = dynamic_cast<const SysexRecordSource*>(c.source))
            for (const SysexRecord& r : records->getSysexRecords())
                if (r.count() != 0)
                    driver_->sendSysex(r.bytes, std::min<std::size_t>(r.count(), SysexRecord::kSize - 1));
    }
}

void MIDIDevice::sendOutput() {
    sending_.clear();
    controllerQueue_.take(sending_);
    // Offline nothing goes out, and the taken values are dropped.
    if (isOffline() || !driver_ || !driver_->isClaimedBy(this) || midiInCount == 0) {
        sending_.clear();
        return;
    }
    sendSysexOfSources();
    const std::uint64_t blockHost = blockHostNanos();
    const std::int32_t frames = dspInfo->bufferSize;
    std::int32_t lastOffset = 0;
    for (const MIDIEvent& e : midiIn[0]) {
        // Only well-formed messages leave the process.
        if (e.status < 0x80)
            continue;
        const std::int32_t offset = std::clamp(e.offset, 0, midi_device_process::lastOffsetOf(frames));
        driver_->send(e.status, e.data1 & 0x7F, e.data2 & 0x7F, offset, blockHost, dspInfo->bufferSizeInverse,
                      dspInfo->bufferDuration);
        lastOffset = std::max(lastOffset, offset);
    }
    sentNotes_.follow(midiIn[0]);
    sendControllers(lastOffset, blockHost, frames);
}

std::uint64_t MIDIDevice::blockHostNanos() const {
    const auto* instance = dynamic_cast<const VorbelInstance*>(getContext());
    return instance ? DeviceManager::instance().getHostTimeNanos(const_cast<VorbelInstance*>(instance))
                    : HostClock::now();
}

// A muted or bypassed output sends nothing, so the note-offs of what it has
// sent would never reach the device: the notes still sounding there end at
// the start of the first such block, in channel and key order.
void MIDIDevice::endSentNotes() {
    if (sentNotes_.openNotes() == 0)
        return;
    if (!isOffline() && driver_ && driver_->isClaimedBy(this)) {
        const std::uint64_t blockHost = blockHostNanos();
        const MIDINoteRoom::Keys& keys = sentNotes_.openKeys();
        for (std::size_t key = 0; key < keys.size(); ++key)
            if (keys.test(key))
                driver_->send(static_cast<std::uint8_t>(0x80 | key / 128), static_cast<std::uint8_t>(key % 128), 0, 0,
                              blockHost, dspInfo->bufferSizeInverse, dspInfo->bufferDuration);
    }
    sentNotes_.clear();
}

// Each changed controller behind the block's last event, in ascending id,
// one offset further each (at most the block's last); a controller of a
// 14-bit type sends its high seven bits and, on the next offset, its low
// seven on controller n + 32. Above controller 95 there is no n + 32: such
// a controller sends its high seven bits alone.
void MIDIDevice::sendControllers(std::int32_t lastOffset, std::uint64_t blockHost, std::int32_t frames) {
    const std::int32_t last = midi_device_process::lastOffsetOf(frames);
    std::int32_t offset = lastOffset;
    const double inverse = dspInfo->bufferSizeInverse;
    const double seconds = dspInfo->bufferDuration;
    sending_.forEach([&](std::int32_t id, double value) {
        offset = std::min(offset + 1, last);
        const auto status = static_cast<std::uint8_t>(midi_device_process::kControlChange | (id / 128));
        const auto n = static_cast<std::uint8_t>(id % 128);
        // A NaN value (a link or OSC can set one) sends 0: its cast to an
        // integer would be undefined.
        const double v01 = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
        if (ccType(id) != Absolute7) {
            const auto v = static_cast<std::int32_t>(std::trunc(16383.0 * v01));
            driver_->send(status, n, static_cast<std::uint8_t>(v / 128), offset, blockHost, inverse, seconds);
            if (n + midi_device_process::kFourteenBitPartner <= 127) {
                offset = std::min(offset + 1, last);
                driver_->send(status, static_cast<std::uint8_t>(n + midi_device_process::kFourteenBitPartner),
                              static_cast<std::uint8_t>(v % 128), offset, blockHost, inverse, seconds);
            }
        } else {
            const auto v = static_cast<std::int32_t>(std::trunc(127.0 * v01 + 0.5));
            driver_->send(status, n, static_cast<std::uint8_t>(v), offset, blockHost, inverse, seconds);
        }
    });
    sending_.clear();
}

} // namespace kestro
