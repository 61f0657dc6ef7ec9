/*
 * Keeps the analysing and resynthesising modules on one sample clock: each tick checks that the
 * block before it was processed, then passes the time to the subclass's frameTick(). Setup runs
 * takeGeometry() and then allocate(), because the buffer sizes follow from the geometry. The gap
 * test relies on the subclass calling markProcessed() in process(). Parameter changes reach the
 * render thread through two relaxed atomics, the window index and the reset request.
 */
#include "modules/spectral/FrameClockModule.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/spectral/ChoiceIndex.h"

#include <algorithm>

namespace kestro {

namespace {
namespace frame_clock {

// A name's position is the index window() uses into dspInfo->floatWindows, so the order must match
// that table. Hanning sits at 3, the value windowType_ starts with.
constexpr const char* kWindowChoices[] = {"Rectangular", "Bartlett", "Hamming", "Hanning", "Blackman"};

} // namespace frame_clock
} // namespace

FrameClockModule::FrameClockModule(const ModuleShape& shape)
    : KitModule(shape), signalSide_(shape.ports.sampleIn > 0 ? DirectionInput : DirectionOutput) {
    declare(WindowTypeId, ChoiceDecl{.name = "Window Type", .choices = frame_clock::kWindowChoices,
                                     .value = static_cast<double>(HanningWindow)});
    // Reset is a momentary request that the tick lowers again, so it is kept out of saved layouts.
    if (Parameter* reset = declare(ResetId, FlagDecl{.name = "Reset", .value = false, .gui = GuiButton})) {
        reset->setSaveable(false);
        reset->setStrict(true);
    }
}

FrameClockModule::~FrameClockModule() { clock_.detach(); }

void FrameClockModule::takeGeometry() {
    fftSize_ = dspInfo->fftSize;
    bins_ = dspInfo->numBins;
    // At least 1, so the division below holds: N = 1024 with O = 4 gives a hop of 256.
    overlap_ = std::max<std::uint32_t>(1, dspInfo->fftOverlap);
    // The context keeps the overlap within the FFT size; a hop of 0 would
    // never complete a frame, so hold it at one sample whatever it holds.
    hop_ = std::max<std::uint32_t>(1, fftSize_ / overlap_);
    frames_ = std::max(1, dspInfo->framesPerBuffer);
    rate_ = static_cast<double>(dspInfo->sampleRateInt);
    // The context's transform is borrowed only when its length is exactly N; otherwise one is
    // built here and kept until N changes.
    if (dspInfo->fftReal && dspInfo->fftReal->length() == fftSize_) {
        ownFFT_.reset();
        fft_ = dspInfo->fftReal;
    } else {
        // Our own transform rather than the instance's: FFTReal serves one
        // caller at a time and owns its scratch.
        if (!ownFFT_ || ownFFT_->length() != fftSize_)
            ownFFT_ = std::make_unique<FFTReal>(fftSize_);
        fft_ = ownFFT_.get();
    }
}

void FrameClockModule::initDSP() {
    KitModule::initDSP();
    clock_.attach();
    if (!dspInfo)
        return;
    takeGeometry();
    allocate();
    clear();
}

void FrameClockModule::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    // The pointer may refer to the old context's transform. While it is null, hasTransform() is
    // false and ticks return early.
    fft_ = nullptr;
}

void FrameClockModule::dspInfoChanged() {
    KitModule::dspInfoChanged();
    if (clock_.attached())
        clock_.afterContextChange();
    else
        clock_.attach();
    if (!dspInfo)
        return;
    takeGeometry();
    allocate();
    // Makes the next tick see the whole clock time as its gap, so frames wait until process() has
    // marked a block in the new context.
    lastProcessed_ = 0;
}

void FrameClockModule::start() {
    KitModule::start();
    clear();
}

void FrameClockModule::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    // Only the request is noted here; the clearing happens in clockTick(), on the render thread
    // that uses the state.
    if (id == ResetId)
        resetRequest_.store(value<bool>(ResetId, false), std::memory_order_relaxed);
    if (id == WindowTypeId || id == ParamAllChanged)
        windowType_.store(choiceIndex(value<double>(WindowTypeId, HanningWindow), kWindowTypeCount),
                          std::memory_order_relaxed);
}

const float* FrameClockModule::window() const {
    return dspInfo->floatWindows[windowType_.load(std::memory_order_relaxed)];
}

std::int32_t FrameClockModule::framesThisBlock() const {
    // With a hop of 256, a block of 512 completes 2 frames, and a block of 64 gives 0, which is
    // raised to 1.
    const auto completed = static_cast<std::int32_t>(static_cast<std::uint32_t>(dspInfo->bufferSize) / hop_);
    return std::clamp(completed, 1, frames_);
}

void FrameClockModule::clockTick(std::uint64_t sampleTime, bool) {
    if (!dspInfo || !hasTransform())
        return;
    // The exchange reads and lowers the request in one step, so one request clears once.
    if (resetRequest_.exchange(false, std::memory_order_relaxed)) {
        if (Parameter* reset = getParameter(ResetId))
            setParameter(reset, false);
        clear();
    }
    // Unsigned on purpose: a time before the last one is a huge gap.
    const std::uint64_t gap = sampleTime - lastProcessed_;
    // With blocks of 512 and the last one processed at 1024, a tick at 1536 passes, while one at
    // 2048 has a gap of 1024 and stops here.
    if (gap > static_cast<std::uint64_t>(dspInfo->bufferSize)) {
        if (isRunning())
            clear();
        return;
    }
    frameTick(sampleTime);
}

void FrameClockModule::connectionStateChanged(int direction, std::uint32_t channelId, int disconnected) {
    KitModule::connectionStateChanged(direction, channelId, disconnected);
    if (!disconnected)
        return;
    if (direction == signalSide_) {
        if (channelId == 0)
            clear();
        return;
    }
    // Clear once neither plane is wanted any more.
    if (channelId <= 1) {
        const std::vector<ChannelInfo>& planes = direction == DirectionInput ? inputs : outputs;
        // Ports 0 and 1 are the two planes, so the other one is the remaining reason to keep the
        // state.
        const std::uint32_t other = channelId == 0 ? 1 : 0;
        if (other < planes.size() && planes[other].connectionCount == 0)
            clear();
    }
}

} // namespace kestro
