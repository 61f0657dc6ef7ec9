// Feeds arbitrary bytes to the step sequencer's stored data: split at the
// first NUL bytes into its layout attributes, and whole as a .vmsd file.
// Whatever loads must leave indexes the engine may use: channel sequences
// in 0..64, step counts in 1..32, a list size within the bound.
#include "engine/module/Vorbel.h"
#include "fuzz/MemoryFile.h"
#include "modules/stepseq/PlayList.h"
#include "modules/stepseq/StepGrid.h"
#include "modules/stepseq/StepSequenceFile.h"
#include "modules/stepseq/StepSequenceStorage.h"
#include "platform/log/TraceLog.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// A part's position in the input picks its name here, so the order of this table is the input
// format: reordering it changes what a stored input means.
const char* const kAttributes[] = {"sequences",          "sequencesCompressed", "sequencesCompressedSize",
                                   "sequencesSum",       "seqsPlaying",         "seqsPlayingSum",
                                   "playListStartEvent", "playListEndEvent",    "playListSize",
                                   "defaultBPM",         "defaultNumSteps",     "playList"};
constexpr std::size_t kFields = sizeof kAttributes / sizeof kAttributes[0];

// Stands in for a sequencer module as a bare attribute store: the fuzz entry fills it through
// setAttribute and load reads from it.
class AttributeHolder : public kestro::Vorbel {
public:
    void process() override {}
};

// Both limits are inclusive at the top, so kSilence itself passes as a channel's sequence.
void check(const kestro::StepGrid& grid, const kestro::PlayList& list) {
    for (int k = 0; k < kestro::StepGrid::kChannels; ++k)
        if (grid.sequenceFor(k) < 0 || grid.sequenceFor(k) > kestro::StepGrid::kSilence)
            std::abort();
    const std::uint32_t size = list.size();
    if (size > kestro::PlayList::kMaxEvents)
        std::abort();
    for (std::uint32_t i = 0; i < size; ++i) {
        // The values are taken once into a local, so the step count and the channel sequences
        // tested belong to one reading of the event.
        const kestro::PlayListEvent::Values v = list.event(i).load();
        if (v.numSteps < 1 || v.numSteps > kestro::StepGrid::kSteps)
            std::abort();
        for (const std::int32_t s : v.channelSequences)
            if (s < 0 || s > kestro::StepGrid::kSilence)
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestro::TraceLog::setSink(nullptr);
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        // Once kFields parts exist, further NULs stay as data in the last one, which keeps the
        // index into kAttributes in range. The bytes "a", NUL, "b" give "sequences" = "a" and
        // "sequencesCompressed" = "b"; empty input still sets "sequences" to an empty text.
        if (data[i] == 0 && parts.size() < kFields)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    AttributeHolder module;
    for (std::size_t k = 0; k < parts.size(); ++k)
        module.setAttribute(kAttributes[k], parts[k]);
    auto grid = std::make_unique<kestro::StepGrid>();
    auto list = std::make_unique<kestro::PlayList>();
    kestro::StepSequenceStorage::load(*grid, *list, module);
    check(*grid, *list);

    static kestro::fuzz::MemoryFile file("vmsd");
    // Reads into the grid that load has already filled, so the limits must also hold for whatever
    // mix of old and new contents a partly accepted file leaves.
    kestro::StepSequenceFile::read(file.hold(data, size), *grid);
    check(*grid, *list);
    return 0;
}
