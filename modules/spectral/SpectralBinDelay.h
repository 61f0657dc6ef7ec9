#pragma once

#include "modules/spectral/SpectralUsingGraph.h"

#include <cstdint>
#include <memory>

namespace kestro {

// Delays every bin by its own number of rows: bin j's frequency and
// magnitude leave trunc(delay_j x L x 0.0002) rows later, delay_j being its
// curve value in ms (0 .. 5000) and L the rows the rings hold: five seconds
// of rows, rounded up to a power of two in the rounded variant ("Bin
// Delay"). The other variant ("Bin Delay (wrong)") keeps exactly five
// seconds and still wraps its rows with AND L - 1, as saved layouts expect.
//
// A row is one frame of a block. A block shorter than the hop holds one
// frame that repeats until the next hop, so a block shorter than
// kMinRowSamples too shares its row: a row then spans min(kMinRowSamples,
// hop) samples of the absolute clock, the first block of the span writes
// it, every block of the span reads, and a delay of 0 still passes each
// block's own frame.
class SpectralBinDelay : public SpectralUsingGraph {
public:
    // The shortest row at blocks shorter than the hop: the rings then cost
    // what they cost at a block of this size.
    static constexpr std::int32_t kMinRowSamples = 32;

    enum Inputs : std::uint32_t { FrequencyIn = 0, MagnitudeIn = 1 };
    enum Outputs : std::uint32_t { FrequencyOut = 0, MagnitudeOut = 1 };

    explicit SpectralBinDelay(bool rounded = true);
    ~SpectralBinDelay() override;

    float getDisplayMinimum() const override { return 0.0f; }
    float getDisplayMaximum() const override { return 5000.0f; }
    float getMaximumValue() const override { return 5000.0f; }
    float getMinimumValue() const override { return 0.0f; }

    // GUI thread.
    void setBinValue(std::int32_t index, float value) override;
    void postLoad() override;
    // Render thread.
    void process() override;
    // GUI thread, processing held off.
    void initDSP() override;
    void dspInfoChanged() override;
    void start() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

    std::int32_t ringLength() const { return length_; }
    // Rows bin j is delayed by now.
    std::int32_t delayFrames(std::int32_t bin) const;

private:
    void allocateRings();
    // Render thread: whether this block's frames go to rows of their own.
    bool startsRow();

    const bool rounded_;
    std::int32_t length_ = 0;  // L; 0 without rings (passes through)
    float framesPerMs_ = 0.0f;
    std::unique_ptr<RelaxedAtomic<float>[]> delays_;  // bins, in rows
    std::unique_ptr<float[]> frequencyRing_;          // L rows of bins
    std::unique_ptr<float[]> magnitudeRing_;
    std::int32_t rowSamples_ = 0;  // the block, or at short blocks the span above
    std::int32_t mask_ = 0;
    std::int32_t row_ = 0;       // the row written last, or after start the first to write
    bool rowWritten_ = false;    // since start
    std::uint64_t rowSpan_ = 0;  // clock time / rowSamples_ of that row, at short blocks
};

} // namespace kestro
