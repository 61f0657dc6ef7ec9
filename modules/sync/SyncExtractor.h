#pragma once

#include "engine/module/KitModule.h"

#include <array>
#include <cstdint>

namespace kestro {

// The tempo and transport of the followed sync source as signals: one block
// of samples per output, or, in the discrete form, an event whenever a value
// changes and one at every bar start.
class SyncExtractor : public KitModule {
public:
    enum Outputs : std::uint32_t {
        PlayingOut,
        BpmOut,
        NumeratorOut,
        DenominatorOut,
        SamplesPerPpqOut,
        PpqPosOut,
        BarStartOut,
        BarTriggerOut,
        LoopingOut,
        CycleStartOut,
        CycleEndOut,
        SamplePosOut,
        OutputCount
    };

    explicit SyncExtractor(int discrete = 0);

    bool isDiscrete() const { return discrete_; }

    // Render thread.
    void process() override;
    // GUI thread.
    void initDSP() override;
    void dspInfoChanged() override;

private:
    void processSamples();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif

    const bool discrete_;
    double defaultSamplesPerPpq_ = 22050.0;
    // Discrete form: the value each output last sent.
    std::array<double, SamplePosOut> lastSent_{};
};

} // namespace kestro
