/*
 * Keeps a numbered bank of parameter values in an array of atomics, which parameterChanged fills
 * and the render code reads without asking the parameters. process and processSample copy the bank
 * to one output per value, or use the input as an index into it. An index outside the bank reads
 * as 0.0 through cached(), so the indexed paths need no range check of their own.
 */
#include "modules/values/VariablesMulti.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/NumberedTypeId.h"
#include "engine/parameters/Parameter.h"
#include "modules/values/Saturate.h"

#include <algorithm>
#include <cstdio>

namespace kestro {

VariablesMulti::VariablesMulti(std::uint32_t count, bool indexed)
    : KitModule({.typeId = "", .typeName = "Variables Multi",
                 .ports = indexed ? PortCounts{.sampleIn = 1, .sampleOut = 1} : PortCounts{.sampleOut = count},
                 .capabilitiesOn = CapSampleMode}),
      n_(count), indexed_(indexed), cache_(new std::atomic<double>[count]) {
    // The id depends on the form and the count, so it replaces the empty one given to the base.
    setTypeId(numberedTypeId(indexed ? "VariablesMulti2" : "VariablesMulti", count));
    for (std::uint32_t i = 0; i < n_; ++i) {
        // Before C++20 a new array of atomics has no dependable initial value, so each is set
        // explicitly.
        cache_[i].store(0.0, std::memory_order_relaxed);
        char name[32];
        // The index is padded to three places: 7 gives "Value   7".
        std::snprintf(name, sizeof name, "%s%3d", "Value ", static_cast<int>(i));
        declare(static_cast<std::int32_t>(i),
                NumberDecl{.name = name, .min = -kFloatRange, .max = kFloatRange, .precision = 5,
                           .userRange = UserRange{0.0, 1.0}, .flagB = true});
    }
}

void VariablesMulti::updateChannelNames() {
    KitModule::updateChannelNames();
    if (!indexed_ || inputs.empty())
        return;
    inputName_ = "Index of value to use [0," + std::to_string(n_ - 1) + "]";
    inputs[0].name = inputName_;
}

void VariablesMulti::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id == ParamAllChanged) {
        for (std::uint32_t i = 0; i < n_; ++i)
            cache_[i].store(value(static_cast<std::int32_t>(i), 0.0), std::memory_order_relaxed);
    } else if (id >= 0 && static_cast<std::uint32_t>(id) < n_) {
        cache_[static_cast<std::size_t>(id)].store(value(id, 0.0), std::memory_order_relaxed);
    }
}

void VariablesMulti::process() {
    const std::int32_t frames = dspInfo->bufferSize;
    if (!indexed_) {
        // Each value is read once per block, so a change arriving meanwhile cannot split the
        // block.
        for (std::uint32_t k = 0; k < n_; ++k)
            std::fill(sampleOut[k], sampleOut[k] + frames, static_cast<Sample>(cached(k)));
        return;
    }
    const Sample* in = sampleIn[0];
    Sample* out = sampleOut[0];
    // The index is taken anew for each sample, so the selection may change within a block.
    for (std::int32_t s = 0; s < frames; ++s)
        out[s] = static_cast<Sample>(cached(values::saturatedInt32(in[s])));
}

void VariablesMulti::processSample() {
    if (!indexed_) {
        for (std::uint32_t k = 0; k < n_; ++k)
            sampleOutValues[k] = static_cast<Sample>(cached(k));
        return;
    }
    sampleOutValues[0] = static_cast<Sample>(cached(values::saturatedInt32(sampleInValues[0])));
}

} // namespace kestro
