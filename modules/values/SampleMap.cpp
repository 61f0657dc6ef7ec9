/*
 * Applies read, write and clear triggers to a sorted store of numbers, and converts that store to
 * and from text. Both render paths go through stepLocked with the store lock held: process tries
 * the lock for each block, while sample mode holds it from beginSampleMode to endSampleMode.
 * Larger room is adopted right after the lock is taken, before any step, because adoption moves
 * the entries to another block.
 */
#include "modules/values/SampleMap.h"

#include "engine/dsp/DSPInfo.h"
#include "modules/values/MapText.h"
#include "modules/values/Saturate.h"

#include <map>
#include <vector>

namespace kestro {

namespace {
namespace sample_map {

constexpr const char* kInputNames[] = {"Read Index", "Read Trigger", "Write Index", "Write Trigger", "Write Value",
                                       "Clear Index", "Clear Trigger", "Clear All Trigger"};
constexpr const char* kOutputNames[] = {"Value", "Number of Elements"};

} // namespace sample_map
} // namespace

SampleMap::SampleMap()
    : MapModule({.typeId = "com.kestro.SampleMap", .typeName = "Map", .ports = {.sampleIn = 8, .sampleOut = 2},
                 .capabilitiesOn = CapSampleMode, .inputNames = sample_map::kInputNames,
                 .outputNames = sample_map::kOutputNames},
                "SampleMap", "VSM"),
      store_(kInitialRoom, kHeadroom) {}

// The order of the steps decides what triggers on the same sample do: a read sees the value from
// before the write, and a clear of the same index removes what was just written.
void SampleMap::stepLocked(const Sample* in, double& value) {
    value = 0.0;
    if (in[ReadTriggerIn] == 1.0 && !store_.empty()) {
        auto [from, to] = store_.range(values::saturatedInt32(in[ReadIndexIn]));
        if (from != to)
            value = from->value;
    }
    if (in[WriteTriggerIn] == 1.0) {
        const std::int32_t index = values::saturatedInt32(in[WriteIndexIn]);
        // When the index is absent, the empty range still marks its sorted position, so inserting
        // there keeps the order that the binary search needs. Overwriting an existing index needs
        // no free slot, so it also works in a full store.
        auto [from, to] = store_.range(index);
        if (from != to)
            from->value = in[WriteValueIn];
        else if (!store_.insert(from, {index, static_cast<double>(in[WriteValueIn])}))
            countDropped();
    }
    if (in[ClearTriggerIn] == 1.0) {
        auto [from, to] = store_.range(values::saturatedInt32(in[ClearIndexIn]));
        store_.erase(from, to);
    }
    if (in[ClearAllIn] == 1.0)
        store_.clear();
}

void SampleMap::process() {
    // The render thread does not wait: if the lock is taken, the block passes without reading a
    // trigger or writing an output.
    if (!mutex_.tryLock())
        return;
    store_.adoptRoom();
    const std::int32_t frames = dspInfo->bufferSize;
    // Gathers one sample of each input in the same layout as sampleInValues, so both paths can
    // share stepLocked.
    Sample in[8];
    for (std::int32_t s = 0; s < frames; ++s) {
        for (std::uint32_t k = 0; k < 8; ++k)
            in[k] = sampleIn[k][s];
        double value = 0.0;
        stepLocked(in, value);
        sampleOut[ValueOut][s] = static_cast<Sample>(value);
        sampleOut[CountOut][s] = static_cast<Sample>(store_.size());
    }
    mutex_.unlock();
}

void SampleMap::beginSampleMode() {
    if (sampleRun_.begin())
        store_.adoptRoom();
}

void SampleMap::processSample() {
    if (!sampleRun_.held())
        return;
    double value = 0.0;
    stepLocked(sampleInValues, value);
    sampleOutValues[ValueOut] = static_cast<Sample>(value);
    sampleOutValues[CountOut] = static_cast<Sample>(store_.size());
}

void SampleMap::endSampleMode() { sampleRun_.end(); }

void SampleMap::formatStoreLocked(std::string& text) {
    for (const Entry& e : store_) {
        map_text::appendInteger(text, e.index);
        map_text::appendValue(text, e.value);
    }
}

// "3;0.5;1;2;" cuts into five pieces, the last one empty, and yields 1 -> 2 and 3 -> 0.5. The
// std::map sorts the indices and lets the last of any duplicates win, which gives the store
// ascending, unique entries. A final index without a value is ignored, and a pair with an
// unreadable value is skipped.
void SampleMap::parseStoreLocked(const std::string& text) {
    const std::vector<std::string> pieces = map_text::pieces(text);
    std::map<std::int32_t, double> read;
    for (std::size_t k = 0; k + 1 < pieces.size(); k += 2) {
        double v = 0.0;
        if (!map_text::readNumber(pieces[k + 1], v))
            continue;
        read[map_text::readIndex(pieces[k])] = v;
    }
    std::vector<Entry> sorted;
    sorted.reserve(read.size());
    for (const auto& [index, v] : read)
        sorted.push_back({index, v});
    store_.assign(sorted);
}

} // namespace kestro
