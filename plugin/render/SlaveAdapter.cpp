// Ring arithmetic. Between calls the input rings hold F unprocessed samples
// at their front and the output rings O samples ready for the host, with
// F + O = B (0 with the zero-latency start). A call appends frames samples at
// F, runs the N = (F + frames) / B whole blocks from ring position 0, writes
// their output after the O ready samples, hands out the first frames output
// samples and moves both remainders to the front. Event offsets and queued
// transport starts are ring positions and move with the samples.

#include "plugin/render/SlaveAdapter.h"

#include "plugin/render/SlaveAdapterListener.h"
#include "plugin/render/dumpSyncInfo.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kestro {

namespace {

// The rings are sized for the largest internal block a running instance
// may switch to, so that switching (resetServerSize, on the render thread)
// never allocates.
constexpr std::int32_t kLargestInternalBlock = 2048;
// Host MIDI of one call is at most a full host ring; events wait at most
// across two calls.
constexpr std::size_t kReservedEvents = 2048;

// In samples: far below one, far above the rounding of summed block steps.
constexpr double kSampleSlack = 1e-3;

std::size_t samples(std::int32_t n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

// Records within one call are usually in order already; ties keep their
// order of arrival.
void sortByOffset(HostMIDIList& list, std::size_t from) {
    for (std::size_t i = from + 1; i < list.size(); ++i) {
        const HostMIDIRecord moving = list[i];
        std::size_t j = i;
        for (; j > from && moving.offset < list[j - 1].offset; --j)
            list[j] = list[j - 1];
        list[j] = moving;
    }
}

// Keeps the records that end a note, in their order, at offset 0.
void keepNoteEnds(HostMIDIList& list) {
    std::size_t kept = 0;
    for (const HostMIDIRecord& record : list)
        if (endsANote(record)) {
            list[kept] = record;
            list[kept++].offset = 0;
        }
    list.resize(kept);
}

} // namespace

SlaveAdapter::SlaveAdapter(std::int32_t inputs, std::int32_t outputs, std::int32_t internalBlock,
                           std::int32_t hostMaximum, SlaveAdapterListener* listener)
    : inputCount_(std::max(inputs, 0)),
      outputCount_(std::max(outputs, 0)),
      block_(std::max(internalBlock, 1)),
      hostMaximum_(std::max(hostMaximum, 0)),
      listener_(listener) {
    const std::int32_t length = 3 * std::max(block_, hostMaximum_);
    TraceLog::infof("SlaveAdapter::ctor alloc: %d", static_cast<int>(length));
    TraceLog::infof("SlaveAdapter::ctor i/o: %d/%d", static_cast<int>(inputCount_), static_cast<int>(outputCount_));
    inputChannels_.resize(samples(inputCount_));
    outputChannels_.resize(samples(outputCount_));
    blockInputs_.resize(samples(inputCount_));
    blockOutputs_.resize(samples(outputCount_));
    if (!allocateRings(length, 3 * std::max({block_, hostMaximum_, kLargestInternalBlock})))
        throw std::bad_alloc();
    pendingInput_.reserve(kReservedEvents);
    pendingOutput_.reserve(kReservedEvents);
    blockInput_.reserve(kReservedEvents);
    blockOutput_.reserve(kReservedEvents);
    // Every queued record covers at least one of the fewer than B + H
    // samples that wait in the input ring.
    transportQueue_.reserve(samples(kLargestInternalBlock + hostMaximum_));
}

SlaveAdapter::~SlaveAdapter() {
    TraceLog::info("SlaveAdapter::dtor in");
    inputRing_ = {};
    outputRing_ = {};
    TraceLog::info("SlaveAdapter::dtor out");
}

bool SlaveAdapter::allocateRings(std::int32_t length, std::int32_t capacity) {
    capacity = std::max(capacity, length);
    try {
        std::vector<float> in(samples(inputCount_) * samples(capacity), 0.0f);
        std::vector<float> out(samples(outputCount_) * samples(capacity), 0.0f);
        inputRing_.swap(in);
        outputRing_.swap(out);
    } catch (const std::bad_alloc&) {
        TraceLog::errorf("SlaveAdapter: no memory for rings of %d samples", static_cast<int>(capacity));
        return false;
    }
    ringLength_ = length;
    ringCapacity_ = capacity;
    pointChannels();
    return true;
}

void SlaveAdapter::pointChannels() {
    for (std::size_t k = 0; k < inputChannels_.size(); ++k)
        inputChannels_[k] = inputRing_.data() + k * samples(ringCapacity_);
    for (std::size_t k = 0; k < outputChannels_.size(); ++k)
        outputChannels_[k] = outputRing_.data() + k * samples(ringCapacity_);
}

void SlaveAdapter::reset() {
    fill_ = 0;
    outputOffset_ = 0;
    // A note whose end is dropped would sound on for good, in the layout
    // or at the host.
    keepNoteEnds(pendingInput_);
    keepNoteEnds(pendingOutput_);
    for (MIDINoteRoom& room : outputRooms_)
        room.clear();
    transportQueue_.clear();
    std::fill(inputRing_.begin(), inputRing_.end(), 0.0f);
    std::fill(outputRing_.begin(), outputRing_.end(), 0.0f);
    restart_ = true;
}

void SlaveAdapter::resetServerSize(std::int32_t internalBlock) {
    if (internalBlock == block_)
        return;
    if (internalBlock < 1) {
        TraceLog::errorf("SlaveAdapter::resetServerSize %d refused", static_cast<int>(internalBlock));
        return;
    }
    const std::int32_t length = 3 * std::max(hostMaximum_, internalBlock);
    if (length > ringLength_) {
        TraceLog::info("SlaveAdapter::resetServerSize BAD BAD BAD CASE!");
        if (length <= ringCapacity_) {
            // The rings were made large enough for it.
            ringLength_ = length;
        } else if (!allocateRings(length, length)) {
            // Without bigger rings the new block cannot run; keep the old one.
            return;
        }
    }
    block_ = internalBlock;
    dropWaiting();
    zeroLatency = false;
}

void SlaveAdapter::leave(HostMIDIList& midiIn, HostMIDIList& midiOut) {
    dropWaiting();
    midiIn.insert(midiIn.begin(), pendingInput_.begin(), pendingInput_.end());
    midiOut.insert(midiOut.end(), pendingOutput_.begin(), pendingOutput_.end());
    pendingInput_.clear();
    pendingOutput_.clear();
}

void SlaveAdapter::dropWaiting() {
    keepNoteEnds(pendingInput_);
    keepNoteEnds(pendingOutput_);
    transportQueue_.clear();
    // The adapter's position belongs to the stream it drops; the next
    // playing block takes the host's.
    sync_.isPlaying = 0;
    // The output ring's front would otherwise go out again after the restart.
    std::fill(inputRing_.begin(), inputRing_.end(), 0.0f);
    std::fill(outputRing_.begin(), outputRing_.end(), 0.0f);
    fill_ = 0;
    outputOffset_ = 0;
    restart_ = true;
}

std::int32_t SlaveAdapter::getLatency() const {
    if (restart_)
        return zeroLatency ? 0 : block_;
    return latency_;
}

// --- one host call ---------------------------------------------------------------------------

void SlaveAdapter::process(const float* const* inputs, float* const* outputs, std::int32_t frames,
                           const HostMIDIList& midiIn, HostMIDIList& midiOut, const HostTransportRecord& hostSync) {
    frames = std::max(frames, 0);
    // More than the rings can take would run past their ends.
    if (frames > ringLength_ - block_) {
        refuse(outputs, frames);
        return;
    }
    restartIfDue();
    const std::int32_t total = fill_ + frames;
    const std::int32_t blocks = total / block_;
    takeAudio(inputs, frames);
    takeMIDI(midiIn, frames);
    takeTransport(hostSync, frames);
    for (std::int32_t b = 0; b < blocks; ++b)
        runBlock(b * block_, outputOffset_ + b * block_, hostSync);
    if (blocks > 0)
        dropProcessedInput(blocks * block_, total);
    fill_ = total - blocks * block_;
    outputOffset_ += blocks * block_;
    padOutputFor(frames);
    deliver(outputs, frames, midiOut);
}

void SlaveAdapter::restartIfDue() {
    if (!restart_)
        return;
    outputOffset_ = zeroLatency ? 0 : block_;
    latency_ = outputOffset_;
    restart_ = false;
}

void SlaveAdapter::refuse(float* const* outputs, std::int32_t frames) {
    TraceLog::errorf("SlaveAdapter: %d frames exceed the rings of %d samples; silence", static_cast<int>(frames),
                     static_cast<int>(ringLength_));
    for (std::int32_t j = 0; outputs && j < outputCount_; ++j)
        if (outputs[j])
            std::memset(outputs[j], 0, samples(frames) * sizeof(float));
}

void SlaveAdapter::takeAudio(const float* const* inputs, std::int32_t frames) {
    for (std::int32_t i = 0; i < inputCount_; ++i) {
        float* to = inputChannels_[i] + fill_;
        const float* from = inputs ? inputs[i] : nullptr;
        if (from)
            std::memcpy(to, from, samples(frames) * sizeof(float));
        else
            std::memset(to, 0, samples(frames) * sizeof(float));
    }
}

void SlaveAdapter::takeMIDI(const HostMIDIList& midiIn, std::int32_t frames) {
    const std::size_t first = pendingInput_.size();
    const std::int32_t last = std::max(frames - 1, 0);
    for (const HostMIDIRecord& record : midiIn) {
        HostMIDIRecord moved = record;
        // Offsets outside the call would land in another block, or before
        // the start of one.
        moved.offset = std::clamp(record.offset, 0, last) + fill_;
        pendingInput_.push_back(moved);
    }
    sortByOffset(pendingInput_, first);
}

void SlaveAdapter::takeTransport(const HostTransportRecord& hostSync, std::int32_t frames) {
    // A block without samples covers nothing of the host's time line.
    if (!hostSync.isPlaying || frames == 0)
        return;
    QueuedTransport queued;
    queued.record = hostSync;
    queued.start = fill_;
    queued.length = frames;
    queued.remaining = frames;
    // The advance is the whole call's; the record's block length stops at
    // 16 bits.
    if (hostSync.blockLength > 0)
        queued.advancePerSample = hostSync.blockPpqAdvance / frames;
    else if (hostSync.sampleRate > 0)
        queued.advancePerSample = hostSync.tempo / 60.0 / hostSync.sampleRate;
    transportQueue_.push_back(queued);
}

// --- one internal block ----------------------------------------------------------------------

void SlaveAdapter::runBlock(std::int32_t s, std::int32_t o, const HostTransportRecord& hostSync) {
    for (std::int32_t i = 0; i < inputCount_; ++i)
        blockInputs_[i] = inputChannels_[i] + s;
    takeBlockEvents(s);
    for (std::int32_t j = 0; j < outputCount_; ++j) {
        float* at = outputChannels_[j] + o;
        std::memset(at, 0, samples(block_) * sizeof(float));
        blockOutputs_[j] = at;
    }
    blockOutput_.clear();
    followHost(s, hostSync);
    dumpSyncInfo(sync_, block_, "SlaveAdapter", sync_.sampleRate);
    if (listener_)
        listener_->processInternalBlock(inputCount_ ? blockInputs_.data() : nullptr,
                                        outputCount_ ? blockOutputs_.data() : nullptr, block_, blockInput_,
                                        blockOutput_, sync_);
    advanceTransport();
    // The records wait within their reserved room, so blocks that each fill
    // a port never allocate; every output keeps places for the ends of the
    // notes it let through.
    std::size_t open = 0;
    for (const MIDINoteRoom& room : outputRooms_)
        open += room.openNotes();
    for (HostMIDIRecord record : blockOutput_) {
        record.offset = std::clamp(record.offset, 0, block_ - 1) + o;
        MIDINoteRoom& room = outputRooms_[record.port % outputRooms_.size()];
        const std::size_t before = room.openNotes();
        const std::size_t others = open - before;
        room.add(pendingOutput_, record, kReservedEvents > others ? kReservedEvents - others : 0);
        open = others + room.openNotes();
    }
}

void SlaveAdapter::takeBlockEvents(std::int32_t s) {
    blockInput_.clear();
    std::size_t taken = 0;
    while (taken < pendingInput_.size() && pendingInput_[taken].offset - s < block_) {
        HostMIDIRecord record = pendingInput_[taken++];
        record.offset -= s;
        blockInput_.push_back(record);
    }
    pendingInput_.erase(pendingInput_.begin(), pendingInput_.begin() + static_cast<std::ptrdiff_t>(taken));
}

void SlaveAdapter::followHost(std::int32_t s, const HostTransportRecord& hostSync) {
    const bool wasPlaying = sync_.isPlaying != 0;
    if (transportQueue_.empty()) {
        sync_.isPlaying = 0;
        sync_.tempo = hostSync.tempo;
        sync_.transportChanged = wasPlaying ? 1 : 0;
        return;
    }
    const QueuedTransport& front = transportQueue_.front();
    const HostTransportRecord& q = front.record;
    sync_.sampleRate = q.sampleRate;
    sync_.timeSigNumerator = q.timeSigNumerator;
    sync_.timeSigDenominator = q.timeSigDenominator;
    sync_.quarterNotesPerBar = q.quarterNotesPerBar;
    sync_.isLooping = q.isLooping;
    if (q.isLooping) {
        sync_.loopStartPos = q.loopStartPos;
        sync_.loopEndPos = q.loopEndPos;
    }
    // The host's position at the block's first sample, which the host's
    // start may follow: taken as it stands there, every later block would
    // run that far ahead of the host.
    const std::int32_t along = s - front.start;
    const double hostPpq = q.ppqPos + along * front.advancePerSample;
    // A host that moves while it plays (a jump, a loop it does not publish)
    // is taken again at the first block after the move; within half a block
    // of the adapter's own position (by the loop, when it publishes one) it
    // is the same time line.
    bool moved = false;
    if (wasPlaying) {
        double apart = hostPpq - sync_.ppqPos;
        const double loop = q.loopEndPos - q.loopStartPos;
        if (q.isLooping && loop > 0)
            apart = std::remainder(apart, loop);
        moved = std::fabs(apart) > 0.5 * block_ * front.advancePerSample;
    }
    if (!wasPlaying || moved) {
        sync_.ppqPos = hostPpq;
        const double bar = q.quarterNotesPerBar;
        sync_.barStartPos = q.barStartPos;
        if (along != 0 && bar > 0)
            sync_.barStartPos += std::floor((sync_.ppqPos - q.barStartPos) / bar) * bar;
        sync_.samplePos = std::max(0.0, q.samplePos + along);
    }
    sync_.isPlaying = 1;

    // The host blocks this internal block covers, and how far the host
    // advanced over the samples each contributed.
    std::int32_t covered = 0;
    double advance = 0;
    std::size_t kept = 0;
    for (std::size_t r = 0; r < transportQueue_.size(); ++r) {
        QueuedTransport entry = transportQueue_[r];
        const std::int32_t take = std::min(s + block_, entry.start + entry.length) - std::max(s, entry.start);
        if (take > 0) {
            entry.remaining -= take;
            covered += take;
            advance += take * entry.advancePerSample;
        }
        if (entry.remaining > 0)
            transportQueue_[kept++] = entry;
    }
    transportQueue_.resize(kept);

    if (advance > 0 && covered > 0) {
        // Over the samples covered, not the whole block: a block the host
        // played only partly would otherwise read as a slower tempo.
        const double x = advance * 6000000.0 * sync_.sampleRate / covered;
        sync_.tempo = std::floor(x + 0.5) * 0.00001;
    } else {
        sync_.isPlaying = 0;
        sync_.tempo = hostSync.tempo;
    }
    // Marks the block in which following starts, ends or moves, not every
    // one after.
    sync_.transportChanged = (sync_.isPlaying != 0) != wasPlaying || moved ? 1 : 0;
}

void SlaveAdapter::advanceTransport() {
    if (!sync_.isPlaying)
        return;
    HostTransportRecord& s = sync_;
    // Like ppqPos: the next block's first sample, a whole block on, also
    // when the host started within this one.
    s.samplePos += block_;
    s.ppqPos += s.blockPpqAdvance;
    // A block that ends on the loop's end is followed by the loop's start,
    // as the host's next block would be. The summed steps may end a
    // rounding error short of the end: that is on it too, and the start is
    // not undercut (a position before the bar would fail the record's checks).
    const double slack = kSampleSlack * s.blockPpqAdvance / block_;
    if (s.isLooping && s.ppqPos >= s.loopEndPos - slack) {
        s.ppqPos = std::max(s.ppqPos - s.loopEndPos + s.loopStartPos, s.loopStartPos);
        s.barStartPos = std::floor(s.loopStartPos / s.quarterNotesPerBar) * s.quarterNotesPerBar;
    }
    if (s.ppqPos >= s.barStartPos + s.quarterNotesPerBar)
        s.barStartPos += s.quarterNotesPerBar;
}

// --- after the blocks ----------------------------------------------------------------------

void SlaveAdapter::dropProcessedInput(std::int32_t processed, std::int32_t total) {
    const std::size_t rest = samples(total - processed);
    for (std::int32_t i = 0; i < inputCount_; ++i)
        std::memmove(inputChannels_[i], inputChannels_[i] + processed, rest * sizeof(float));
    for (HostMIDIRecord& record : pendingInput_)
        record.offset -= processed;
    for (QueuedTransport& entry : transportQueue_)
        entry.start -= processed;
}

void SlaveAdapter::padOutputFor(std::int32_t frames) {
    // Only a zero-latency start fed with a block that is no multiple of B
    // gets here: fall back to one block of latency instead of handing out
    // samples that were never made.
    if (outputOffset_ >= frames)
        return;
    const std::int32_t pad = block_ - (fill_ + outputOffset_ - frames);
    TraceLog::infof("SlaveAdapter: %d frames break the zero-latency start; latency %d", static_cast<int>(frames),
                    static_cast<int>(block_));
    for (std::int32_t j = 0; j < outputCount_; ++j) {
        std::memmove(outputChannels_[j] + pad, outputChannels_[j], samples(outputOffset_) * sizeof(float));
        std::memset(outputChannels_[j], 0, samples(pad) * sizeof(float));
    }
    for (HostMIDIRecord& record : pendingOutput_)
        record.offset += pad;
    outputOffset_ += pad;
    latency_ = block_;
}

void SlaveAdapter::deliver(float* const* outputs, std::int32_t frames, HostMIDIList& midiOut) {
    for (std::int32_t j = 0; outputs && j < outputCount_; ++j)
        if (outputs[j])
            std::memcpy(outputs[j], outputChannels_[j], samples(frames) * sizeof(float));
    std::size_t kept = 0;
    for (std::size_t e = 0; e < pendingOutput_.size(); ++e) {
        HostMIDIRecord record = pendingOutput_[e];
        if (record.offset < frames) {
            midiOut.push_back(record);
        } else {
            record.offset -= frames;
            pendingOutput_[kept++] = record;
        }
    }
    pendingOutput_.resize(kept);
    outputOffset_ -= frames;
    if (outputOffset_ > 0)
        for (std::int32_t j = 0; j < outputCount_; ++j)
            std::memmove(outputChannels_[j], outputChannels_[j] + frames, samples(outputOffset_) * sizeof(float));
}

} // namespace kestro
