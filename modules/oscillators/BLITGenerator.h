#pragma once

#include "engine/module/KitModule.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestro {

// "BLIT": band-limited impulse trains built block by block from the shared
// BlitImpulseTable. At every edge of a pulse wave of the width input's duty
// cycle the unipolar output gets an impulse of 1 and the bipolar output one
// of -1 (rising) or +1 (falling), so the bipolar train integrates to the
// pulse wave. Frequency and width are read once per block, the amplitude
// every sample. There is no one-sample form.
class BLITGenerator : public KitModule {
public:
    enum Inputs : std::uint32_t { FrequencyIn, AmplitudeIn, WidthIn };
    enum Outputs : std::uint32_t { UnipolarOut, BipolarOut };

    // GUI thread; the first one builds the impulse table.
    BLITGenerator();

    // GUI thread, while the ports are built.
    void updateChannelNames() override;
    // Processing held off: buffers for the block size; a new context drops
    // the pending impulse tails and keeps the next edge's place in time.
    void initDSP() override;
    void dspInfoChanged() override;
    // Render thread.
    void process() override;
    void processSample() override {}

    // Render thread: adds a band-limited impulse of `amount` at a fractional
    // position of buffer, centred about seven samples later; buffer must hold
    // floor(position) + 16 values.
    static void addImpulse(double* buffer, double position, double amount);

private:
    static constexpr std::size_t kTail = 16;

    void placeEdges(std::int32_t blockSize, double period, double width);

    std::uint8_t edgeState = 0;  // 1 while the pulse wave is high
    double nextEdge = 0.0;       // samples from the start of the next block
    double edgeRate = 0.0;       // the sample rate nextEdge is counted at
    std::array<double, 2> levels{0.0, 1.0};
    std::array<double, 2> intervals{0.0, 0.0};
    std::array<std::vector<double>, 2> work;   // block + 16: unipolar, bipolar
    std::array<std::vector<double>, 2> carry;  // tails spilling into the next block
};

} // namespace kestro
