/*
 * Keeps per-bin curves in step with their parameters and carries them through saving, loading and
 * a change of sample rate or FFT size. Edits and parameter changes write the curve buffer; saving
 * turns the live values into text attributes, and loading resamples that text onto the current
 * bins. For a context change the order is preDSPInfoChanged, dspInfoChanged, initDSP, then
 * restoreCurvesInNewContext: the text must be written before the buffers are released and read
 * back after they are allocated for the new bins.
 */
#include "modules/spectral/SpectralUsingGraph.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/Preset.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterProperties.h"
#include "modules/spectral/BinCurveResampling.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kestro {

namespace {
namespace using_graph {

BinCurveContext contextOf(const DSPInfo& info) {
    return {.rate = info.sampleRateInt,
            .rateExact = info.sampleRate,
            .fftSize = info.fftSize,
            .bins = static_cast<std::int32_t>(info.numBins)};
}

// Sixteen characters are enough: a 32-bit value has at most ten digits plus the terminator.
void setAttributeIn(std::map<std::string, std::string>& into, const char* name, std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    into[name] = text;
}

} // namespace using_graph
} // namespace

SpectralUsingGraph::SpectralUsingGraph(const ModuleShape& shape, std::int32_t curveCount,
                                       std::int32_t parameterCurves, std::int32_t savedCurveCount, double maximum)
    : KitModule(shape), curveCount_(curveCount), parameterCurves_(parameterCurves),
      savedCurveCount_(savedCurveCount) {
    // The bin count is still 0 here, so each parameter curve gets its full 8192 ids whatever the
    // FFT size: two curves declare ids 0 to 16383. The switch-on methods later name and enable the
    // ones in use.
    for (std::int32_t id = 0; id < parameterCurves * kParametersPerCurve; ++id) {
        Parameter* p = declare(id, NumberDecl{.name = "unused", .max = maximum, .precision = 6, .exported = false});
        if (!p)
            continue;
        p->setSaveable(false);
        p->setFlagB(false);
        p->setProperty(ParameterProperty::IsDisabled, std::string(ParameterProperty::True));
    }
}

SpectralUsingGraph::~SpectralUsingGraph() = default;

float SpectralUsingGraph::binFrequency(std::int32_t bin) const {
    return bin >= 0 && bin < bins_ ? static_cast<float>(frequencies_[static_cast<std::size_t>(bin)]) : 0.0f;
}

void SpectralUsingGraph::initDSP() {
    KitModule::initDSP();
    bins_ = static_cast<std::int32_t>(dspInfo->numBins);
    frequencies_ = std::make_unique<RelaxedAtomic<float>[]>(static_cast<std::size_t>(bins_));
    // The spacing of the bins: 44100 Hz with an FFT size of 512 gives 86.1328 Hz, so bin 2 lies at
    // 172.266 Hz.
    const double width = dspInfo->sampleRate / dspInfo->fftSize;
    for (std::int32_t i = 0; i < bins_; ++i)
        frequencies_[static_cast<std::size_t>(i)] = static_cast<float>(i * width);
    curves_ = std::make_unique<RelaxedAtomic<float>[]>(static_cast<std::size_t>(curveCount_) * bins_);
}

// Setting the bin count to 0 belongs to the release: validIndex and binFrequency then reject every
// index and the loops over bins do nothing, so the checked accessors don't reach the null buffers.
// curve and setCurve have no such check.
void SpectralUsingGraph::releaseCurves() {
    curves_.reset();
    frequencies_.reset();
    bins_ = 0;
}

void SpectralUsingGraph::dspInfoChanged() {
    KitModule::dspInfoChanged();
    releaseCurves();
}

void SpectralUsingGraph::preDSPInfoChanged() {
    KitModule::preDSPInfoChanged();
    preSave();
    // The presets' records are on this context's bins too: they need the
    // context they were stored in to be resampled after the change.
    internalSave();
}

// Call it after initDSP: postLoad writes through bins_ and the new buffers, which are empty before
// that.
void SpectralUsingGraph::restoreCurvesInNewContext() {
    postLoad();
    internalLoad();
}

void SpectralUsingGraph::switchOnBinParameter(std::int32_t id, std::int32_t bin, const char* prefix) {
    Parameter* p = getParameter(id);
    if (!p)
        return;
    char hz[32];
    // The width of 8 pads short numbers on the left, so bin 1 at a spacing of 86.1328 Hz reads "
    // 86.1328 Hz" after the prefix.
    std::snprintf(hz, sizeof hz, "%8g", bin * (dspInfo->sampleRate / dspInfo->fftSize));
    p->setName(std::string(prefix) + hz + " Hz");
    p->setExported(true);
    p->setFlagB(true);
    // The value is kept out of the parameter's own saving because writeAttributes already stores
    // it in the "valuesForBin" text.
    p->setSaveable(false);
    p->setProperty(ParameterProperty::IsDisabled, std::string(ParameterProperty::False));
}

void SpectralUsingGraph::switchOnFirstCurve(const char* prefix) {
    // The first curve starts at flat index 0, so id and bin are the same number here. With more
    // than 8192 bins the rest have no parameter to name.
    for (std::int32_t i = 0; i < std::min(bins_, kParametersPerCurve); ++i)
        switchOnBinParameter(i, i, prefix);
}

void SpectralUsingGraph::switchOffBinParameters() {
    for (std::int32_t id = 0; id < parameterCurves_ * kParametersPerCurve; ++id) {
        Parameter* p = getParameter(id);
        if (!p)
            continue;
        p->setName("unused");
        p->setSaveable(false);
        p->setExported(false);
        p->setFlagB(false);
        p->setProperty(ParameterProperty::IsDisabled, std::string(ParameterProperty::True));
    }
}

// The index is flat: with 512 bins, index 515 is bin 3 of curve 1. The curve is written first and
// directly, so a bin without a parameter takes the value too.
void SpectralUsingGraph::setBinValue(std::int32_t index, float value) {
    value = std::max(value, getMinimumValue());
    if (!validIndex(index))
        return;
    setCurve(index, value);
    if (Parameter* p = hasParameter(index) ? getParameter(index) : nullptr) {
        setParameter(p, value);
        fireParameterUpdate(p, true);
    }
}

float SpectralUsingGraph::getBinValue(std::int32_t index) const {
    return validIndex(index) ? curve(index) : 0.0f;
}

void SpectralUsingGraph::clearCurves() {
    for (std::int32_t i = 0; i < curveCount_ * bins_; ++i)
        setCurve(i, 0.0f);
    // The flag stays set until setCleared(false); writing a bin does not reset it.
    cleared_ = true;
}

void SpectralUsingGraph::setFrozen(bool) {}

// An id without a curve value, which is every id while the buffers are released, stops after the
// base class. If the parameter can't deliver a float, the curve keeps its old value.
void SpectralUsingGraph::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (!validIndex(id))
        return;
    if (!parameter)
        parameter = getParameter(id);
    float v = 0.0f;
    if (parameter && parameter->getValue(v))
        setCurve(id, v);
}

// The parameter takes precedence over the curve. With one parameter curve and 16384 bins, index
// 8191 reads its parameter and index 8192 the curve.
double SpectralUsingGraph::liveValue(std::int32_t index) {
    if (Parameter* p = hasParameter(index) ? getParameter(index) : nullptr) {
        double v = 0.0;
        p->getValue(v);
        return v;
    }
    return static_cast<double>(getBinValue(index));
}

void SpectralUsingGraph::writeAttributes(std::map<std::string, std::string>& into,
                                         const std::function<double(std::int32_t)>& at) {
    if (!dspInfo)
        return;
    using_graph::setAttributeIn(into, "SampleRate", dspInfo->sampleRateInt);
    using_graph::setAttributeIn(into, "FFTSize", dspInfo->fftSize);
    std::string text;
    // Ten characters per value is only an estimate to spare reallocations; the string still grows
    // if needed.
    text.reserve(static_cast<std::size_t>(savedCurveCount_) * bins_ * 10);
    for (std::int32_t i = 0; i < savedCurveCount_ * bins_; ++i)
        appendBinCurveValue(text, at(i));
    into["valuesForBin"] = text;
}

void SpectralUsingGraph::preSave() {
    KitModule::preSave();
    std::map<std::string, std::string> values;
    writeAttributes(values, [this](std::int32_t i) { return liveValue(i); });
    for (const auto& [name, text] : values)
        setAttribute(name, text);
}

void SpectralUsingGraph::internalSave() {
    KitModule::internalSave();
    for (const std::unique_ptr<Preset>& preset : getPresets()) {
        Preset& one = *preset;
        // A bin with a parameter takes the preset's own record, or 0 without one. Bins beyond the
        // parameters have no record, so the live curve's value stands in.
        writeAttributes(one.attributes, [this, &one](std::int32_t i) {
            if (hasParameter(i))
                return one.hasRecord(i) ? one.records.at(i).doubleValue : 0.0;
            return static_cast<double>(getBinValue(i));
        });
    }
}

// Works on flat indexes 0 to bins - 1, the first curve. Without DSP info or a readable saved curve
// it returns before any write, leaving the target as it was.
void SpectralUsingGraph::loadInto(const std::map<std::string, std::string>& from,
                                  const std::function<double(std::int32_t)>& read,
                                  const std::function<void(std::int32_t, double)>& write) {
    if (!dspInfo)
        return;
    const BinCurveContext context = using_graph::contextOf(*dspInfo);
    SavedBinCurve saved;
    if (!readSavedBinCurve(from, context, saved))
        return;
    std::vector<double> p(static_cast<std::size_t>(context.bins));
    // The current values go in first, so an entry the resampling leaves alone is written back
    // unchanged.
    for (std::int32_t k = 0; k < context.bins; ++k)
        p[static_cast<std::size_t>(k)] = read(k);
    resampleBinCurve(saved, context, p);
    for (std::int32_t k = 0; k < context.bins; ++k)
        write(k, p[static_cast<std::size_t>(k)]);
}

void SpectralUsingGraph::postLoad() {
    KitModule::postLoad();
    std::map<std::string, std::string> from;
    for (const char* name : {"valuesForBin", "SampleRate", "FFTSize"})
        if (hasAttribute(name))
            from[name] = getAttribute(name);
    loadInto(
        from,
        [this](std::int32_t k) { return liveValue(k); },
        [this](std::int32_t k, double v) {
            if (Parameter* p = hasParameter(k) ? getParameter(k) : nullptr)
                p->setValue(v);
            else if (validIndex(k))
                setCurve(k, static_cast<float>(v));
        });
    // The writer above sets just the parameter where there is one; this step brings the curve into
    // line and announces the value. It also runs when nothing was resampled, so the curves still
    // follow the loaded parameters.
    curvesFromParameters();
}

void SpectralUsingGraph::curvesFromParameters() {
    for (std::int32_t i = 0; i < savedCurveCount_ * bins_; ++i) {
        Parameter* p = hasParameter(i) ? getParameter(i) : nullptr;
        // Bins without a parameter are skipped, as their value lives in the curve alone.
        if (!p)
            continue;
        float v = 0.0f;
        p->getValue(v);
        setCurve(i, v);
        setParameter(p, v);
        fireParameterUpdate(p, true);
    }
}

void SpectralUsingGraph::internalLoad() {
    KitModule::internalLoad();
    for (const std::unique_ptr<Preset>& preset : getPresets()) {
        Preset& one = *preset;
        if (!one.attributes.count("valuesForBin"))
            continue;
        loadInto(
            one.attributes,
            [this, &one](std::int32_t k) {
                if (hasParameter(k))
                    return one.hasRecord(k) ? one.records.at(k).doubleValue : 0.0;
                return 0.0;
            },
            [this, &one](std::int32_t k, double v) {
                // A preset has no place for bins beyond the parameters, so their resampled values
                // are dropped.
                if (hasParameter(k))
                    one.getRecord(k).doubleValue = v;
            });
    }
}

} // namespace kestro
