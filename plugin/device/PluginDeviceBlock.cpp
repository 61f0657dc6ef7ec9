// One host block through the layout. The host's transport is published to
// every sync listener, the host's audio and MIDI become the device's
// outputs, every cable into the device's inputs is pulled (which processes
// the layout on demand), and the results go back to the host as audio and
// MIDI. Everything runs on the render thread under the instance's graph
// lock, taken by try-lock only; whenever the block cannot run, the host's
// outputs get silence rather than whatever its buffers held.
//
// _inCallback is raised for the whole call, before _playing is looked at:
// onStop clears _playing and then waits for _inCallback, so once it returns
// no call reads the DSP context or the buffers that a reset replaces.

#include "plugin/device/PluginDevice.h"

#include "engine/dsp/BlockSum.h"
#include "engine/device/DeviceManager.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/dsp/ShortBlockMeter.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/PluginHostInterface.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/EventSort.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kestro {

namespace {

double nowSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::size_t samples(std::int32_t n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

template <class To, class From>
void convert(To* __restrict to, const From* __restrict from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        to[i] = static_cast<To>(from[i]);
}

std::int32_t offsetOf(const MIDIEvent& event) { return event.offset; }

// The context's frames for one short block (none: the context is left as
// it is); the whole block again when the block ends, also by an exception.
class ShortFrames {
public:
    ShortFrames(DSPInfo* info, std::int32_t frames) : info_(info) {
        if (info_)
            info_->setBlockFrames(frames);
    }
    ~ShortFrames() {
        if (info_)
            info_->setBlockFrames(info_->blockSize);
    }
    ShortFrames(const ShortFrames&) = delete;
    ShortFrames& operator=(const ShortFrames&) = delete;

private:
    DSPInfo* info_;
};

// The block's flush-to-zero mode is undone by the end of the block, which an
// exception skips; the host's thread gets its own mode back regardless.
std::uint32_t floatingPointMode() {
#if defined(__SSE2__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

void restoreFloatingPointMode(std::uint32_t mode) {
#if defined(__SSE2__)
    _mm_setcsr(mode);
#else
    (void)mode;
#endif
}

MIDIEvent toEvent(const HostMIDIRecord& record) {
    MIDIEvent event;
    event.status = record.status;
    event.data1 = record.data1;
    event.data2 = record.data2;
    event.port = record.port;
    event.offset = record.offset;
    static_assert(sizeof(event.cents) == sizeof(record.word));
    std::memcpy(&event.cents, &record.word, sizeof(record.word));
    return event;
}

HostMIDIRecord toRecord(const MIDIEvent& event, std::uint8_t port) {
    HostMIDIRecord record;
    record.status = event.status;
    record.data1 = event.data1;
    record.data2 = event.data2;
    record.port = port;
    record.offset = event.offset;
    std::memcpy(&record.word, &event.cents, sizeof(record.word));
    return record;
}

} // namespace

void PluginDevice::processInternalBlock(const float* const* inputs, float* const* outputs, std::int32_t frames,
                                        const HostMIDIList& midiIn, HostMIDIList& midiOut,
                                        const HostTransportRecord& transport) {
    runBlock<float>(inputs, outputs, frames, midiIn, midiOut, transport);
}

void PluginDevice::processInternalBlock64(const double* const* inputs, double* const* outputs, std::int32_t frames,
                                          const HostMIDIList& midiIn, HostMIDIList& midiOut,
                                          const HostTransportRecord& transport) {
#if VORBEL_DOUBLE_SAMPLES
    runBlock<double>(inputs, outputs, frames, midiIn, midiOut, transport);
#else
    // The 32-bit build's shell never holds 64-bit buffers.
    writeSilence(outputs, frames);
#endif
}

// --- the steps before the lock ------------------------------------------------------------------

template <class HostSample>
void PluginDevice::runBlock(const HostSample* const* inputs, HostSample* const* outputs, std::int32_t frames,
                            const HostMIDIList& midiIn, HostMIDIList& midiOut, const HostTransportRecord& transport) {
    _inCallback = true;
    if (_firstCallback.exchange(false))
        logFirstCallback();
    if (blockCanRun(outputs, frames))
        runInLock(inputs, outputs, frames, midiIn, midiOut, transport);
    _inCallback = false;
}

template <class HostSample>
void PluginDevice::writeSilence(HostSample* const* outputs, std::int32_t frames) const {
    if (!outputs)
        return;
    const std::uint32_t n = _hostAudioOuts;
    for (std::uint32_t k = 0; k < n; ++k)
        if (outputs[k])
            std::fill(outputs[k], outputs[k] + samples(frames), HostSample(0));
}

template <class HostSample>
bool PluginDevice::blockCanRun(HostSample* const* outputs, std::int32_t frames) {
    if (!_playing || _halted || !_inst || !dspInfo) {
        writeSilence(outputs, frames);
        return false;
    }
    // A frame count other than the context's block still runs (runChunks):
    // the shell asks for a new context off the render thread, and until it
    // is in place the layout keeps its old block.
    return true;
}

void PluginDevice::logFirstCallback() {
    TraceLog::infof("%p PluginDevice in its first callback", static_cast<void*>(_inst));
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    double values[4];
    for (double& value : values)
        value = std::rand() / 2147483647.0;
    TraceLog::infof("%p Testing random numbers: %g %g %g %g", static_cast<void*>(_inst), values[0], values[1],
                    values[2], values[3]);
}

// --- under the graph lock ------------------------------------------------------------------------

template <class HostSample>
void PluginDevice::runInLock(const HostSample* const* inputs, HostSample* const* outputs, std::int32_t frames,
                             const HostMIDIList& midiIn, HostMIDIList& midiOut,
                             const HostTransportRecord& transport) {
    if (!_inst->GraphTryLock()) {
        TraceLog::error("Slave _inst->GraphTryLock() FAILED!! BIG graph operation taking place");
        writeSilence(outputs, frames);
        return;
    }
    _inst->rendering = 1;
    const double start = nowSeconds();
    DeviceManager& manager = DeviceManager::instance();
    if (!manager.isPlaying(_inst, false)) {
        TraceLog::errorf("%p Plugin DuplexCallback after stop!!!", static_cast<void*>(_inst));
        writeSilence(outputs, frames);
    } else if (!_blockBuffersReady || _bufferBlock <= 0) {
        writeSilence(outputs, frames);
    } else {
        runChunks(inputs, outputs, frames, midiIn, midiOut, transport);
        measureLoad(start);
    }
    _inst->rendering = 0;
    _inst->GraphUnlock();
}

// The layout runs blocks of its context. A host call of another length is
// cut into blocks of that size; a piece shorter than the block runs as a
// block of exactly its frames (the context's frame count set for that block
// and put back after it), so the layout's time follows the host's. A layout
// that cannot (ShortBlockCheck) runs one whole block whose input ends in
// silence and hands back only the piece's frames: those are exact, since no
// module's output depends on input that comes after it, but the layout's
// time runs ahead of the host by the padding.
template <class HostSample>
void PluginDevice::runChunks(const HostSample* const* inputs, HostSample* const* outputs, std::int32_t frames,
                             const HostMIDIList& midiIn, HostMIDIList& midiOut,
                             const HostTransportRecord& transport) {
    const std::int32_t block = _bufferBlock;
    if (frames == block) {
        runLocked(inputs, outputs, frames, midiIn, midiOut, transport);
        return;
    }
    std::array<const HostSample*, kMaxHostChannels> in{};
    std::array<HostSample*, kMaxHostChannels> out{};
    const std::size_t ins = std::min<std::size_t>(_hostAudioIns.load(), kMaxHostChannels);
    const std::size_t outs = std::min<std::size_t>(_hostAudioOuts.load(), kMaxHostChannels);
    for (std::int32_t start = 0; start < frames; start += block) {
        const std::int32_t length = std::min(block, frames - start);
        const bool exact = length < block && _shortBlocks.fits(_inst->getTopGroup(), dspInfo);
        for (std::size_t k = 0; k < ins; ++k)
            in[k] = inputs && inputs[k] ? inputs[k] + start : nullptr;
        for (std::size_t k = 0; k < outs; ++k)
            out[k] = outputs && outputs[k] ? outputs[k] + start : nullptr;
        _chunkMIDIIn.clear();
        for (const HostMIDIRecord& record : midiIn)
            if (record.offset >= start && (record.offset < start + length || start + length == frames)) {
                // Fits: sized at the context change for the host ring's bound.
                if (_chunkMIDIIn.size() < _chunkMIDIIn.capacity()) {
                    _chunkMIDIIn.push_back(record);
                    _chunkMIDIIn.back().offset -= start;
                    // A short block has no frame past its end.
                    if (exact)
                        _chunkMIDIIn.back().offset = std::min(_chunkMIDIIn.back().offset, length - 1);
                }
            }
        HostTransportRecord piece = transport;
        transportPiece(transport, start, length, frames, piece);
        const std::size_t before = midiOut.size();
        {
            const ShortFrames shortFrames(exact ? dspInfo : nullptr, length);
            runLocked(inputs ? in.data() : nullptr, outputs ? out.data() : nullptr, length, _chunkMIDIIn, midiOut,
                      piece);
        }
        for (std::size_t i = before; i < midiOut.size(); ++i)
            midiOut[i].offset += start;
    }
}

void PluginDevice::transportPiece(const HostTransportRecord& whole, std::int32_t start, std::int32_t length,
                                  std::int32_t frames, HostTransportRecord& piece) {
    piece = whole;
    if (start == 0 && length == frames)
        return;
    const double share = frames > 0 ? whole.blockPpqAdvance / frames : 0.0;
    piece.samplePos = whole.samplePos + start;
    piece.ppqPos = whole.ppqPos + share * start;
    piece.prevPpqPos = start == 0 ? whole.prevPpqPos : whole.ppqPos + share * (start - length);
    piece.blockLength = static_cast<std::int16_t>(length);
    piece.blockPpqAdvance = share * length;
    if (start > 0)
        piece.transportChanged = 0;
    if (whole.nextBarOffset >= start && whole.nextBarOffset < 9999999) {
        piece.nextBarOffset = whole.nextBarOffset - start;
        piece.barInBlock = piece.nextBarOffset < length ? 1 : 0;
    } else {
        piece.nextBarOffset = 9999999;
        piece.barInBlock = 0;
    }
}

template <class HostSample>
void PluginDevice::runLocked(const HostSample* const* inputs, HostSample* const* outputs, std::int32_t frames,
                             const HostMIDIList& midiIn, HostMIDIList& midiOut,
                             const HostTransportRecord& transport) {
    DeviceManager& manager = DeviceManager::instance();
    const std::uint32_t mode = floatingPointMode();
    try {
        copyTransportInto(transport, getSourceSyncInfo());
        manager.beginBlock(_inst);
        takeHostAudio(inputs, frames);
        takeHostMIDI(midiIn);
        const std::uint64_t time = manager.getSampleTime(_inst);
        sendHostAudio(outputs, frames, time);
        if (_hasLatencyTailInputs)
            readLatencyAndTail(time);
        sendHostMIDI(midiOut, time);
        manager.endBlock(_inst);
    } catch (const std::exception& e) {
        restoreFloatingPointMode(mode);
        reportCrash(e.what());
        writeSilence(outputs, frames);
    } catch (...) {
        restoreFloatingPointMode(mode);
        reportCrash(nullptr);
        writeSilence(outputs, frames);
    }
}

void PluginDevice::reportCrash(const char* what) {
    if (!_halted.exchange(true)) {
        _inst->pushEvent(AudioCrash, nullptr);
        if (what)
            TraceLog::errorf("std::exception(%s) in audio thread setting crashed flag", what);
        else
            TraceLog::error("unknown exception in audio thread setting crashed flag");
    }
    if (what)
        TraceLog::errorf("std::exception in slave audio thread:%s", what);
    else
        TraceLog::error("Unknown exception in slave audio thread!!!");
}

void PluginDevice::measureLoad(double startSeconds) {
    DeviceManager& manager = DeviceManager::instance();
    const double load = (nowSeconds() - startSeconds) * _blocksPerSecond;
    if (load >= _overloadThreshold)
        manager.setOverloadFlag(_inst);
    const double smoothed = _cpuLoad.load(std::memory_order_relaxed) * 0.95 + load * 0.049999;
    _cpuLoad.store(smoothed, std::memory_order_relaxed);
    const float value = static_cast<float>(smoothed);
    manager.setCPULoads(_inst, &value, 1);
}

// --- host audio and MIDI in --------------------------------------------------------------------

template <class HostSample>
void PluginDevice::takeHostAudio(const HostSample* const* inputs, std::int32_t frames) {
    // More host channels than the device was built with are left out until
    // its pins are rebuilt.
    const std::uint32_t n = std::min(_hostAudioIns.load(), _numAudioOuts);
    for (std::uint32_t k = 0; k < n; ++k) {
        Sample* to = hostInputBuffer(k);
        const HostSample* from = inputs ? inputs[k] : nullptr;
        if (from)
            convert(to, from, samples(frames));
        else
            std::fill(to, to + samples(frames), Sample(0));
        // A short call's block goes on in silence.
        if (frames < _bufferBlock)
            std::fill(to + samples(frames), to + samples(_bufferBlock), Sample(0));
    }
    if (!isMonitoring())
        return;
    double decay = _meterDecay, seconds = _blockSeconds;
    shortBlockMeterStep(*dspInfo, decay, seconds);
    for (std::uint32_t k = 0; k < n; ++k)
        if (PortMeter* meter = getSampleOutMeter(k))
            meter->update(hostInputBuffer(k), blockFrames(), decay, seconds);
}

void PluginDevice::takeHostMIDI(const HostMIDIList& midiIn) {
    _hostMIDIEvents.clear();
    for (const HostMIDIRecord& record : midiIn)
        _hostMIDIEvents.push_back(toEvent(record));
    stableSortByOffset(_hostMIDIEvents, _sortScratch, offsetOf);
    _hostMIDIInNotes.follow(_hostMIDIEvents);
    if (isMonitoring() && midiOutCount > 0)
        if (ValueMailbox* box = getMIDIOutActivity(0))
            markMIDIChannels(*box, _hostMIDIEvents.data(), _hostMIDIEvents.size());
}

// --- the layout's audio and MIDI out -------------------------------------------------------------

void PluginDevice::runRenderPlan(std::uint32_t built, std::uint64_t time) {
    if (!_renderPlan.current(built)) {
        // The requests render a short block; the plan is compiled and first
        // run in a whole one.
        if (dspInfo->bufferSize < _bufferBlock)
            return;
        _renderPlan.begin(built);
        _renderPlan.addLeaf(this);  // hands out the host's audio without pulling
        for (std::uint32_t k = 0; k < built; ++k)
            for (const InputConnection& c : connections)
                if (c.source && c.input && c.input->kind == PortKind::Sample && c.input->indexInKind == k)
                    _renderPlan.addRoot(c.source);
    }
    _renderPlan.run(time);
}

std::size_t PluginDevice::blockFrames() const {
    return std::min(samples(_bufferBlock), samples(dspInfo ? dspInfo->bufferSize : 0));
}

void PluginDevice::sumCables(std::uint32_t input, std::uint64_t time, Sample* sum, bool olderAccessor) {
    const std::size_t n = blockFrames();
    for (const InputConnection& c : connections) {
        if (!c.source || !c.input || c.input->kind != PortKind::Sample || c.input->indexInKind != input)
            continue;
        Sample* block = dspInfo->silentBuffer;
        if (olderAccessor) {
            _scratchMIDIEvents.clear();
            c.source->getOutputAt(c.sourceOutput, time, &block, &_scratchMIDIEvents, nullptr, nullptr);
        } else {
            c.source->getSampleOutput(c.sourceOutput, time, &block);
        }
        if (block)
            addBlock(sum, block, n);
    }
}

template <class HostSample>
void PluginDevice::sendHostAudio(HostSample* const* outputs, std::int32_t frames, std::uint64_t time) {
    const std::uint32_t hostOutputs = _hostAudioOuts;
    const std::uint32_t built = std::min(hostOutputs, _numAudioIns);
    Sample* sum = _sumBuffer.data();
    runRenderPlan(built, time);
    for (std::uint32_t k = 0; k < hostOutputs; ++k) {
        HostSample* out = outputs ? outputs[k] : nullptr;
        if (k >= built) {
            // A host channel the device has no input for.
            if (out)
                std::fill(out, out + samples(frames), HostSample(0));
            continue;
        }
        std::fill(sum, sum + blockFrames(), Sample(0));
        sumCables(k, time, sum, false);
        if (out)
            convert(out, sum, samples(frames));
        if (isMonitoring())
            if (PortMeter* meter = getSampleInMeter(k)) {
                double decay = _meterDecay, seconds = _blockSeconds;
                shortBlockMeterStep(*dspInfo, decay, seconds);
                meter->update(sum, blockFrames(), decay, seconds);
            }
    }
}

void PluginDevice::readLatencyAndTail(std::uint64_t time) {
    Sample* latency = _latencyTailBuffers.data();
    Sample* tail = latency + _bufferBlock;
    std::fill(latency, tail + _bufferBlock, Sample(0));
    sumCables(_numAudioIns, time, latency, true);
    sumCables(_numAudioIns + 1, time, tail, true);
    PluginHostInterface* host = _inst->hostInterface;
    if (latency[0] != _lastLatency.load()) {
        _lastLatency = latency[0];
        if (host)
            host->latencyChanged(toMilliseconds(latency[0], true));
    }
    if (tail[0] != _lastTail.load()) {
        _lastTail = tail[0];
        if (host)
            host->tailChanged(toMilliseconds(tail[0], true));
    }
}

void PluginDevice::sendHostMIDI(HostMIDIList& midiOut, std::uint64_t time) {
    // What goes to the host stays in the room its list was made with, so a
    // flood of several cables never allocates here; every port keeps places
    // for the ends of the notes it let through.
    const std::size_t room = std::max(midiOut.capacity(), kHostMIDIBound);
    const bool cableEnds = removedCableNotesDue();
    for (std::uint32_t j = 0; j < midiInCount; ++j) {
        MIDINoteRoom& portRoom = _hostMIDIRooms[j];
        std::size_t taken = midiOut.size();
        for (std::size_t k = 0; k < _hostMIDIRooms.size(); ++k)
            if (k != j)
                taken += _hostMIDIRooms[k].openNotes();
        const std::size_t portSpace = room > taken ? std::min(room - taken, MIDINoteRoom::kPortRoom) : 0;
        _gatheredMIDIEvents.clear();
        if (cableEnds)
            endRemovedCableNotes(j, _gatheredMIDIEvents);
        bool cabled = false;
        for (const InputConnection& c : connections)
            if (c.source && c.input && c.input->kind == PortKind::MIDI && c.input->indexInKind == j) {
                cabled = true;
                _cableMIDIEvents.clear();
                c.source->getMIDIOutput(c.sourceOutput, time, _cableMIDIEvents);
                for (const MIDIEvent& event : _cableMIDIEvents)
                    portRoom.add(_gatheredMIDIEvents, event, portSpace);
            }
        if (!cabled)
            portRoom.clear();
        if (_gatheredMIDIEvents.empty())
            continue;
        // Several cables merge by offset; equal offsets keep the cable order.
        stableSortByOffset(_gatheredMIDIEvents, _sortScratch, offsetOf);
        if (isMonitoring())
            if (ValueMailbox* box = getMIDIInActivity(j))
                markMIDIChannels(*box, _gatheredMIDIEvents.data(), _gatheredMIDIEvents.size());
        for (const MIDIEvent& event : _gatheredMIDIEvents)
            midiOut.push_back(toRecord(event, static_cast<std::uint8_t>(j)));
    }
    if (cableEnds)
        removedCableNotesEnded();
}

MIDINoteRoom* PluginDevice::inputNotes(std::uint32_t k) {
    return k < _hostMIDIRooms.size() ? &_hostMIDIRooms[k] : nullptr;
}

// Every MIDI output hands out the host's MIDI of the block.
const MIDINoteRoom* PluginDevice::outputNotes(std::uint32_t) const { return &_hostMIDIInNotes; }

// --- what the layout pulls from the device -------------------------------------------------------

Sample* PluginDevice::hostInputBuffer(std::uint32_t k) {
    if (!_blockBuffersReady || k >= _numAudioOuts)
        return nullptr;
    return _convertedBuffers.data() + static_cast<std::size_t>(k) * samples(_bufferBlock);
}

void PluginDevice::handOut(ChannelInfo* output, Sample** block) {
    if (!block || !output)
        return;
    if (!isActive() || !buffersReady) {
        // As any inactive module: its first output, untouched.
        if (sampleOutCount && sampleOut)
            *block = sampleOut[0];
        else if (sampleOutCount && dspInfo)
            *block = dspInfo->silentBuffer;
        return;
    }
    const std::uint32_t k = output->indexInKind;
    if (output->kind != PortKind::Sample || k >= sampleOutCount)
        return;
    Sample* own = sampleOut[k];
    if (const Sample* from = hostInputBuffer(k))
        std::memcpy(own, from, samples(_bufferBlock) * sizeof(Sample));
    *block = own;
}

void PluginDevice::getOutputAt(ChannelInfo* output, std::uint64_t time, Sample** block,
                               std::vector<MIDIEvent>* midi, float** magnitudePlanes, float** frequencyPlanes) {
    if (!output)
        return;
    if (output->kind == PortKind::Sample || !isActive()) {
        handOut(output, block);
        return;
    }
    if (output->kind == PortKind::MIDI && midi && midi != &_hostMIDIEvents)
        midi->insert(midi->end(), _hostMIDIEvents.begin(), _hostMIDIEvents.end());
}

#if VORBEL_HAS_DISCRETE
void PluginDevice::getSampleOutput(ChannelInfo* output, std::uint64_t time, Sample** block) {
    handOut(output, block);
}

void PluginDevice::getMIDIOutput(ChannelInfo* output, std::uint64_t time, std::vector<MIDIEvent>& events) {
    if (isActive() && &events != &_hostMIDIEvents)
        events.insert(events.end(), _hostMIDIEvents.begin(), _hostMIDIEvents.end());
}
#endif

} // namespace kestro
