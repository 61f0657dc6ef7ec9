#pragma once

#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// The variant every OSC creator and extractor is made as: V values and a
// trigger on one side (inputs for the creators, outputs for the
// extractors), audio rate, or eight discrete values and a trigger; the
// type id that says which; the "OSC Address" parameter.
class OSCValueModule : public KitModule {
public:
    static constexpr std::int32_t kAddressId = 0;
    static constexpr std::uint32_t kDiscreteValues = 8;

    void updateChannelNames() override;

    std::uint32_t valueCount() const { return values_; }
    bool isDiscrete() const { return discrete_; }

protected:
    enum class ValueSide { Inputs, Outputs };
    // shape: all but the ports, which follow from the variant; its typeId
    // is the base of the audio-rate ids.
    OSCValueModule(const ModuleShape& shape, ValueSide side, const char* triggerName, std::uint32_t values,
                   int discrete, std::uint32_t maxValues);

    // Render thread: the block in the variant made (one call a block).
    void runVariant() {
#if VORBEL_HAS_DISCRETE
        if (discrete_) {
            runDiscrete();
            return;
        }
#endif
        runAudio();
    }
    virtual void runAudio() = 0;
#if VORBEL_HAS_DISCRETE
    virtual void runDiscrete() = 0;
#endif

    const std::uint32_t values_;
    const bool discrete_;

private:
    const ValueSide side_;
    const char* const triggerName_;
};

} // namespace kestro
