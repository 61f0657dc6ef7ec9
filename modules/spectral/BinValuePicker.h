#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/idle/NonGuiIdleListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/ClockRegistration.h"
#include "engine/module/KitModule.h"
#include "modules/monitors/LatestValue.h"
#include "modules/spectral/SpectralPlane.h"

#include <cstdint>
#include <string>

namespace kestro {

// Picks one bin (the first sample of the audio input, truncated and held to
// 0 .. bins - 1) out of frame 0 of a spectral plane. A display shows a
// changed value as its own name; an extractor writes it into parameter 0
// and, in the pass-through form, onto its audio output. The pass-through
// form also copies its plane through and runs when pulled; the Terminal
// form (constructor argument 1) has no outputs and pulls its inputs after
// every block from the post-block clock. A display's render thread only
// stores the latest value; the non-GUI idle callback renames the module,
// so a value changing every block costs the render thread no lock or queue.
class BinValuePicker : public KitModule, public ClockListener, public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t { ValueId = 0 };
    // Inputs: the bin number, then the plane.
    enum Inputs : std::uint32_t { BinIn = 0, PlaneIn = 1 };

    ~BinValuePicker() override;

    // GUI thread, while the ports are built: "Bin Number  [0, B - 1]".
    void updateChannelNames() override;
    // GUI thread: the Terminal form's clock registration.
    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    // Render thread.
    void process() override;
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // Main thread: a display renames itself after a changed value.
    void onNonGuiIdle() override;

    // The bin a bin-number sample selects among `bins`: truncated toward
    // zero, negatives and NaN 0, at or above bins (infinity too) bins - 1.
    static std::int32_t binOf(Sample value, std::uint32_t bins);

protected:
    enum class Kind : std::uint8_t { Display, Extractor };
    BinValuePicker(SpectralPlane plane, Kind kind, int terminal, const char* typeId, const char* typeName,
                   const char* valueName);

private:
    void pick(bool passThrough);
    void takeOver(double value);

    const SpectralPlane plane_;
    const Kind kind_;
    const bool terminal_;
    std::int32_t binIndex_ = 0;
    double heldValue_ = 0.0;
    Parameter* valueParameter_ = nullptr;
    LatestValue<double> shown_;  // displays: the value to show as the name
    ClockRegistration clock_{*this, *this, false};
    NonGuiIdleRegistration idle_{this};
};

class FrequencyValueDisplay final : public BinValuePicker {
public:
    explicit FrequencyValueDisplay(int terminal = 0);
};

class MagnitudeValueDisplay final : public BinValuePicker {
public:
    explicit MagnitudeValueDisplay(int terminal = 0);
};

class FrequencyValueExtractor final : public BinValuePicker {
public:
    explicit FrequencyValueExtractor(int terminal = 0);
};

class MagnitudeValueExtractor final : public BinValuePicker {
public:
    explicit MagnitudeValueExtractor(int terminal = 0);
};

} // namespace kestro
