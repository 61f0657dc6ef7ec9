/*
 * Copies a plane's frames into a store, plays them back from it, or passes them through, as the
 * mode says. allocateStore() sizes the store from the DSP settings, readLimit() turns the size
 * setting into a number of positions, and process() moves position_ on after a block and wraps it
 * at that limit. readLimit() multiplies by capacity_, so after a DSP change it has to run after
 * allocateStore().
 */
#include "modules/spectral/SpectralBuffer.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/spectral/ChoiceIndex.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kestro {

namespace {
namespace spectral_buffer {

constexpr const char* kModes[] = {"Bypass", "Capture", "Playback"};

} // namespace spectral_buffer
} // namespace

SpectralBuffer::SpectralBuffer(SpectralPlane plane, const char* typeId, const char* typeName, bool keepPosition)
    : KitModule({.typeId = typeId, .typeName = typeName, .ports = planePorts(plane, 1, 1)}),
      plane_(plane), keepPosition_(keepPosition) {
    declare(ModeId, ChoiceDecl{.name = "Buffer Mode", .choices = spectral_buffer::kModes});
    declare(SizeId, NumberDecl{.name = "Buffer Size", .value = 5.0, .min = 0.0, .max = 5.0, .step = 0.01,
                               .unit = "s", .precision = 3});
}

void SpectralBuffer::allocateStore() {
    // Cleared first, so that each early return leaves no store and a capacity of 0, on which
    // process() bypasses.
    store_.reset();
    capacity_ = 0;
    if (!dspInfo)
        return;
    bins_ = static_cast<std::int32_t>(dspInfo->numBins);
    frames_ = std::max(1, dspInfo->framesPerBuffer);
    const float samples = static_cast<float>(std::trunc(dspInfo->sampleRate * 5.0));
    // At 44100 Hz with 512 bins this is 220500 / 512, cut to 430 positions.
    const std::int32_t capacity = static_cast<std::int32_t>(std::trunc(samples / static_cast<float>(bins_)));
    const std::size_t floats = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(frames_) *
                               static_cast<std::size_t>(bins_);
    if (capacity < 1) {
        TraceLog::errorf("%s: no room for one block of %d bins; passing the input through", getTypeName().c_str(),
                         bins_);
        return;
    }
    // The trailing () zeroes the floats, so playing a position not yet captured gives zeros.
    store_.reset(new (std::nothrow) float[floats]());
    if (!store_) {
        TraceLog::errorf("%s: cannot allocate %zu bytes for its store; passing the input through",
                         getTypeName().c_str(), floats * sizeof(float));
        return;
    }
    capacity_ = capacity;
}

void SpectralBuffer::readLimit() {
    // Within the capacity whatever a layout holds; NaN reads 0.
    const double size = value<double>(SizeId, 5.0);
    // size * 0.2 is the share of the five seconds: 2.5 s of 430 positions gives 215. The minimum
    // below is taken before the cast, since converting a double too large for the integer is
    // undefined.
    const double positions = size * 0.2 * capacity_;
    const std::int32_t limit =
        positions > 0.0 ? static_cast<std::int32_t>(std::min(std::trunc(positions), static_cast<double>(capacity_)))
                        : 0;
    limit_.store(limit, std::memory_order_relaxed);
}

void SpectralBuffer::initDSP() {
    KitModule::initDSP();
    allocateStore();
}

void SpectralBuffer::dspInfoChanged() {
    KitModule::dspInfoChanged();
    allocateStore();
    readLimit();
    if (!keepPosition_)
        position_ = 0;
}

void SpectralBuffer::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == ModeId || id == ParamAllChanged)
        mode_.store(choiceIndex(value<double>(ModeId, 0.0), ModeCount), std::memory_order_relaxed);
    if (id == SizeId || id == ParamAllChanged)
        readLimit();
}

float* SpectralBuffer::slot(std::int32_t frame, std::int32_t position) const {
    // Each frame index owns a run of capacity_ positions of bins_ floats: with 430 positions and
    // 512 bins, frame 1 at position 2 starts at (430 + 2) * 512 = 221184. The casts keep the
    // product out of 32-bit arithmetic.
    const std::size_t index = (static_cast<std::size_t>(frame) * static_cast<std::size_t>(capacity_) +
                               static_cast<std::size_t>(position)) *
                              static_cast<std::size_t>(bins_);
    return store_.get() + index;
}

void SpectralBuffer::process() {
    float** in = plane_ == SpectralPlane::Frequency ? frequencyIn[0] : magnitudeIn[0];
    float** out = plane_ == SpectralPlane::Frequency ? frequencyOut[0] : magnitudeOut[0];
    const std::int32_t frames = std::min(frames_, dspInfo->framesPerBuffer);
    const std::size_t bins = static_cast<std::size_t>(std::min<std::int32_t>(bins_, dspInfo->numBins));
    const std::int32_t mode = store_ ? mode_.load(std::memory_order_relaxed) : Bypass;
    // The capacity bounds the position too: a limit read before a smaller
    // store came must not reach past it.
    if (mode != previousMode_ || position_ >= limit_.load(std::memory_order_relaxed) || position_ >= capacity_)
        position_ = 0;
    // A limit of 0 puts each block back at position 0, so capture overwrites that one and playback
    // repeats it.
    for (std::int32_t i = 0; i < frames; ++i) {
        switch (mode) {
        // Falls through so that the input also reaches the output while it is recorded.
        case Capture: std::copy_n(in[i], bins, slot(i, position_)); [[fallthrough]];
        case Bypass: std::copy_n(in[i], bins, out[i]); break;
        case Playback: std::copy_n(slot(i, position_), bins, out[i]); break;
        default: break;
        }
    }
    if (mode != Bypass)
        ++position_;
    previousMode_ = mode;
}

} // namespace kestro
