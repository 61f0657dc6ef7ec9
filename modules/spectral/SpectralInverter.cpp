/*
 * Gives the loudest bins of each frame the magnitudes of the quietest ones above a floor, and
 * copies the rest. Parameter changes become a pair count and a relative floor, held in atomics
 * that the render thread reads. invertFrame() sorts the bins above the floor and raises the peak,
 * from which the next process() call derives its floor.
 */
#include "modules/spectral/SpectralInverter.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>
#include <cmath>

namespace kestro {

SpectralInverter::SpectralInverter()
    : KitModule({.typeId = "com.kestro.SpectralInverter", .typeName = "Spectral Inverter",
                 .ports = {.magnitudeIn = 1, .magnitudeOut = 1, .frequencyIn = 1, .frequencyOut = 1}}) {
    declare(RatioId, NumberDecl{.name = "Invert ratio", .value = 0.5, .flagB = true});
    declare(MinMagnitudeId,
            NumberDecl{.name = "Min mag value", .value = 0.001, .max = 0.05, .precision = 6, .flagB = true});
}

// Each list can take a whole frame, so the appends in invertFrame need no allocation on the render
// thread; clear() keeps the capacity.
void SpectralInverter::reserveLists() {
    const std::size_t bins = dspInfo ? dspInfo->numBins : 0;
    for (std::vector<Bin>* list : {&loudAscending_, &loudDescending_, &quiet_})
        list->reserve(bins);
}

void SpectralInverter::applyRatio() {
    if (!dspInfo)
        return;
    // Held to 0 .. B: a layout or OSC may hold any number.
    const double bins = dspInfo->numBins;
    const double pairs = bins * value<double>(RatioId, 0.5);
    // NaN and negative products fail the comparison and store 0. With 513 bins, a ratio of 0.5
    // gives 256.5 and so 256 pairs.
    pairCount_.store(pairs > 0.0 ? static_cast<std::int32_t>(std::trunc(std::min(pairs, bins))) : 0,
                     std::memory_order_relaxed);
}

void SpectralInverter::initDSP() {
    KitModule::initDSP();
    reserveLists();
}

void SpectralInverter::dspInfoChanged() {
    KitModule::dspInfoChanged();
    reserveLists();
    applyRatio();
}

void SpectralInverter::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    if (id == RatioId || id == ParamAllChanged)
        applyRatio();
    if (id == MinMagnitudeId || id == ParamAllChanged)
        minRelative_.store(value<double>(MinMagnitudeId, 0.001), std::memory_order_relaxed);
}

void SpectralInverter::invertFrame(const float* in, float* out, float floor) {
    const std::int32_t bins = static_cast<std::int32_t>(dspInfo->numBins);
    loudAscending_.clear();
    loudDescending_.clear();
    quiet_.clear();
    for (std::int32_t j = 0; j < bins; ++j) {
        const float m = in[j];
        // NaN fails this test and lands in quiet_, which keeps it out of the sorts, whose
        // comparisons need a consistent order.
        if (m > floor) {
            loudAscending_.emplace_back(m, j);
            loudDescending_.emplace_back(m, j);
            if (std::isfinite(m) && m > peak_)
                peak_ = m;
        } else {
            quiet_.emplace_back(m, j);
        }
    }
    // Bins were appended in ascending order, so ordering equal magnitudes
    // by bin is what a stable sort gives, without its buffer.
    std::sort(loudAscending_.begin(), loudAscending_.end(), [](const Bin& a, const Bin& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
    std::sort(loudDescending_.begin(), loudDescending_.end(), [](const Bin& a, const Bin& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    const std::size_t loud = loudAscending_.size();
    // The count was taken from all bins, so it can exceed the loud ones: 256 pairs with 100 loud
    // bins give n = 100.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(pairCount_.load(std::memory_order_relaxed)), loud);
    for (std::size_t k = 0; k < n; ++k) {
        out[loudDescending_[k].second] = in[loudAscending_[k].second];
        out[loudAscending_[k].second] = in[loudDescending_[k].second];
    }
    // Must run after the loop above: bins at loudness rank n or beyond, counted from 0, get their
    // own magnitude back. Magnitudes 0.1, 0.2, 0.3, 0.4 with n = 1 come out as 0.1, 0.2, 0.3, 0.1.
    for (std::size_t k = n; k < loud; ++k)
        out[loudDescending_[k].second] = in[loudDescending_[k].second];
    for (const Bin& q : quiet_)
        out[q.second] = q.first;
}

void SpectralInverter::process() {
    // One floor for the whole block: a higher peak found in these frames counts from the next
    // call. A peak of 0.8 at 0.001 gives 0.0008; before the first peak the floor is 0.
    const float floor = static_cast<float>(peak_ * minRelative_.load(std::memory_order_relaxed));
    const std::size_t bins = dspInfo->numBins;
    for (std::int32_t f = 0; f < dspInfo->framesPerBuffer; ++f) {
        invertFrame(magnitudeIn[0][f], magnitudeOut[0][f], floor);
        std::copy_n(frequencyIn[0][f], bins, frequencyOut[0][f]);
    }
}

} // namespace kestro
