#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kestro {

class Preset;

// The base of the spectral modules set by a curve with one value per bin
// (Graph, Bin Delay, the graph analyzer, the magnitude EQ). It owns the
// curves, mirrors every value into a per-bin parameter (so bins can be
// linked, automated, recalled and reached over OSC), saves the curves as
// the attributes "SampleRate", "FFTSize" and "valuesForBin" and, when a
// curve comes back in another context, resamples it onto the new bins.
//
// Curve u, bin b is the flat index u x bins + b. Parameter x mirrors flat
// index x; there are kParametersPerCurve for each curve that has them (the
// first parameterCurves), so bins of an
// FFT size above 16384 beyond the parameters live in the curve only (they
// are saved and loaded from it).
//
// Threads: the curves are written on the GUI thread (edits, parameters,
// loading) and read, for the analyzer and the EQ also written, by the
// render thread without a lock, one relaxed 32-bit float at a time. They
// are reallocated only while processing is held off (DSP set-up).
class SpectralUsingGraph : public KitModule {
public:
    static constexpr std::int32_t kParametersPerCurve = 8192;

    ~SpectralUsingGraph() override;

    // GUI thread. v held at the minimum value; the parameter of the index
    // (when there is one) follows and is announced. An index outside the
    // curves is ignored.
    virtual void setBinValue(std::int32_t index, float value);
    // Any thread: the value at the flat index, 0 outside the curves.
    virtual float getBinValue(std::int32_t index) const;
    // GUI thread: every value 0, the cleared flag set.
    virtual void clearCurves();
    virtual void setFrozen(bool frozen);
    virtual float getDisplayMinimum() const = 0;
    virtual float getDisplayMaximum() const = 0;
    virtual float getMaximumValue() const = 0;
    virtual float getMinimumValue() const = 0;
    bool isCleared() const { return cleared_; }

    std::int32_t binCount() const { return bins_; }
    std::int32_t curveCount() const { return curveCount_; }
    // Hz of the bin, 0 outside the table.
    float binFrequency(std::int32_t bin) const;

    // GUI thread, processing held off.
    void initDSP() override;
    void dspInfoChanged() override;
    void preDSPInfoChanged() override;
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // GUI thread.
    void preSave() override;
    void postLoad() override;
    void internalSave() override;
    void internalLoad() override;

protected:
    // GUI thread: declares parameterCurves x kParametersPerCurve per-bin
    // parameters ranging from 0 to maximum, all switched off. The first
    // savedCurveCount curves are saved.
    SpectralUsingGraph(const ModuleShape& shape, std::int32_t curveCount, std::int32_t parameterCurves,
                       std::int32_t savedCurveCount, double maximum);

    // GUI thread: the per-bin parameter of id named prefix + the bin's
    // frequency (" 86.1328 Hz"), exported and enabled; not saveable.
    void switchOnBinParameter(std::int32_t id, std::int32_t bin, const char* prefix);
    // GUI thread: every per-bin parameter back to "unused", disabled.
    void switchOffBinParameters();
    // GUI thread: the set-up of the per-bin parameters 0 .. bins - 1 named
    // after their bins.
    void switchOnFirstCurve(const char* prefix);
    // Releases the curves and the frequency table.
    void releaseCurves();

    // Render thread too.
    float curve(std::int32_t index) const { return curves_[static_cast<std::size_t>(index)]; }
    void setCurve(std::int32_t index, float value) { curves_[static_cast<std::size_t>(index)] = value; }
    bool validIndex(std::int32_t index) const { return index >= 0 && index < curveCount_ * bins_; }
    bool hasParameter(std::int32_t index) const {
        return index >= 0 && index < parameterCurves_ * kParametersPerCurve;
    }
    void setCleared(bool cleared) { cleared_ = cleared; }
    void setBinFrequency(std::int32_t bin, float hz) { frequencies_[static_cast<std::size_t>(bin)] = hz; }

    // GUI thread: the value of the index's parameter, else of the curve.
    double liveValue(std::int32_t index);
    // GUI thread: step 6 of loading, every saved curve from its parameters.
    void curvesFromParameters();
    // GUI thread, in dspInfoChanged after the DSP set-up: the curve and every
    // preset's curve, saved by preDSPInfoChanged, resampled onto the new bins.
    void restoreCurvesInNewContext();

private:
    void writeAttributes(std::map<std::string, std::string>& into, const std::function<double(std::int32_t)>& at);
    void loadInto(const std::map<std::string, std::string>& from, const std::function<double(std::int32_t)>& read,
                  const std::function<void(std::int32_t, double)>& write);

    const std::int32_t curveCount_;
    const std::int32_t parameterCurves_;
    const std::int32_t savedCurveCount_;
    std::int32_t bins_ = 0;
    std::unique_ptr<RelaxedAtomic<float>[]> frequencies_;
    std::unique_ptr<RelaxedAtomic<float>[]> curves_;
    RelaxedAtomic<bool> cleared_{false};
};

} // namespace kestro
