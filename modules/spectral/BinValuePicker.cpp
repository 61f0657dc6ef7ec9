/*
 * Reads one bin of a spectral plane per block and reports it when it changes. process() in the
 * pass-through form and clockTick() in the Terminal form both end in pick(), which resolves the
 * bin and hands its value to takeOver(). That compares it with heldValue_ and passes only a change
 * on, to shown_ for a display or to the parameter for an extractor. Clock and idle callbacks start
 * with initDSP(), not the constructor, and end in the destructor.
 */
#include "modules/spectral/BinValuePicker.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/util/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kestro {

namespace {
namespace bin_picker {

PortCounts portsOf(SpectralPlane plane, bool extractor, bool terminal) {
    PortCounts counts = planePorts(plane, 1, terminal ? 0 : 1);
    counts.sampleIn = 1;
    counts.sampleOut = extractor && !terminal ? 1 : 0;
    return counts;
}

std::string typeIdOf(const char* typeId, bool terminal) {
    return terminal ? std::string(typeId) + ".Terminal" : std::string(typeId);
}

} // namespace bin_picker
} // namespace

BinValuePicker::BinValuePicker(SpectralPlane plane, Kind kind, int terminal, const char* typeId,
                               const char* typeName, const char* valueName)
    : KitModule({.typeId = typeId, .typeName = typeName,
                 .ports = bin_picker::portsOf(plane, kind == Kind::Extractor, terminal == 1),
                 .capabilitiesOff = CapProcessingMode | CapRandomize | CapPresets, .guiState = 2}),
      plane_(plane), kind_(kind), terminal_(terminal == 1) {
    // The base was built with the plain id, so the suffix is added afterwards; the display name
    // stays the same for both forms.
    if (terminal_)
        setTypeId(bin_picker::typeIdOf(typeId, true));
    if (Parameter* mode = getParameter(ParamMode))
        mode->setExported(false);
    // Displays declare no parameter, so valueParameter_ stays null for them and their valueName
    // goes unused.
    if (kind_ == Kind::Extractor)
        valueParameter_ = declare(ValueId, NumberDecl{.name = valueName, .precision = 6});
}

// Both registrations refer to this object, so they end here, before its members and bases are
// destroyed.
BinValuePicker::~BinValuePicker() {
    idle_.leave(getContext());
    clock_.detach();
}

void BinValuePicker::updateChannelNames() {
    KitModule::updateChannelNames();
    // Without a DSP context the label assumes 256 bins and reads "[0, 255]".
    const std::uint32_t bins = dspInfo ? dspInfo->numBins : 256;
    if (inputs.size() > BinIn)
        inputs[BinIn].name = "Bin Number  [0, " + std::to_string(bins - 1) + "]";
}

void BinValuePicker::initDSP() {
    KitModule::initDSP();
    // The check keeps a repeated initDSP() from attaching the clock twice.
    if (terminal_ && !clock_.attached())
        clock_.attach();
    if (kind_ == Kind::Display)
        idle_.follow(getContext());
}

void BinValuePicker::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    clock_.beforeContextChange();
}

void BinValuePicker::dspInfoChanged() {
    KitModule::dspInfoChanged();
    if (terminal_ && clock_.attached())
        clock_.afterContextChange();
    if (kind_ == Kind::Display)
        idle_.follow(getContext());
}

std::int32_t BinValuePicker::binOf(Sample value, std::uint32_t bins) {
    const auto v = static_cast<float>(value);
    // Values between -1 and 0 pass this test, as -0.7 truncates to 0 anyway.
    if (!(v > -1.0f))  // NaN, or truncating to a negative number
        return 0;
    // Tested before the cast, since converting a float beyond the int32 range is undefined. With
    // 256 bins, 255.9 gives 255 and so does 300.
    if (v >= static_cast<float>(bins))
        return static_cast<std::int32_t>(bins) - 1;
    return std::min(static_cast<std::int32_t>(v), static_cast<std::int32_t>(bins) - 1);
}

// A NaN is dropped and the last number stays held. heldValue_ starts at 0, so a first reading of 0
// reports nothing.
void BinValuePicker::takeOver(double value) {
    if (value == heldValue_ || std::isnan(value) || std::isnan(heldValue_))
        return;
    heldValue_ = value;
    if (kind_ == Kind::Display) {
        shown_.publish(value);
    } else if (valueParameter_) {
        setParameter(valueParameter_, value);
        fireParameterUpdate(valueParameter_, true);
    }
}

// The bin number is read once, from the block's first sample, so later changes within the block
// wait for the next one.
void BinValuePicker::pick(bool passThrough) {
    const std::uint32_t bins = dspInfo->numBins;
    binIndex_ = binOf(sampleIn[BinIn][0], bins);
    float*** in = plane_ == SpectralPlane::Frequency ? frequencyIn : magnitudeIn;
    if (passThrough) {
        float*** out = plane_ == SpectralPlane::Frequency ? frequencyOut : magnitudeOut;
        for (std::int32_t k = 0; k < dspInfo->framesPerBuffer; ++k)
            std::copy_n(in[0][k], bins, out[0][k]);
    }
    takeOver(static_cast<double>(in[0][0][binIndex_]));
    // Filled from heldValue_ rather than from the bin, so a NaN in the plane repeats the last good
    // number on the audio output.
    if (passThrough && kind_ == Kind::Extractor)
        std::fill_n(sampleOut[0], dspInfo->bufferSize, static_cast<Sample>(heldValue_));
}

void BinValuePicker::process() { pick(!terminal_); }

// Renamed here on the main thread, straight away, as the other value
// displays are: several changes between two calls rename once, to the latest.
void BinValuePicker::onNonGuiIdle() {
    double value = 0.0;
    if (!shown_.take(value))
        return;
    std::string name;
    KDoubleToString(name, false, value);
    applyName(name);
}

void BinValuePicker::clockTick(std::uint64_t sampleTime, bool) {
    if (!terminal_ || !dspInfo || getRequestedMode() != ModeProcess)
        return;
    // With no plane connected nothing is gathered or picked, and the held value stays as it was.
    const auto& inputs = getChannels(DirectionInput);
    if (inputs.size() <= PlaneIn || inputs[PlaneIn].connectionCount == 0)
        return;
    // Without outputs nothing downstream pulls this form, so it must fetch its inputs itself
    // before pick() reads them.
    gatherInputs(sampleTime, true);
    pick(false);
}

FrequencyValueDisplay::FrequencyValueDisplay(int terminal)
    : BinValuePicker(SpectralPlane::Frequency, Kind::Display, terminal, "com.kestro.FrequencyValueDisplay",
                     "Frequency Value Display", "") {}

MagnitudeValueDisplay::MagnitudeValueDisplay(int terminal)
    : BinValuePicker(SpectralPlane::Magnitude, Kind::Display, terminal, "com.kestro.MagnitudeValueDisplay",
                     "Magnitude Value Display", "") {}

FrequencyValueExtractor::FrequencyValueExtractor(int terminal)
    : BinValuePicker(SpectralPlane::Frequency, Kind::Extractor, terminal, "com.kestro.FrequencyValueExtractor",
                     "Frequency Value Extractor", "Frequency Value") {}

MagnitudeValueExtractor::MagnitudeValueExtractor(int terminal)
    : BinValuePicker(SpectralPlane::Magnitude, Kind::Extractor, terminal, "com.kestro.MagnitudeValueExtractor",
                     "Magnitude Value Extractor", "Magnitude Value") {}

} // namespace kestro
