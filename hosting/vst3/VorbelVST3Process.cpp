// One block of a hosted VST3 plug-in on the render thread: transport, the
// audio copied (or narrowed to single precision), MIDI as note events and
// as parameter points through the controller's MIDI assignments, the
// values handed over from the GUI thread, the process call, then the
// audio, output parameter changes and output events back. The render
// thread only try-locks: a busy block writes silence and counts.

#include "hosting/vst3/VorbelVST3.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/SyncInfo.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace kestro {

using namespace vst3;

namespace {
namespace vst3process {

// Uses the monotonic clock, so a change of the wall-clock time does not make the plug-in's system
// time jump.
std::int64_t nowNanos() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// MIDI lets a note-on with velocity 0 stand for a note-off; 0x93 with data2 0 counts as one.
// gatherMidi and chooseNoteEvents both rely on this test to decide what may be dropped.
bool isNoteOff(const MIDIEvent& e) {
    const std::uint8_t kind = e.status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && (e.data2 & 0x7F) == 0);
}

// Rounds to the nearest step: 0.5 becomes 63.5 + 0.5 = 64. The negated comparison also sends NaN
// to 0, which a plain "< 0" would let through to the cast, where it is undefined.
std::uint8_t toByte(float v) {
    const float scaled = v * 127.0f + 0.5f;
    if (!(scaled >= 0.0f))
        return 0;
    return scaled >= 127.0f ? 127 : static_cast<std::uint8_t>(scaled);
}

std::uint8_t clamp7(std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 127)); }

} // namespace vst3process
} // namespace

// Brings the plug-in up in the order VST3 demands: setup, then active, then processing. Failures
// of these calls are logged and the sequence goes on. While mutex_ is held, process() fails its
// try-lock and writes silence.
void VorbelVST3::start() {
    if (!audioProcessor_) {
        TraceLog::error("no _audioProcessor!?!?");
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    offline_ = dspInfo && dspInfo->offline.load() != 0;
    // Falls back to 512 frames at 44100 Hz when no dspInfo exists yet.
    ProcessSetup setup{offline_ ? kOffline : kRealtime, use32Bit_ ? kSample32 : kSample64,
                       dspInfo ? dspInfo->bufferSize : 512, dspInfo ? dspInfo->sampleRate : 44100.0};
    if (const tresult r = audioProcessor_->setupProcessing(setup); r != kResultOk)
        TraceLog::error("setupProcessing failed " + pluginName_ + " :" + std::to_string(r));
    if (!component_) {
        TraceLog::error("no _component!?!?");
        return;
    }
    if (const tresult r = component_->setActive(true); r != kResultOk)
        TraceLog::error("setActive failed " + pluginName_ + " :" + std::to_string(r));
    // kNotImplemented is accepted here and in stop(), because a plug-in may leave setProcessing
    // out.
    if (const tresult r = audioProcessor_->setProcessing(true); r != kResultOk && r != kNotImplemented)
        TraceLog::error("setProcessing failed " + pluginName_ + " :" + std::to_string(r));
    processing_ = true;
    // A latency is a sample count, 3 included.
    const std::uint32_t latency = audioProcessor_->getLatencySamples();
    // Asked again after activation, since a plug-in may settle its latency during setup.
    if (latency != latencySamples_.load()) {
        TraceLog::info("latency changed to " + std::to_string(latency));
        latencySamples_.store(latency);
        latencyValue_.store(static_cast<double>(latency));
    }
}

// Undoes start() in reverse: processing off before the component goes inactive. Waiting for mutex_
// makes sure that no block is inside the plug-in while this happens.
void VorbelVST3::stop() {
    clearChannels(1, PortKind::Sample);
    clearChannels(1, PortKind::MIDI);
    std::lock_guard<std::mutex> lock(mutex_);
    if (audioProcessor_) {
        if (const tresult r = audioProcessor_->setProcessing(false); r != kResultOk && r != kNotImplemented)
            TraceLog::error("setProcessing(false) failed : " + pluginName_);
    }
    if (component_) {
        if (component_->setActive(false) != kResultOk)
            TraceLog::error("setActive(false) failed : " + pluginName_);
    }
    processing_ = false;
}

// Works without mutex_, because process() calls it when it failed to get that lock; it touches the
// module's output ports and not the plug-in's buffers.
void VorbelVST3::silenceOutputs() {
    const std::size_t frames = dspInfo ? static_cast<std::size_t>(dspInfo->bufferSize) : 0;
    for (std::uint32_t k = 0; k < sampleOutCount; ++k)
        if (sampleOut && sampleOut[k])
            std::fill(sampleOut[k], sampleOut[k] + frames, Sample(0));
}

// Fills the transport from the sync source if there is one, else from a free-running default. The
// state flags are rebuilt from scratch for each block, so a flag from the last one cannot linger.
// Needs dspInfo, which process() checks.
void VorbelVST3::fillContext() {
    processContext_.sampleRate = dspInfo->sampleRate;
    processContext_.state = ProcessContext::kSystemTimeValid | ProcessContext::kTempoValid |
                            ProcessContext::kTimeSigValid;
    const SyncInfo* sync = getSyncSource() ? getSyncInfo() : nullptr;
    if (sync) {
        processContext_.projectTimeSamples = static_cast<std::int64_t>(sync->samplePos);
        processContext_.continousTimeSamples = static_cast<std::int64_t>(sync->samplePos);
        processContext_.systemTime = static_cast<std::int64_t>(sync->hostTimeNs);
        processContext_.projectTimeMusic = sync->ppqPos;
        processContext_.barPositionMusic = sync->barStartPos;
        processContext_.tempo = sync->tempo;
        processContext_.timeSigNumerator = sync->numerator;
        processContext_.timeSigDenominator = sync->denominator;
        processContext_.samplesToNextClock = sync->reserved;
        // The bar position is declared valid while playing; when stopped the field is still filled
        // but not flagged.
        if (sync->playing)
            processContext_.state |= ProcessContext::kPlaying | ProcessContext::kBarPositionValid;
        if (sync->looping) {
            processContext_.state |= ProcessContext::kCycleActive | ProcessContext::kCycleValid;
            processContext_.cycleStartMusic = sync->cycleStartPos;
            processContext_.cycleEndMusic = sync->cycleEndPos;
        }
        processContext_.state |= ProcessContext::kProjectTimeMusicValid | ProcessContext::kClockValid;
        return;
    }
    // Without sync the plug-in sees a stopped transport at 120 BPM in 4/4, whose sample position
    // is sampleTime_, advanced by process() after each block.
    processContext_.projectTimeSamples = sampleTime_;
    processContext_.systemTime = vst3process::nowNanos();
    processContext_.continousTimeSamples = 0;
    processContext_.projectTimeMusic = 0;
    processContext_.barPositionMusic = 0;
    processContext_.cycleStartMusic = 0;
    processContext_.cycleEndMusic = 0;
    processContext_.tempo = 120.0;
    processContext_.timeSigNumerator = 4;
    processContext_.timeSigDenominator = 4;
    processContext_.samplesToNextClock = 0;
}

// Spreads the flat list of input ports over the buses: a bus with first 2 and count 2 reads ports
// 2 and 3 into its channels 0 and 1. use32Bit_ must match the sample size given to
// setupProcessing, as it selects which channel pointers are used.
void VorbelVST3::copyIn() {
    const std::size_t frames = static_cast<std::size_t>(dspInfo->bufferSize);
    for (const auto& [b, bus] : inputBuses_) {
        AudioBusBuffers& a = inputBuffers_[static_cast<std::size_t>(b)];
        for (std::int32_t i = 0; i < bus.count; ++i) {
            const Sample* in = sampleIn[bus.first + i];
            if (use32Bit_) {
                float* out = a.channelBuffers32[i];
                for (std::size_t s = 0; s < frames; ++s)
                    out[s] = static_cast<float>(in[s]);
            } else {
                double* out = a.channelBuffers64[i];
                for (std::size_t s = 0; s < frames; ++s)
                    out[s] = static_cast<double>(in[s]);
            }
        }
    }
}

// Mirror of copyIn. Has to run while mutex_ is held, since the buffers belong to the block just
// processed.
void VorbelVST3::copyOut() {
    const std::size_t frames = static_cast<std::size_t>(dspInfo->bufferSize);
    for (const auto& [b, bus] : outputBuses_) {
        AudioBusBuffers& a = outputBuffers_[static_cast<std::size_t>(b)];
        for (std::int32_t i = 0; i < bus.count; ++i) {
            Sample* out = sampleOut[bus.first + i];
            if (use32Bit_) {
                const float* in = a.channelBuffers32[i];
                for (std::size_t s = 0; s < frames; ++s)
                    out[s] = static_cast<Sample>(in[s]);
            } else {
                const double* in = a.channelBuffers64[i];
                for (std::size_t s = 0; s < frames; ++s)
                    out[s] = static_cast<Sample>(in[s]);
            }
        }
    }
}

// Turns one MIDI message into a parameter point, or does nothing when the controller assigned no
// parameter to the key. The offset places the change inside the block.
void VorbelVST3::addMidiPoint(const std::map<std::uint64_t, ParamID>& table, std::uint64_t key, std::int32_t offset,
                              double value) {
    auto it = table.find(key);
    if (it == table.end())
        return;
    std::int32_t index = 0;
    // The queues were made ahead; a change that would need a new one is dropped.
    bool known = false;
    // A linear search for a queue that already serves this parameter; such a queue can be used
    // even when queueRoom_ is reached.
    for (std::int32_t i = 0; i < inputParameterChanges_.getParameterCount() && !known; ++i)
        known = inputParameterChanges_.getParameterData(i)->getParameterId() == it->second;
    if (!known && static_cast<std::size_t>(inputParameterChanges_.getParameterCount()) >= queueRoom_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    IParamValueQueue* q = inputParameterChanges_.addParameterData(it->second, index);
    // The points were reserved for kPointRoom entries in importParameters, so one more could make
    // the vector allocate on the render thread. Dense controller data beyond that is dropped and
    // counted.
    if (q->getPointCount() >= static_cast<std::int32_t>(kPointRoom)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    q->addPoint(offset, value, index);
}

// Sorts the incoming MIDI by kind: notes and poly pressure are collected for chooseNoteEvents,
// while controllers, program changes, channel pressure and pitch bend become parameter points.
// Note-offs carried over from the last block come first.
void VorbelVST3::gatherMidi() {
    noteEvents_.assign(carriedNoteOffs_.begin(), carriedNoteOffs_.end());
    carriedNoteOffs_.clear();
    // Below it every kept event is a note-off (see the full case).
    std::size_t spare = noteEvents_.capacity();
    for (std::uint32_t p = 0; p < midiInCount; ++p) {
        for (const MIDIEvent& e : midiIn[p]) {
            const std::uint8_t kind = e.status & 0xF0;
            const std::uint64_t n = e.status & 0x0F;
            // Same key as in the assignment tables: channel from bit 32, port below.
            const std::uint64_t base = (n << 32) | p;
            switch (kind) {
            case 0x80:
            case 0x90:
            case 0xA0:
                // Capacity is the limit here, not a growth hint: appending below it cannot
                // reallocate on the render thread.
                if (noteEvents_.size() < noteEvents_.capacity()) {
                    noteEvents_.push_back(e);
                    // The port is overwritten with the input's index, which chooseNoteEvents
                    // passes on as the event's bus index.
                    noteEvents_.back().port = static_cast<std::uint8_t>(p);
                } else if (vst3process::isNoteOff(e)) {
                    // Full: a note-off takes the place of the latest kept
                    // event that is none, so that no note sent before is
                    // left hanging; the choice below keeps note-offs first.
                    while (spare > 0 && vst3process::isNoteOff(noteEvents_[spare - 1]))
                        --spare;
                    if (spare > 0) {
                        // Moving spare down past the replaced slot keeps its rule true. With
                        // capacity 4 and on, off, on, off kept, spare goes from 4 to 3, slot 2 is
                        // replaced and spare becomes 2; later searches do not rescan the top,
                        // which keeps the total cost linear.
                        noteEvents_[--spare] = e;
                        noteEvents_[spare].port = static_cast<std::uint8_t>(p);
                    }
                }
                break;
            case 0xB0:
                addMidiPoint(ccToParam_, (static_cast<std::uint64_t>(e.data1 & 0x7F) << 40) | base, e.offset,
                             (e.data2 & 0x7F) * (1.0f / 127.0f));
                break;
            case 0xC0:
                // The program number is normalized over 127 steps: program 64 gives about 0.504.
                addMidiPoint(pcToParam_, base, e.offset, (e.data1 & 0x7F) * (1.0f / 127.0f));
                break;
            case 0xD0:
                addMidiPoint(cpToParam_, base, e.offset, (e.data1 & 0x7F) * (1.0f / 127.0f));
                break;
            case 0xE0:
                // Data bytes are 7 bits: a stray high bit must not push the value past 1.
                addMidiPoint(pbToParam_, base, e.offset,
                             static_cast<double>(((e.data2 & 0x7F) << 7) | (e.data1 & 0x7F)) * (1.0 / 16383.0));
                break;
            default:
                break;
            }
        }
    }
}

// Stable by offset without allocating (insertion sort over indexes), then
// at most 256 events: when there are more, the note-offs are kept first so
// that no note hangs, and the rest fill the room in order. Note-offs past
// the room go first in the next block (this one then sends no note-on).
void VorbelVST3::chooseNoteEvents() {
    // Sorting indexes rather than events keeps the moves small and leaves noteEvents_ in arrival
    // order.
    noteOrder_.clear();
    for (std::size_t i = 0; i < noteEvents_.size(); ++i) {
        noteOrder_.push_back(static_cast<std::uint16_t>(i));
        // The strict comparison leaves events with equal offsets in arrival order, so a note-off
        // followed by a note-on for the same key at one sample stays that way round.
        for (std::size_t j = noteOrder_.size() - 1;
             j > 0 && noteEvents_[noteOrder_[j - 1]].offset > noteEvents_[noteOrder_[j]].offset; --j)
            std::swap(noteOrder_[j - 1], noteOrder_[j]);
    }
    const std::size_t cap = VorbelVST3EventList::kCapacity;
    std::size_t offs = 0;
    for (const MIDIEvent& e : noteEvents_)
        offs += vst3process::isNoteOff(e) ? 1 : 0;
    // Splits the room. For 300 events with 100 note-offs, 100 places go to them and 156 to the
    // others, so 44 others are dropped. With 400 note-offs, 256 are sent, no others are, and 144
    // are left to carry over.
    std::size_t othersLeft = noteEvents_.size() <= cap ? cap : (cap > offs ? cap - offs : 0);
    std::size_t offsLeft = std::min(offs, cap);
    for (std::uint16_t k : noteOrder_) {
        const MIDIEvent& e = noteEvents_[k];
        const bool off = vst3process::isNoteOff(e);
        // The order is by offset, so the note-offs carried over are the latest ones. Offset 0 puts
        // them at the start of the next block, where gatherMidi takes them up.
        if (off && offsLeft == 0) {
            if (carriedNoteOffs_.size() < kNoteRoom) {
                carriedNoteOffs_.push_back(e);
                carriedNoteOffs_.back().offset = 0;
            }
            continue;
        }
        if (!off && othersLeft == 0)
            continue;
        // Decrements whichever counter applies to this event.
        --(off ? offsLeft : othersLeft);
        Event v{};
        v.busIndex = e.port;
        v.sampleOffset = e.offset;
        v.flags = Event::kIsLive;
        const std::int16_t channel = static_cast<std::int16_t>(e.status & 0x0F);
        const std::int16_t pitch = static_cast<std::int16_t>(e.data1 & 0x7F);
        const float amount = static_cast<float>(e.data2 & 0x7F) * (1.0f / 127.0f);
        // Tests the note-off before the status, so a note-on with velocity 0 is sent as a real
        // note-off. What remains after note-on is poly pressure, as gatherMidi keeps no other
        // kind.
        if (off) {
            v.type = Event::kNoteOffEvent;
            // A note id of -1 means that none is given, so notes are matched by channel and pitch.
            v.noteOff = NoteOffEvent{channel, pitch, amount, -1, static_cast<float>(e.cents)};
        } else if ((e.status & 0xF0) == 0x90) {
            v.type = Event::kNoteOnEvent;
            v.noteOn = NoteOnEvent{channel, pitch, static_cast<float>(e.cents), amount, 0, -1};
        } else {
            v.type = Event::kPolyPressureEvent;
            v.polyPressure = PolyPressureEvent{channel, pitch, amount, -1};
        }
        inputEvents_.addEvent(v);
    }
}

// Passes the plug-in's own parameter changes to the GUI thread, which delivers them in
// deliverToController. Takes handMutex_ once for the whole batch and merges inline, because
// queueChange would try to lock the same mutex again.
void VorbelVST3::handOutputChanges() {
    const std::int32_t n = outputParameterChanges_.getParameterCount();
    if (n > 0) {
        if (handMutex_.try_lock()) {
            for (std::int32_t i = 0; i < n; ++i) {
                IParamValueQueue* q = outputParameterChanges_.getParameterData(i);
                const std::int32_t points = q ? q->getPointCount() : 0;
                std::int32_t offset = 0;
                double value = 0.0;
                // Only the last point of a queue matters to the controller, which shows a current
                // value and has no use for positions within the block.
                if (points < 1 || q->getPoint(points - 1, offset, value) != kResultOk)
                    continue;
                const ParamID id = q->getParameterId();
                bool replaced = false;
                for (Change& c : toController_)
                    if (c.id == id) {
                        c.value = value;
                        replaced = true;
                        break;
                    }
                if (!replaced) {
                    if (toController_.size() < kHandOverRoom)
                        toController_.push_back(Change{id, value});
                    else
                        dropped_.fetch_add(1, std::memory_order_relaxed);
                }
            }
            handMutex_.unlock();
        } else {
            dropped_.fetch_add(static_cast<std::uint32_t>(n), std::memory_order_relaxed);
        }
    }
    // Cleared even when the lock was busy, so that old changes do not mix with those of the next
    // block.
    outputParameterChanges_.clear();
}

// Converts output events back to MIDI for the port named by the bus index. Events for a bus the
// module lacks, and types with no case below, are skipped.
void VorbelVST3::moveOutputEvents() {
    const std::int32_t block = dspInfo->bufferSize;
    const std::int32_t n = outputEvents_.getEventCount();
    for (std::int32_t i = 0; i < n; ++i) {
        Event e{};
        if (outputEvents_.getEvent(i, e) != kResultOk)
            continue;
        if (e.busIndex < 0 || e.busIndex >= static_cast<std::int32_t>(midiOutCount))
            continue;
        MIDIEvent m{};
        switch (e.type) {
        case Event::kNoteOnEvent:
            m.status = static_cast<std::uint8_t>(0x90 | (e.noteOn.channel & 0x0F));
            m.data1 = vst3process::clamp7(e.noteOn.pitch);
            m.data2 = vst3process::toByte(e.noteOn.velocity);
            m.cents = e.noteOn.tuning;
            break;
        case Event::kNoteOffEvent:
            m.status = static_cast<std::uint8_t>(0x80 | (e.noteOff.channel & 0x0F));
            m.data1 = vst3process::clamp7(e.noteOff.pitch);
            m.data2 = vst3process::toByte(e.noteOff.velocity);
            m.cents = e.noteOff.tuning;
            break;
        case Event::kPolyPressureEvent:
            m.status = static_cast<std::uint8_t>(0xA0 | (e.polyPressure.channel & 0x0F));
            m.data1 = vst3process::clamp7(e.polyPressure.pitch);
            m.data2 = vst3process::toByte(e.polyPressure.pressure);
            break;
        default:
            continue;
        }
        // The offset comes from the plug-in and is forced into the block: in a block of 512
        // frames, 600 becomes 511 and -3 becomes 0.
        m.offset = std::clamp(e.sampleOffset, 0, block - 1);
        std::vector<MIDIEvent>& out = midiOut[e.busIndex];
        // As with the input, appending stops at the capacity so that the render thread does not
        // allocate; the surplus is counted.
        if (out.size() < out.capacity())
            out.push_back(m);
        else
            dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    outputEvents_.clear();
}

// Holds the latency as a constant signal on its own output port. Looking at the first sample is
// enough to see whether the buffer needs filling: silenceOutputs zeroes the port, and a non-zero
// latency is then written again.
void VorbelVST3::writeLatency() {
    if (latencyOutput_ >= sampleOutCount || !sampleOut || !sampleOut[latencyOutput_])
        return;
    Sample* out = sampleOut[latencyOutput_];
    const auto value = static_cast<Sample>(latencyValue_.load(std::memory_order_relaxed));
    if (out[0] != value)
        std::fill(out, out + dspInfo->bufferSize, value);
}

// The order inside is fixed: MIDI and handed-over values must be in the input queues and events
// before the plug-in's process call, and its results are read back after it.
void VorbelVST3::process() {
    if (!isActive())
        return;
    // The counterpart is the blocking lock in start() and stop(); the render thread gives up the
    // block instead of waiting for them.
    if (!mutex_.try_lock()) {
        // A block the plug-in could not take is silence, not the last one again.
        silenceOutputs();
        skipped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    inputEvents_.clear();
    outputEvents_.clear();
    if (audioProcessor_ && dspInfo) {
        fillContext();
        copyIn();
        gatherMidi();
        // If the GUI thread holds the mutex, the values stay in toProcessor_ and go out with a
        // later block, so nothing is lost by not waiting.
        if (handMutex_.try_lock()) {
            for (const Change& c : toProcessor_) {
                bool known = false;
                for (std::int32_t i = 0; i < inputParameterChanges_.getParameterCount() && !known; ++i)
                    known = inputParameterChanges_.getParameterData(i)->getParameterId() == c.id;
                // Such a change is dropped for good, because the list is cleared after the loop.
                if (!known && static_cast<std::size_t>(inputParameterChanges_.getParameterCount()) >= queueRoom_) {
                    dropped_.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                std::int32_t index = 0;
                IParamValueQueue* q = inputParameterChanges_.addParameterData(c.id, index);
                // Values from the GUI thread carry no time of their own and apply from the first
                // sample of the block.
                q->addPoint(0, c.value, index);
            }
            toProcessor_.clear();
            handMutex_.unlock();
        }
        chooseNoteEvents();
        processData_.processMode = offline_ ? kOffline : kRealtime;
        processData_.numSamples = dspInfo->bufferSize;
        audioProcessor_->process(processData_);
        copyOut();
        sampleTime_ += dspInfo->bufferSize;
    }
    // Cleared after the call, so the next block starts without this one's points; the queues
    // themselves are kept for reuse.
    inputParameterChanges_.clear();
    // Released before the results are passed on, which keeps the time short in which start() or
    // stop() has to wait. The hand-over below uses handMutex_ instead.
    mutex_.unlock();
    handOutputChanges();
    moveOutputEvents();
    writeLatency();
}

} // namespace kestro
