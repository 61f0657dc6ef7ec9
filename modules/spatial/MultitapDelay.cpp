/*
 * Delays one input by four independent times. The line is written downwards, one slot per sample,
 * so the sample from n steps ago lies n slots above the write position, wrapped by mask_. Control
 * threads leave requests in atomic flags, which onNonGuiIdle turns into a resize or a clear; a
 * changed size is allocated outside the lock and swapped in under it. process holds the mutex for
 * a block, sample mode from beginSampleMode to endSampleMode, and both give silence when they fail
 * to get it.
 */
#include "modules/spatial/MultitapDelay.h"

#include "engine/threads/LockRetrying.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/instance/VorbelContext.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

namespace kestro {

namespace {
namespace multitap_delay {

// Same order as the Inputs enum, which stepLocked uses to index its samples.
constexpr const char* kInputNames[] = {"Audio Input",
                                       "Delay for Tap 1 in samples",
                                       "Delay for Tap 2 in samples",
                                       "Delay for Tap 3 in samples",
                                       "Delay for Tap 4 in samples",
                                       "Clear Contents Trigger"};
constexpr const char* kOutputNames[] = {"Tap 1 Output", "Tap 2 Output", "Tap 3 Output", "Tap 4 Output"};
// Same order as the Interpolation enum: the chosen index is the mode that tapValue switches on.
constexpr const char* kModes[] = {"Truncation",      "Rounding",        "2-point linear",
                                  "4-point spline4", "4-point hermite", "6-point spline"};
// These ids come back in handleOSCMethod to tell the two methods apart.
enum HandledMethod : std::int32_t { SizeSet, Clear };
constexpr OSCHandledMethod kHandled[] = {
    {.name = "delay_size_set", .help = "Set the delay line size in milliseconds :\n[float|int]", .id = SizeSet},
    {.name = "delay_clear", .help = "Clear the delay line contents", .id = Clear},
};
// Used both for the declared range and for the check in resizeBuffer, in milliseconds.
constexpr double kMinSize = 1.0;
constexpr double kMaxSize = 120000.0;
// Points past y(0) that each mode reads.
constexpr std::uint32_t kExtra[] = {0, 0, 1, 2, 2, 3};

} // namespace multitap_delay
} // namespace

MultitapDelay::MultitapDelay()
    : KitModule({.typeId = "com.kestro.MultitapDelay", .typeName = "Multi-tap Delay",
                 .ports = {.sampleIn = 6, .sampleOut = 4}, .capabilitiesOn = CapSampleMode,
                 .capabilitiesOff = CapRandomize, .inputNames = multitap_delay::kInputNames,
                 .outputNames = multitap_delay::kOutputNames, .handledOSCMethods = multitap_delay::kHandled}) {
    declare(SizeId, NumberDecl{.name = "Size in ms", .value = kDefaultSizeMs, .min = multitap_delay::kMinSize,
                               .max = multitap_delay::kMaxSize, .precision = 0, .gui = GuiTextBox});
    declare(InterpolationId, ChoiceDecl{.name = "Interpolation", .choices = multitap_delay::kModes, .value = 2.0});
    declare(ImmediateClearId, FlagDecl{.name = "Immediate buffer clearing"});
}

MultitapDelay::~MultitapDelay() {
    // registered_ is set only after a listener was really added, so nothing is removed that was
    // never there.
    if (registered_)
        if (VorbelContext* context = getContext())
            context->removeNonGuiIdleListener(this);
}

void MultitapDelay::initDSP() {
    // A repeated initDSP adds no second listener; without a context nothing is marked, and the
    // next call tries again.
    if (!registered_)
        if (VorbelContext* context = getContext()) {
            context->addNonGuiIdleListener(this);
            registered_ = true;
        }
}

void MultitapDelay::dspInfoChanged() { resizeBuffer(); }

void MultitapDelay::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    // Only a flag is set here, so the allocation waits for the idle tick.
    if (id == SizeId)
        resizePending_.store(true, std::memory_order_relaxed);
    // The clamp to 0..5 also protects stepLocked, which indexes kExtra with this mode.
    if (id == InterpolationId || id == ParamAllChanged)
        // A stored mode outside the list is not clamped by loading.
        interpolation_.store(std::clamp(value<std::int32_t>(InterpolationId, Linear), 0, 5),
                             std::memory_order_relaxed);
    if (id == ImmediateClearId || id == ParamAllChanged)
        immediateClear_.store(value<bool>(ImmediateClearId), std::memory_order_relaxed);
    if (id == ParamAllChanged)
        resizeBuffer();
}

// The caller holds mutex_. Before the first resize there is no buffer and nothing happens; the
// write position stays where it is.
void MultitapDelay::zeroBufferLocked() {
    if (buffer_)
        std::fill(buffer_.get(), buffer_.get() + length_.load(std::memory_order_relaxed), Sample(0));
}

// Does nothing without dspInfo, since the length depends on the sample rate. An accepted size
// always builds a new, zeroed line, even when the size is the same as before, so the old contents
// are lost.
void MultitapDelay::resizeBuffer() {
    if (!dspInfo)
        return;
    Parameter* sizeParameter = getParameter(SizeId);
    std::int32_t s = value<std::int32_t>(SizeId, static_cast<std::int32_t>(kDefaultSizeMs));
    if (s < multitap_delay::kMinSize || s > multitap_delay::kMaxSize) {
        // A size applied earlier means there is a working line: the parameter goes back to that
        // size and the line is left alone.
        const std::int32_t applied = appliedSize_.load(std::memory_order_relaxed);
        if (applied > 0) {
            setParameter(sizeParameter, static_cast<float>(applied));
            fireParameterUpdate(sizeParameter, true);
            return;
        }
        // Nothing to go back to: fall back to the default size, once.
        TraceLog::errorf("%s: size %d ms is out of range; using %g ms", getName().c_str(), s, kDefaultSizeMs);
        s = static_cast<std::int32_t>(kDefaultSizeMs);
        setParameter(sizeParameter, static_cast<float>(kDefaultSizeMs));
        fireParameterUpdate(sizeParameter, true);
    }
    // Finds the smallest power of two above the needed samples: 5000 ms at 44100 Hz needs 220500
    // and gets 262144. The power of two lets a simple mask do the wrapping.
    const double needed = static_cast<double>(s) * dspInfo->sampleRateInt / 1000.0;
    std::uint64_t length = 1;
    while (static_cast<double>(length) <= needed)
        length *= 2;
    // The longest line (120 s at 768 kHz) is a gigabyte: a refused
    // allocation keeps the line there is.
    std::unique_ptr<Sample[]> fresh(new (std::nothrow) Sample[length]());
    if (!fresh) {
        TraceLog::errorf("%s: no memory for a delay line of %llu samples", getName().c_str(),
                         static_cast<unsigned long long>(length));
        return;
    }
    // Allocating and zeroing are already done, so the lock covers only the swap and the render
    // side is kept out briefly. Buffer, length, mask and write position must change together, or a
    // tap could index past the new buffer.
    lockRetrying(mutex_);
    buffer_.swap(fresh);
    length_.store(length, std::memory_order_relaxed);
    mask_ = static_cast<std::uint32_t>(length - 1);
    // Starts at the top slot because writing moves downwards.
    write_ = mask_;
    appliedSize_.store(s, std::memory_order_relaxed);
    mutex_.unlock();
    // The old buffer goes here, off the render thread.
}

void MultitapDelay::handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) {
    if (id == multitap_delay::SizeSet) {
        if (arguments.empty())
            return;
        Parameter* size = getParameter(SizeId);
        if (arguments[0].type == OSCArgument::Int32)
            setParameter(size, arguments[0].intValue);
        else if (arguments[0].type == OSCArgument::Float)
            setParameter(size, arguments[0].floatValue);
        fireParameterUpdate(size, true);
        return;
    }
    // Any id other than SizeSet clears. Immediate mode waits for the lock and zeroes on this
    // thread; otherwise the flag mutes the taps until the idle tick has emptied the line.
    if (immediateClear_.load(std::memory_order_relaxed)) {
        lockRetrying(mutex_);
        zeroBufferLocked();
        mutex_.unlock();
    } else {
        clearPending_.store(true, std::memory_order_relaxed);
    }
}

void MultitapDelay::onNonGuiIdle() {
    // The flag is taken down before the rebuild, so a size change arriving meanwhile raises it
    // again for the next tick. A pending clear also waits for that tick.
    if (resizePending_.exchange(false, std::memory_order_relaxed)) {
        resizeBuffer();
        return;
    }
    if (clearPending_.load(std::memory_order_relaxed)) {
        lockRetrying(mutex_);
        zeroBufferLocked();
        mutex_.unlock();
        // Lowered only after zeroing: until then stepLocked mutes the taps, so the old contents
        // are not heard.
        clearPending_.store(false, std::memory_order_relaxed);
    }
}

// Higher slots are older, so f moves from y(0) towards the sample before it in time. Every mode
// gives exactly y(0) at f = 0; linear at f = 0.25 gives 0.75 y(0) + 0.25 y(1).
double MultitapDelay::tapValue(const Sample* b, std::uint32_t mask, std::uint32_t p, double f, std::int32_t mode) {
    auto y = [b, mask, p](std::int32_t j) {
        // A negative j wraps as unsigned and the mask brings it back: with mask 7, p = 0 and j =
        // -1 the slot is 7.
        return static_cast<double>(b[(p + static_cast<std::uint32_t>(j)) & mask]);
    };
    switch (mode) {
    case Linear:
        return (1.0 - f) * y(0) + f * y(1);
    case Spline4: {
        const double ym1 = y(-1), y0 = y(0), y1 = y(1), y2 = y(2);
        return y0 + 0.5 * f *
                        ((y1 - ym1) +
                         f * ((ym1 - 2.0 * y0 + y1) +
                              f * (3.0 * (ym1 - y2) + 9.0 * (y1 - y0) +
                                   f * (5.0 * (y2 - ym1) + 15.0 * (y0 - y1) + f * (2.0 * (ym1 - y2) + 6.0 * (y1 - y0))))));
    }
    case Hermite4: {
        const double ym1 = y(-1), y0 = y(0), y1 = y(1), y2 = y(2);
        return y0 + f * (0.5 * (y1 - ym1) +
                         f * ((ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2) + f * (0.5 * (y2 - ym1) + 1.5 * (y0 - y1))));
    }
    case Spline6: {
        const double ym2 = y(-2), ym1 = y(-1), y0 = y(0), y1 = y(1), y2 = y(2), y3 = y(3);
        // Divided in single precision and then widened, so it differs slightly from the double
        // 1/24; changing it alters the output.
        const double q = static_cast<double>(1.0f / 24.0f);
        return y0 +
               q * f *
                   (2.0 * (ym2 - y2) + 16.0 * (y1 - ym1) +
                    f * (16.0 * (y1 + ym1) - 30.0 * y0 - ym2 - y2 +
                         f * (-9.0 * ym2 + 39.0 * ym1 - 70.0 * y0 + 66.0 * y1 - 33.0 * y2 + 7.0 * y3 +
                              f * (13.0 * ym2 - 64.0 * ym1 + 126.0 * y0 - 124.0 * y1 + 61.0 * y2 - 12.0 * y3 +
                                   f * (5.0 * (y3 - ym2) + 25.0 * (ym1 - y2) + 50.0 * (y1 - y0))))));
    }
    default:  // truncation and "rounding" both drop the fraction
        return y(0);
    }
}

// One sample: in[0] audio, in[1..4] tap delays, in[5] the clear trigger.
void MultitapDelay::stepLocked(const Sample* in, Sample* out) {
    Sample* b = buffer_.get();
    // Only exactly 1 or a NaN triggers. An immediate clear comes before the write below, so the
    // current sample survives it.
    if (in[ClearIn] == 1.0 || std::isnan(static_cast<double>(in[ClearIn]))) {
        if (immediateClear_.load(std::memory_order_relaxed))
            zeroBufferLocked();
        else
            clearPending_.store(true, std::memory_order_relaxed);
    }
    // Written before the taps read, so a delay of 0 returns the current input.
    b[write_] = in[AudioIn];
    const std::uint32_t next = (write_ - 1) & mask_;
    const std::int32_t mode = interpolation_.load(std::memory_order_relaxed);
    const std::uint64_t limit = length_.load(std::memory_order_relaxed) + multitap_delay::kExtra[mode];
    // While a clear is pending the outputs are muted, but input is still written and the write
    // position still moves.
    const bool silent = clearPending_.load(std::memory_order_relaxed);
    for (std::uint32_t k = 0; k < 4; ++k) {
        const double d = in[Tap1In + k];
        double v = 0.0;
        // NaN and delays of -1 or less read nothing.
        if (!std::isnan(d) && d > -1.0 && d < 4294967296.0) {
            // The bounds above make this cast well defined and keep the result within 32 unsigned
            // bits. With mask 7, write_ = 2 and a delay of 3.25, the whole part 3 selects slot 5
            // and the fraction is 0.25.
            const auto whole = static_cast<std::int64_t>(d);
            const auto n = static_cast<std::uint32_t>(whole);
            if (n <= limit)
                v = tapValue(b, mask_, (write_ + n) & mask_, d - static_cast<double>(whole), mode);
        }
        out[k] = silent ? Sample(0) : static_cast<Sample>(v);
    }
    write_ = next;
}

void MultitapDelay::process() {
    const std::int32_t n = dspInfo->bufferSize;
    // Never waits: if the lock is busy the block is silent, its input is not recorded and the
    // write position stays put.
    const bool locked = mutex_.tryLock();
    if (!locked || !buffer_) {
        if (locked)
            mutex_.unlock();
        for (std::uint32_t k = 0; k < 4; ++k)
            std::fill(sampleOut[k], sampleOut[k] + n, Sample(0));
        return;
    }
    Sample in[6];
    Sample out[4];
    for (std::int32_t i = 0; i < n; ++i) {
        // Gathers one sample per input side by side, the layout that stepLocked shares with
        // processSample.
        for (std::uint32_t k = 0; k < 6; ++k)
            in[k] = sampleIn[k][i];
        stepLocked(in, out);
        for (std::uint32_t k = 0; k < 4; ++k)
            sampleOut[k][i] = out[k];
    }
    mutex_.unlock();
}

// The lock taken here is kept until endSampleMode, so processSample needs none of its own and a
// resize has to wait for the end.
void MultitapDelay::beginSampleMode() { sampleModeLocked_ = mutex_.tryLock(); }

void MultitapDelay::processSample() {
    if (!sampleModeLocked_ || !buffer_) {
        std::fill(sampleOutValues, sampleOutValues + 4, Sample(0));
        return;
    }
    stepLocked(sampleInValues, sampleOutValues);
}

void MultitapDelay::endSampleMode() {
    if (sampleModeLocked_)
        mutex_.unlock();
    // Reset so that a further end without a begin does not unlock again.
    sampleModeLocked_ = false;
}

} // namespace kestro
