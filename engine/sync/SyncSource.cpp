#include "engine/sync/SyncSource.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/sync/SyncListener.h"
#include "engine/sync/prepareSyncInfo.h"
#include "engine/threads/MutexLocker.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kestro {

namespace {
// Never reused, so windows and logs can tell sources apart across a session.
std::atomic<std::int32_t> nextSourceId{0};

// The sources whose "SS" this thread holds while handing a record on. A
// cycle of sync links (a layout file can hold one) ends at a source already
// on the path instead of locking it a second time; the bound keeps a very
// long chain from running the stack out.
constexpr int kRelayPathLength = 64;
thread_local const SyncSource* relayPath[kRelayPathLength];
thread_local int relayDepth = 0;

// Far below a sample, far above the rounding of quarter notes.
constexpr double kShiftSlack = 1e-6;

bool onRelayPath(const SyncSource* source) {
    if (relayDepth >= kRelayPathLength)
        return true;
    for (int i = 0; i < relayDepth; ++i)
        if (relayPath[i] == source)
            return true;
    return false;
}

class RelayStep {
public:
    explicit RelayStep(const SyncSource* source) : pushed_(relayDepth < kRelayPathLength) {
        if (pushed_)
            relayPath[relayDepth++] = source;
    }
    ~RelayStep() {
        if (pushed_)
            --relayDepth;
    }
    RelayStep(const RelayStep&) = delete;
    RelayStep& operator=(const RelayStep&) = delete;

private:
    bool pushed_;
};
} // namespace

SyncSource::SyncSource() : mutex_("SS") {
    info_.sourceId = nextSourceId.fetch_add(1, std::memory_order_relaxed);
    listeners_.reserve(8);
}

SyncSource::~SyncSource() {
    MutexLocker lock(mutex_);
    const RelayStep step(this);
    for (SyncListener* listener : listeners_) {
        SyncSource* self = this;
        listener->source_.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
        // Listeners further down may hold this record through a relay.
        listener->setSyncInfo(nullptr);
        if (listener->chained_)
            listener->chained_->relay(nullptr);
    }
    listeners_.clear();
}

void SyncSource::connectListeners() {
    MutexLocker lock(mutex_);
    if (owner_ && owner_->getSyncSource())
        return;
    handOutLocked(&info_);
}

void SyncSource::publish() {
    const DSPInfo* context = context_ ? *context_ : nullptr;
    if (context && context->runsNoFrames)
        SyncSource::connectListeners();
    else
        connectListeners();
}

void SyncSource::disconnectListeners() {
    MutexLocker lock(mutex_);
    handOutLocked(nullptr);
}

void SyncSource::handOutLocked(const SyncInfo* info) {
    const RelayStep step(this);
    std::size_t used = 0;
    for (SyncListener* listener : listeners_) {
        const DSPInfo* context = listener->context_ ? *listener->context_ : nullptr;
        const SyncInfo* given = info && context ? viewAt(*info, *context, used) : info;
        listener->setSyncInfo(given);
        if (listener->chained_)
            listener->chained_->relay(given);
    }
}

const SyncInfo* SyncSource::viewAt(const SyncInfo& info, const DSPInfo& context, std::size_t& used) {
    const double rate = context.sampleRate;
    if (!(rate > 0) || !(info.sampleRate > 0) || rate == info.sampleRate)
        return &info;
    for (std::size_t i = 0; i < used; ++i)
        if (views_[i].rate == rate)
            return &views_[i].info;
    if (used == views_.size())
        return &info;
    RateView& view = views_[used++];
    const bool kept = view.rate == rate;
    view.rate = rate;
    resampleSyncInfo(info, view.info, rate);
    // A faster listener runs several samples to one of the source's, and a
    // block of its own may hold none of them (a short host block outside a
    // slower adapter): then the source hands out its last record again. The
    // view goes on from the end of the listener's last block while the
    // record starts less than one source sample before it, or is the last
    // one again. Counted in quarter notes: a source's Sample Pos may stand
    // at its block's end.
    const double samplesPerQuarter = rate * 60.0 / info.tempo;
    if (rate > info.sampleRate && kept && info.playing && samplesPerQuarter > 0 && std::isfinite(samplesPerQuarter)) {
        double shift = (view.nextPpq - view.info.ppqPos) * samplesPerQuarter;
        // Whole samples as the blocks run, not the rounding of quarter notes.
        if (std::fabs(shift - std::round(shift)) < kShiftSlack)
            shift = std::round(shift);
        const bool again = info.samplePos == view.fromPos && info.ppqPos == view.fromPpq;
        if (shift > 0 && (again || shift < rate / info.sampleRate))
            moveSyncView(view.info, shift);
    }
    view.fromPos = info.samplePos;
    view.fromPpq = info.ppqPos;
    view.nextPpq = view.info.ppqPos + std::max(context.bufferSize, 0) / samplesPerQuarter;
    return &view.info;
}

void SyncSource::relay(const SyncInfo* info) {
    if (onRelayPath(this))
        return;
    MutexLocker lock(mutex_);
    handOutLocked(info);
}

void SyncSource::addListener(SyncListener* listener) {
    if (!listener)
        return;
    MutexLocker lock(mutex_);
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
        return;
    listeners_.push_back(listener);
    // Room is made here, off the render thread, that hand-outs only fill.
    if (views_.size() < listeners_.size())
        views_.emplace_back();
}

std::size_t SyncSource::listenerCount() {
    MutexLocker lock(mutex_);
    return listeners_.size();
}

void SyncSource::removeListener(SyncListener* listener, bool relayToChained) {
    MutexLocker lock(mutex_);
    const RelayStep step(this);
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end())
        listeners_.erase(it);
    // A listener that left must not keep reading this record: the source may
    // be destroyed later without knowing it any more.
    listener->setSyncInfo(nullptr);
    if (relayToChained && listener->chained_)
        listener->chained_->relay(nullptr);
}

} // namespace kestro
