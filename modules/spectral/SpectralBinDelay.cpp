/*
 * Stores frames in a ring of rows and lets each bin read from a row of its own age. Rows are
 * written downward, so a row written d rows ago lies at row_ + d. Curve values arrive in
 * milliseconds and are turned into rows by framesPerMs_, which allocateRings() sets from the
 * context. If the rings cannot be allocated, length_ is 0 and process() copies its input.
 */
#include "modules/spectral/SpectralBinDelay.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kestro {

SpectralBinDelay::SpectralBinDelay(bool rounded)
    : SpectralUsingGraph({.typeId = rounded ? "com.kestro.SpectralBinDelay2" : "com.kestro.SpectralBinDelay",
                          .typeName = rounded ? "Bin Delay" : "Bin Delay (wrong)",
                          .ports = {.magnitudeIn = 1, .magnitudeOut = 1, .frequencyIn = 1, .frequencyOut = 1}},
                         1, 1, 1, 5000.0),
      rounded_(rounded) {}

SpectralBinDelay::~SpectralBinDelay() = default;

// Needs a context, and must run again when the block size, hop or bin count changes, since each of
// them shapes the rings.
void SpectralBinDelay::allocateRings() {
    const std::int32_t bins = binCount();
    // A row per block below the hop would store each frame once per block:
    // at one-sample blocks and large FFTs that is gigabytes for one frame
    // every few thousand samples.
    const std::int32_t block = dspInfo->blockSize;
    const std::int32_t hop = static_cast<std::int32_t>(dspInfo->fftSize / std::max(1u, dspInfo->fftOverlap));
    // With a hop of 256, a block of 16 gives rows of 32 samples, while blocks of 64 and 512 keep
    // their own size.
    rowSamples_ = block < hop ? std::max(block, std::min(kMinRowSamples, hop)) : block;
    // At 44100 Hz, rows of 512 samples and 2 frames per block, five seconds take 862 rows, which
    // the rounded variant raises to 1024.
    const double frames = std::ceil(dspInfo->sampleRate / rowSamples_ * 5.0 * dspInfo->framesPerBuffer);
    std::int32_t length = static_cast<std::int32_t>(frames);
    if (rounded_) {
        std::int32_t power = 1;
        while (power < length)
            power *= 2;
        length = power;
    }
    // The factor is 1 / 5000, so the longest delay of 5000 ms maps to the full length. With 1024
    // rows, 1000 ms becomes 204.8 rows.
    framesPerMs_ = static_cast<float>(length) * 0.0002f;
    delays_ = std::make_unique<RelaxedAtomic<float>[]>(static_cast<std::size_t>(bins));
    const std::size_t floats = static_cast<std::size_t>(length) * static_cast<std::size_t>(bins);
    // A failed allocation gives null here instead of an exception. The trailing parentheses zero
    // the rows, so those not yet written read as silence.
    frequencyRing_.reset(new (std::nothrow) float[floats]());
    magnitudeRing_.reset(new (std::nothrow) float[floats]());
    // One ring without the other is of no use, so either failure selects the pass-through.
    length_ = frequencyRing_ && magnitudeRing_ ? length : 0;
    if (length_ == 0) {
        frequencyRing_.reset();
        magnitudeRing_.reset();
        TraceLog::errorf("%s: cannot allocate %zu bytes for its rings; passing the input through",
                         getTypeName().c_str(), 2 * floats * sizeof(float));
    }
    mask_ = length - 1;
    row_ = length - 1;
    rowWritten_ = false;
}

void SpectralBinDelay::initDSP() {
    SpectralUsingGraph::initDSP();
    switchOnFirstCurve("Delay for ");
    allocateRings();
}

// The old rings go before initDSP() builds new ones, so both sets are not held at once. The curves
// are restored last, because their values need the new framesPerMs_.
void SpectralBinDelay::dspInfoChanged() {
    SpectralUsingGraph::dspInfoChanged();
    switchOffBinParameters();
    frequencyRing_.reset();
    magnitudeRing_.reset();
    delays_.reset();
    initDSP();
    restoreCurvesInNewContext();
}

void SpectralBinDelay::start() {
    SpectralUsingGraph::start();
    mask_ = length_ - 1;
    row_ = length_ - 1;
    // Makes the next block write the top row itself instead of stepping down first.
    rowWritten_ = false;
}

void SpectralBinDelay::setBinValue(std::int32_t index, float value) {
    if (index < 0 || index >= binCount())
        return;
    // Bins without a parameter hear of it only here.
    delays_[static_cast<std::size_t>(index)] = std::max(0.0f, value) * framesPerMs_;
    SpectralUsingGraph::setBinValue(index, value);
}

void SpectralBinDelay::parameterChanged(std::int32_t id, Parameter* parameter) {
    SpectralUsingGraph::parameterChanged(id, parameter);
    // Ids below the bin count are bins. The delays do not exist yet before setup or during a
    // change of context, so a value arriving then is not stored.
    if (id < 0 || id >= binCount() || !delays_)
        return;
    if (!parameter)
        parameter = getParameter(id);
    float v = 0.0f;
    if (parameter && parameter->getValue(v))
        delays_[static_cast<std::size_t>(id)] = framesPerMs_ * v;
}

void SpectralBinDelay::postLoad() {
    SpectralUsingGraph::postLoad();
    // Bins without a parameter took their value from the curve alone.
    for (std::int32_t j = kParametersPerCurve; j < binCount(); ++j)
        delays_[static_cast<std::size_t>(j)] = curve(j) * framesPerMs_;
}

std::int32_t SpectralBinDelay::delayFrames(std::int32_t bin) const {
    if (bin < 0 || bin >= binCount() || length_ == 0)
        return 0;
    const float delay = delays_[static_cast<std::size_t>(bin)];
    // NaN and negative delays (a layout or OSC can hold any number) play
    // the frame just written; nothing goes past the ring.
    if (!(delay >= 1.0f))
        return 0;
    // Compared before the cast, so a huge value cannot overflow the integer. The cap is one less
    // than the length because a delay of the full length would wrap to the row just written.
    return delay < static_cast<float>(length_ - 1) ? static_cast<std::int32_t>(delay) : length_ - 1;
}

// Call at most once per block: it records the span, so a second call in the same block would
// answer false at short blocks.
bool SpectralBinDelay::startsRow() {
    if (rowSamples_ <= dspInfo->blockSize)
        return true;
    // Spans on the absolute clock, so that rows begin where hops do.
    const std::uint64_t span = getCurrentTime() / static_cast<std::uint64_t>(rowSamples_);
    // With rows of 32 and blocks of 16, times 0 and 16 share span 0, and time 32 opens span 1. The
    // first block after a start writes even in the middle of a span.
    const bool starts = !rowWritten_ || span != rowSpan_;
    rowSpan_ = span;
    return starts;
}

void SpectralBinDelay::process() {
    const std::int32_t bins = std::min<std::int32_t>(binCount(), static_cast<std::int32_t>(dspInfo->numBins));
    // Rows are spaced by the count they were allocated with, even if fewer bins are processed.
    const std::size_t stride = static_cast<std::size_t>(binCount());
    // Decided once for the block, so its frames either each take a row or all leave the ring
    // alone.
    const bool newRow = length_ != 0 && startsRow();
    for (std::int32_t f = 0; f < dspInfo->framesPerBuffer; ++f) {
        const float* frequencyIn = this->frequencyIn[0][f];
        const float* magnitudeIn = this->magnitudeIn[0][f];
        float* frequencyOut = this->frequencyOut[0][f];
        float* magnitudeOut = this->magnitudeOut[0][f];
        if (length_ == 0) {
            std::copy_n(frequencyIn, bins, frequencyOut);
            std::copy_n(magnitudeIn, bins, magnitudeOut);
            continue;
        }
        if (newRow) {
            // The first write uses the starting row; later ones step down. In a ring of 1024, the
            // step below row 0 gives -1 AND 1023, which is row 1023.
            if (rowWritten_)
                row_ = (row_ - 1) & mask_;
            rowWritten_ = true;
            const std::size_t at = static_cast<std::size_t>(row_) * stride;
            std::copy_n(frequencyIn, bins, frequencyRing_.get() + at);
            std::copy_n(magnitudeIn, bins, magnitudeRing_.get() + at);
        }
        for (std::int32_t j = 0; j < bins; ++j) {
            const std::int32_t delay = delayFrames(j);
            // Within a shared row the frame itself is newer than the row.
            if (delay == 0) {
                frequencyOut[j] = frequencyIn[j];
                magnitudeOut[j] = magnitudeIn[j];
                continue;
            }
            // With 1024 rows, row 1020 and a delay of 10 give 1030, which wraps to row 6. The row
            // is then scaled by the stride and the bin added.
            const std::size_t read = static_cast<std::size_t>((row_ + delay) & mask_) * stride +
                                     static_cast<std::size_t>(j);
            frequencyOut[j] = frequencyRing_[read];
            magnitudeOut[j] = magnitudeRing_[read];
        }
    }
}

} // namespace kestro
