/*
 * Records passing audio into a ring with one row per channel for views to draw, and copies the
 * input to the output. The render thread writes the ring only when it gets lock_ at once; resizing
 * with a new block and clearing hold the same lock. Work the render thread must not do is left as
 * flags, which the idle callbacks pick up to resize, clear or notify the views. An ungated viewer
 * records continuously, a gated one only while its gate input is 1.
 */
#include "modules/monitors/WaveViewer.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/NumberedTypeId.h"
#include "engine/parameters/Parameter.h"
#include "engine/threads/LockRetrying.h"

#include <algorithm>
#include <new>

namespace kestro {

namespace {
namespace wave_viewer {

ModuleShape shape(unsigned channels, bool gated) {
    return {.typeId = gated ? "com.kestro.BasicWaveViewer" : "com.kestro.WaveViewer",
            .typeName = "WaveViewer",
            .ports = {.sampleIn = channels + (gated ? 2u : 0u), .sampleOut = channels},
            .capabilitiesOff = CapRandomize};
}

} // namespace wave_viewer
} // namespace

WaveViewer::WaveViewer(unsigned channels, bool gated)
    : KitModule(wave_viewer::shape(channels, gated)), channels_(channels), gated_(gated) {
    setTypeId(numberedTypeId(gated ? "BasicWaveViewer" : "WaveViewer", channels));
    declare(SizeId, NumberDecl{.name = "Size in ms", .value = kDefaultMs, .min = kMinMs, .max = kMaxMs,
                               .precision = 6, .gui = GuiTextBox});
}

// Both idle callbacks reach provider_ through notifyViews, so they are left before it is
// destroyed.
WaveViewer::~WaveViewer() {
    idle_.leave(getContext());
    guiIdle_.leave(getContext());
    // The views hear the provider is gone before the ring goes.
    provider_.reset();
}

void WaveViewer::updateChannelNames() {
    KitModule::updateChannelNames();
    if (!gated_)
        return;
    std::uint32_t sampleInput = 0;
    for (ChannelInfo& port : inputs) {
        if (port.kind != PortKind::Sample)
            continue;
        // Gate and trigger follow the audio inputs: with two channels they are sample inputs 2 and
        // 3. Ports of other kinds are not counted.
        if (sampleInput == channels_)
            port.name = "Capture Gate";
        else if (sampleInput == channels_ + 1)
            port.name = "Clear Contents Trigger";
        ++sampleInput;
    }
}

void WaveViewer::initDSP() {
    KitModule::initDSP();
    // Kept if initDSP runs again, so views holding the provider stay connected.
    if (!provider_)
        provider_ = std::make_unique<RingProvider>(*this);
    idle_.follow(getContext());
    guiIdle_.follow(getContext());
}

// Processing is stopped while the context changes: the ring is remade at the
// new rate.
void WaveViewer::dspInfoChanged() {
    KitModule::dspInfoChanged();
    lockRetrying(lock_);
    ring_.reset();
    capacity_ = 0;
    length_.store(0, std::memory_order_relaxed);
    lock_.unlock();
    // Needs the size still in allocatedMs_, so it comes before the reset to zero, which in turn
    // makes applySize allocate anew.
    sizeRule_.keepApplied(*this, SizeId, allocatedMs_);
    allocatedMs_ = 0.0;
    applySize();
    notifyViews();
    idle_.follow(getContext());
    guiIdle_.follow(getContext());
}

void WaveViewer::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Only a flag is set here; onNonGuiIdle does the resizing.
    if (id == SizeId)
        sizeChanged_.store(true, std::memory_order_relaxed);
    else if (id == ParamAllChanged)
        applySize();
}

const double* WaveViewer::ringRow(std::uint32_t channel) const {
    if (!ring_ || channel >= channels_)
        return nullptr;
    // Rows are capacity_ apart, not length_, so they stay in place when fewer frames are shown.
    return ring_.get() + channel * capacity_;
}

// No ring (none yet, or its allocation failed) shows no frames.
std::uint32_t WaveViewer::RingProvider::getFrameCount() const {
    return viewer_.ring_ ? viewer_.length_.load(std::memory_order_relaxed) : 0;
}

// A larger size reallocates (zeroed); a smaller one only shows fewer frames
// of the block it has.
void WaveViewer::applySize() {
    const auto size = sizeRule_.requested(*this, SizeId, allocatedMs_, getDSPInfo());
    if (!size)
        return;
    if (ring_ && size->ms <= allocatedMs_) {
        length_.store(size->frames, std::memory_order_relaxed);
        // A write position beyond the shorter length starts over: at 30000 with 24000 frames left,
        // it becomes 0.
        if (write_.load(std::memory_order_relaxed) >= size->frames)
            write_.store(0, std::memory_order_relaxed);
        return;
    }
    lockRetrying(lock_);
    // A failed allocation gives null instead of throwing; capacity and length then become 0 and
    // capturing stops, while audio still passes through.
    ring_.reset(new (std::nothrow) double[static_cast<std::size_t>(channels_) * size->frames]());
    capacity_ = ring_ ? size->frames : 0;
    length_.store(ring_ ? size->frames : 0, std::memory_order_relaxed);
    if (write_.load(std::memory_order_relaxed) >= capacity_)
        write_.store(0, std::memory_order_relaxed);
    if (ring_)
        allocatedMs_ = size->ms;
    lock_.unlock();
}

void WaveViewer::notifyViews() {
    if (!provider_)
        return;
    provider_->notify(DataAboutToChange);
    provider_->notify(DataChanged);
}

void WaveViewer::clearRing() {
    lockRetrying(lock_);
    const std::size_t length = length_.load(std::memory_order_relaxed);
    if (ring_)
        for (std::uint32_t c = 0; c < channels_; ++c)
            std::fill_n(ring_.get() + c * capacity_, length, 0.0);
    notifyViews();
    // Reset while the lock is held: process sets this flag only under the same lock, so a trigger
    // arriving after the fill is not lost.
    clearRequested_.store(false, std::memory_order_relaxed);
    lock_.unlock();
}

void WaveViewer::onNonGuiIdle() {
    // Each call does one kind of work, a new size first. A clear that is not reached stays
    // requested for a later call.
    if (sizeChanged_.exchange(false, std::memory_order_relaxed)) {
        applySize();
        notifyViews();
    } else if (newData_.exchange(false, std::memory_order_relaxed)) {
        notifyViews();
    } else if (clearRequested_.load(std::memory_order_relaxed)) {
        clearRing();
    }
}

void WaveViewer::OnIdle(double elapsedMs) {
    idleMs_ += elapsedMs;
    if (idleMs_ < kViewRefreshMs)
        return;
    // The flag is shared with onNonGuiIdle, and the exchange lets just one of the two callbacks
    // notify for it.
    if (newData_.exchange(false, std::memory_order_relaxed))
        notifyViews();
    idleMs_ = 0.0;
}

void WaveViewer::passThrough(std::int32_t frames) {
    for (std::uint32_t c = 0; c < channels_; ++c)
        std::copy_n(sampleIn[c], frames, sampleOut[c]);
}

// The ring ends up holding the last ring-length frames, the write position
// just after the newest.
bool WaveViewer::captureFree(std::int32_t frames) {
    const std::uint32_t length = length_.load(std::memory_order_relaxed);
    if (!ring_ || length == 0 || frames <= 0)
        return false;
    const std::uint32_t n = static_cast<std::uint32_t>(frames);
    // A block longer than the ring keeps only its end. With length 10, 25 frames and write
    // position 3, skip is 15 and start is 8: frames 15 and 16 go to 8 and 9, frames 17 to 24 to 0
    // to 7, and the next write is at 8.
    const std::uint32_t skip = n > length ? n - length : 0;
    std::uint32_t start = write_.load(std::memory_order_relaxed);
    if (start >= length)
        start = 0;
    start = static_cast<std::uint32_t>((std::uint64_t{start} + skip) % length);
    for (std::uint32_t c = 0; c < channels_; ++c) {
        double* row = ring_.get() + c * capacity_;
        std::uint32_t position = start, from = skip;
        while (from < n) {
            // Each run stops at the end of the block or of the ring, whichever comes first.
            const std::uint32_t run = std::min(n - from, length - position);
            std::copy_n(sampleIn[c] + from, run, row + position);
            from += run;
            position = position + run == length ? 0 : position + run;
        }
        if (c + 1 == channels_)
            write_.store(position, std::memory_order_relaxed);
    }
    return true;
}

bool WaveViewer::captureGated(std::int32_t frames) {
    const Sample* gate = sampleIn[channels_];
    const Sample* clear = sampleIn[channels_ + 1];
    const std::uint32_t length = ring_ ? length_.load(std::memory_order_relaxed) : 0;
    std::uint32_t position = write_.load(std::memory_order_relaxed);
    if (position >= length)
        position = 0;
    bool captured = false;
    for (std::int32_t i = 0; i < frames; ++i) {
        const bool open = gate[i] == 1.0;
        // A gate that opens restarts the recording at the first frame. previousGate_ lasts across
        // blocks, so a gate held open over a block boundary carries on where it was.
        if (open && !previousGate_)
            position = 0;
        // Only requests the clear; filling the ring is left to the idle callback.
        if (clear[i] == 1.0)
            clearRequested_.store(true, std::memory_order_relaxed);
        if (open && length > 0) {
            for (std::uint32_t c = 0; c < channels_; ++c)
                ring_[c * capacity_ + position] = sampleIn[c][i];
            position = position + 1 == length ? 0 : position + 1;
            captured = true;
        }
        previousGate_ = open;
    }
    write_.store(position, std::memory_order_relaxed);
    return captured;
}

void WaveViewer::process() {
    const std::int32_t frames = dspInfo->bufferSize;
    // The render thread never waits: while the ring is being remade or cleared, the block is
    // passed through without being recorded.
    if (!lock_.tryLock()) {
        passThrough(frames);
        return;
    }
    const bool captured = gated_ ? captureGated(frames) : captureFree(frames);
    passThrough(frames);
    if (captured)
        newData_.store(true, std::memory_order_relaxed);
    lock_.unlock();
}

} // namespace kestro
