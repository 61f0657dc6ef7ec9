/*
 * Records one channel of audio into an array and plays it back, with both positions taken from
 * input signals sample by sample. A size change or a deferred clear only raises a flag, which the
 * idle tick later turns into work on the array. The array, its counts and its guard change
 * together under mutex_: the other threads retry until they get it, while process() gives up at
 * once and outputs a silent block. Code that moves count_ or writes the first samples must also
 * refresh the guard.
 */
#include "modules/routing/BasicAudioBuffer.h"

#include "engine/threads/LockRetrying.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/parameters/Parameter.h"
#include "modules/routing/BufferRead.h"
#include "modules/routing/InterpolationMode.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

namespace kestro {

namespace {
namespace basic_audio_buffer {
// The order must match the Inputs enum, since process() picks its signals by those indices.
constexpr const char* kInputNames[] = {"Audio Input",   "Play Position [0, # of samples-1]",
                                       "Play Gate",     "Record Gate",
                                       "Record Position [0, # of samples-1]", "Clear Contents Trigger"};
constexpr const char* kOutputNames[] = {"Audio Output", "Number of samples in buffer"};
} // namespace basic_audio_buffer
} // namespace

BasicAudioBuffer::BasicAudioBuffer()
    : KitModule({.typeId = "com.kestro.BasicAudioBuffer", .typeName = "Basic Audio Buffer",
                 .ports = {.sampleIn = 6, .sampleOut = 2}, .capabilitiesOff = CapRandomize,
                 .inputNames = basic_audio_buffer::kInputNames, .outputNames = basic_audio_buffer::kOutputNames}) {
    declare(SizeMsId, NumberDecl{.name = "Size in ms", .value = 5000.0, .min = kMinSizeMs, .max = kMaxSizeMs,
                                 .precision = 0, .gui = GuiTextBox});
    declare(InterpolationId, ChoiceDecl{.name = "Interpolation", .choices = kInterpolationNames, .value = 5.0});
    declare(ImmediateClearId, FlagDecl{.name = "Immediate buffer clearing"});
}

// Leaves the idle thread before the members go, because onNonGuiIdle() uses mutex_ and samples_.
BasicAudioBuffer::~BasicAudioBuffer() { idle_.leave(getContext()); }

void BasicAudioBuffer::initDSP() {
    KitModule::initDSP();
    idle_.follow(getContext());
}

void BasicAudioBuffer::applySize() {
    const auto size = sizeRule_.requested(*this, SizeMsId, appliedSizeMs_, dspInfo);
    if (!size)
        return;
    const auto [v, n] = *size;
    // Compared with the allocated size, not the one in use, so growing back after a shrink needs
    // no new array either. With n = 4800, samples 4800 to 4806 become copies of 0 to 6.
    if (samples_ && v <= allocatedSizeMs_) {
        // A smaller size only hides the end; the samples after the new end
        // become the guard, which repeats the beginning. Checked again under
        // the lock, since a new context may have replaced the array.
        lockRetrying(mutex_);
        if (samples_ && n <= allocatedCount_) {
            count_ = n;
            appliedSizeMs_ = v;
            for (std::uint32_t r = 0; r < kGuard; ++r)
                samples_[n + r] = samples_[r];
        }
        mutex_.unlock();
        return;
    }
    // Allocated and zeroed before the lock is taken, so process() does not fall silent for that
    // long. A failed allocation gives null, and the branch below then sets every count to 0.
    std::unique_ptr<double[]> fresh(new (std::nothrow) double[static_cast<std::size_t>(n) + kGuard]());
    lockRetrying(mutex_);
    samples_ = std::move(fresh);
    if (samples_) {
        allocatedCount_ = n;
        allocatedSizeMs_ = appliedSizeMs_ = v;
        count_ = n;
    } else {
        allocatedCount_ = 0;
        allocatedSizeMs_ = appliedSizeMs_ = 0.0;
        count_ = 0;
    }
    mutex_.unlock();
    if (!samples_ && !memoryLogged_) {
        memoryLogged_ = true;
        TraceLog::errorf("BasicAudioBuffer %s: no memory for %u samples; the buffer stays silent", getUID().c_str(), n);
    }
}

void BasicAudioBuffer::dspInfoChanged() {
    // With samples_ null, applySize() cannot take its shrinking path and has to allocate. The old
    // size is read into keep first, because appliedSizeMs_ is zeroed on the way.
    KitModule::dspInfoChanged();
    // The engine processes nothing meanwhile; the content is lost.
    const double keep = appliedSizeMs_;
    lockRetrying(mutex_);
    samples_.reset();
    allocatedCount_ = 0;
    count_ = 0;
    mutex_.unlock();
    allocatedSizeMs_ = appliedSizeMs_ = 0.0;
    // A refused size meets no array: allocate for the last one applied.
    sizeRule_.keepApplied(*this, SizeMsId, keep);
    applySize();
}

void BasicAudioBuffer::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // A single size edit waits for the idle tick, whereas ParamAllChanged applies the size on the
    // calling thread.
    if (id == SizeMsId)
        resizePending_.store(true, std::memory_order_release);
    if (id == ParamAllChanged)
        applySize();
    if (id == InterpolationId || id == ParamAllChanged)
        mode_ = std::clamp(value<std::int32_t>(InterpolationId, 5), 0, 5);
    if (id == ImmediateClearId || id == ParamAllChanged)
        immediateClear_ = value<bool>(ImmediateClearId, false);
}

void BasicAudioBuffer::onNonGuiIdle() {
    // The flag is taken down before the work, so a size edit arriving during applySize() raises it
    // again for the next tick.
    if (resizePending_.exchange(false, std::memory_order_acq_rel))
        applySize();
    if (clearPending_.load(std::memory_order_acquire)) {
        lockRetrying(mutex_);
        if (samples_)
            std::fill_n(samples_.get(), static_cast<std::size_t>(allocatedCount_) + kGuard, 0.0);
        mutex_.unlock();
        // Lowered only after the fill: process() withholds playback while the flag is up, so
        // lowering it sooner could let the old content sound.
        clearPending_.store(false, std::memory_order_release);
    }
}

void BasicAudioBuffer::process() {
    const std::int32_t h = dspInfo->bufferSize;
    Sample* out = sampleOut[AudioOut];
    Sample* countOut = sampleOut[CountOut];
    if (!mutex_.tryLock()) {
        std::fill_n(countOut, h, static_cast<Sample>(static_cast<std::uint32_t>(count_)));
        std::fill_n(out, h, Sample(0));
        return;
    }
    // Read under the lock: a size change moves the guard samples with it.
    const std::uint32_t count = count_;
    std::fill_n(countOut, h, static_cast<Sample>(count));
    double* s = samples_.get();
    if (!s) {
        std::fill_n(out, h, Sample(0));
        mutex_.unlock();
        return;
    }
    // N never exceeds the allocation; the guard samples follow it.
    const std::uint32_t n = std::min(count, allocatedCount_);
    // Each sample is handled in the order read, write, clear. Playing and recording at one
    // position therefore outputs the old value, and a clear also wipes what was recorded at that
    // same sample.
    const std::int32_t mode = mode_;
    const double limit = static_cast<double>(n);
    // Cleared at an earlier sample of this block with nothing recorded
    // since: a Clear held high empties the buffer once, not at every sample.
    bool zero = false;
    for (std::int32_t i = 0; i < h; ++i) {
        const double play = sampleIn[PlayPositionIn][i];
        out[i] = 0;
        if (play >= 0.0 && play < limit && buffer_read::gate(sampleIn[PlayGateIn][i]) &&
            !clearPending_.load(std::memory_order_relaxed))
            out[i] = static_cast<Sample>(buffer_read::read(s, mode, play));
        const double record = sampleIn[RecordPositionIn][i];
        // Truncated toward zero: -0.5 still writes sample 0.
        if (record > -1.0 && record < limit && buffer_read::gate(sampleIn[RecordGateIn][i])) {
            // With n = 4800, position 4799.9 writes sample 4799 and 4800 is refused. A write to
            // sample 3 is repeated at 4803, so interpolation across the end meets the new value.
            const auto r = static_cast<std::uint32_t>(record);
            s[r] = sampleIn[AudioIn][i];
            if (r < kGuard)
                s[n + r] = sampleIn[AudioIn][i];
            zero = false;
        }
        if (buffer_read::gate(sampleIn[ClearIn][i])) {
            // The deferred clear silences playback from the next sample on, while recording goes
            // on until the idle tick wipes the array.
            if (immediateClear_) {
                if (!zero)
                    std::fill_n(s, static_cast<std::size_t>(allocatedCount_) + kGuard, 0.0);
                zero = true;
            } else
                clearPending_.store(true, std::memory_order_release);
        }
    }
    mutex_.unlock();
}

} // namespace kestro
