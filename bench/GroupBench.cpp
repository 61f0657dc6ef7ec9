// Cost of one block pulled through nested groups: every level gathers its
// inputs, feeds its input connector, gathers its output connector and
// copies one block per port; the deepest level runs a gain.

#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelContext.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace kestro;

// Ramp and Gain loop over this constant rather than asking the context, so it has to equal the
// block size that BenchContext puts into its DSPInfo.
constexpr std::int32_t kBlock = 512;

// The least a group needs to run here: listeners are dropped, removals report false, there is no
// sync source manager, and the DSPInfo is the one thing handed out.
class BenchContext : public VorbelContext {
public:
    void addGuiIdleListener(GuiIdleListener*) override {}
    void addNonGuiIdleListener(NonGuiIdleListener*) override {}
    void addFFTSyncListener(FFTSyncListener*) override {}
    void addPreClockListener(ClockListener*) override {}
    void addPostClockListener(ClockListener*) override {}
    bool removeGuiIdleListener(GuiIdleListener*) override { return false; }
    bool removeNonGuiIdleListener(NonGuiIdleListener*) override { return false; }
    bool removeFFTSyncListener(FFTSyncListener*) override { return false; }
    bool removePreClockListener(ClockListener*) override { return false; }
    bool removePostClockListener(ClockListener*) override { return false; }
    SyncSourceManager* getSyncSourceManager() override { return nullptr; }
    DSPInfo* getDSPInfo() override { return &info_; }
    void pushEvent(int, const InstanceEvent*) override {}
    void OnIdle(double) override {}
    void dispatchNonGuiIdle() override {}

private:
    DSPInfo info_{44100, kBlock, 512, 2, 0, false};
};

// Writes the same block, 0 to 511, on every call and keeps no state, so the source costs the same
// each time.
class Ramp : public Vorbel {
public:
    Ramp() { sampleOutCount = 1; }
    void process() override {
        for (std::int32_t i = 0; i < kBlock; ++i)
            sampleOut[0][i] = static_cast<Sample>(i);
    }
};

class Gain : public Vorbel {
public:
    Gain() {
        sampleInCount = 1;
        sampleOutCount = 1;
    }
    void process() override {
        for (std::int32_t i = 0; i < kBlock; ++i)
            sampleOut[0][i] = static_cast<Sample>(0.5 * sampleIn[0][i]);
    }
};

// Initialises the module while the caller still owns it, then moves it into the group. The
// returned pointer does not own the module and is valid only as long as the group keeps it.
template <class T>
T* add(VorbelGroup& group, BenchContext& context, std::unique_ptr<T> module) {
    module->init(&context, context.getDSPInfo());
    T* raw = module.get();
    group.addChild(std::unique_ptr<Vorbel>(std::move(module)));
    return raw;
}

// Same pattern as add, with the parent given to the constructor as well. The result has one input
// and one output, the port 0 that the links use on either side.
VorbelGroup* addGroup(VorbelGroup& parent, BenchContext& context) {
    auto group = std::make_unique<VorbelGroup>(&parent);
    group->init(&context, context.getDSPInfo());
#if VORBEL_HAS_DISCRETE
    // The number of arguments depends on VORBEL_HAS_DISCRETE, so a change to the channel layout
    // has to be made in both branches.
    group->setChannels(1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
#else
    group->setChannels(1, 1, 0, 0, 0, 0, 0, 0);
#endif
    VorbelGroup* raw = group.get();
    parent.addChild(std::unique_ptr<Vorbel>(std::move(group)));
    return raw;
}

void BM_BlockThroughNestedGroups(benchmark::State& state) {
    // Declared before top so that it is destroyed after it: the groups and modules were given its
    // address.
    BenchContext context;
    VorbelGroup top(nullptr);
    top.init(&context, context.getDSPInfo());
    Ramp* ramp = add(top, context, std::make_unique<Ramp>());
    VorbelGroup* outer = addGroup(top, context);
    top.linkVorbels({ramp->getUID(), 0, outer->getUID(), 0}, false);
    VorbelGroup* level = outer;
    // The argument counts the groups including outer. With 1 the loop is skipped and the gain sits
    // in outer; with 3 two more groups are nested and the gain sits in the third.
    for (std::int64_t depth = 1; depth < state.range(0); ++depth) {
        VorbelGroup* nested = addGroup(*level, context);
        // A group that links to its own UID means its inside edge: as the source it stands for its
        // input, as the destination for its output.
        level->linkVorbels({level->getUID(), 0, nested->getUID(), 0}, false);
        level->linkVorbels({nested->getUID(), 0, level->getUID(), 0}, false);
        level = nested;
    }
    Gain* gain = add(*level, context, std::make_unique<Gain>());
    level->linkVorbels({level->getUID(), 0, gain->getUID(), 0}, false);
    level->linkVorbels({gain->getUID(), 0, level->getUID(), 0}, false);

    ChannelInfo* output = &outer->getChannels(DirectionOutput)[0];
    std::uint64_t time = 0;
    for (auto _ : state) {
        Sample* block = nullptr;
        outer->getSampleOutput(output, time, &block);
        benchmark::DoNotOptimize(block);
        // Moves to the next block, so that each pull carries a new time.
        time += kBlock;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BlockThroughNestedGroups)->Arg(1)->Arg(3)->Arg(8);

} // namespace
