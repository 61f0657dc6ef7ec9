// The render plan against the recursive pull: many random layouts (chains,
// fan-in and fan-out, loops, several cables on one input, muted and
// bypassed modules, modules switched off and on, nested groups, a
// polyphonic container, a one-sample adapter, a module that pulls
// conditionally, cables added while running) are built twice from one seed; one copy is rendered by asking its roots
// (the recursive pull), the other runs the plan first and then asks the
// same roots. Every module keeps a state that moves on with every block it
// processes, so a module processed once more or less, in another order, or
// on the other side of a loop's one-block delay shows in its output.

#include "engine/module/RenderPlan.h"

#include "engine/group/VorbelGroup.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"

#include "tests/engine/module/RenderPlanLayouts.h"
#include "tests/engine/poly/PolyTestSupport.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestro::render_plan_test {

using test::addGroup;
using test::addModule;
using test::cable;
using test::FakeEngineContext;
using test::makeGroup;
using test::PortCounts;
using test::ProbeModule;
using test::pullSampleBlock;


// Throws from process while `fail` is set.
class Thrower : public ProbeModule {
public:
    Thrower() : ProbeModule(PortCounts{.sampleIn = 1, .sampleOut = 1}) {}
    void render() override {
        if (fail)
            throw std::runtime_error("module failed");
    }
    bool fail = false;
};

// --- random layouts ------------------------------------------------------------------------


// One copy of a random layout: top-level nodes in order, the roots asked
// every block, and every Churn anywhere (inside groups and adapters too).
class RandomLayout {
public:
    static constexpr std::size_t kBlocks = 24;

    // Even seeds: no module with requests of its own, none switched on or
    // off.
    explicit RandomLayout(std::uint32_t seed) : plainRequests(seed % 2 == 0), rng_(seed) {
        build();
    }

    // Renders one block at time: with the plan first or by requests only.
    void render(std::uint64_t time, bool withPlan) {
        if (withPlan) {
            if (!plan.current(0)) {
                plan.begin(0);
                for (Vorbel* root : roots)
                    plan.addRoot(root);
            }
            if (plan.run(time))
                ++fullPlanRuns;
        }
        for (Vorbel* root : roots)
            pullSampleBlock(*root, 0, time);
    }

    void apply(const Change& change, std::uint64_t time) {
        Vorbel* node = nodes[change.node];
        switch (change.kind) {
        case Change::Mute: node->setProcessingMode(ModeMute, false); break;
        case Change::Bypass: node->setProcessingMode(ModeBypass, false); break;
        case Change::Process: node->setProcessingMode(ModeProcess, false); break;
        case Change::Deactivate: node->setActive(false); break;
        case Change::Activate: node->setActive(true); break;
        case Change::AddCable:
            top->linkVorbels(cable(*nodes[change.other], 0, *node, 0), true);
            break;
        case Change::Monitor: node->setMonitoring(!node->isMonitoring()); break;
        case Change::AskFirst: pullSampleBlock(*node, 0, time); break;
        }
    }

    // What every Churn and root shows after a block: states, process
    // counts, samples (bit patterns) and events, in one list.
    std::vector<std::uint64_t> snapshot(std::uint64_t time) {
        std::vector<std::uint64_t> values;
        auto addSamples = [&values](const Sample* block, std::int32_t count = kBlock) {
            for (std::int32_t i = 0; i < count; ++i) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, &block[i], sizeof(Sample));
                values.push_back(bits);
            }
        };
        for (Churn* churn : churns) {
            values.push_back(churn->state());
            values.push_back(static_cast<std::uint64_t>(churn->processCount));
            // Inside the one-sample adapter the blocks are one sample long.
            for (std::uint32_t k = 0; k < 2; ++k) {
                addSamples(churn->out(k), churn->block());
                addSamples(&churn->outValue(k), 1);
            }
            for (const MIDIEvent& e : churn->midiOutput(0))
                values.push_back((std::uint64_t{e.status} << 40) | (std::uint64_t{e.data1} << 32) |
                                 static_cast<std::uint32_t>(e.offset));
        }
        for (Tap* tap : taps) {
            values.push_back(tap->state());
            values.push_back(static_cast<std::uint64_t>(tap->processCount));
            addSamples(tap->out(0));
        }
        for (Vorbel* root : roots)
            addSamples(pullSampleBlock(*root, 0, time));
        return values;
    }

    FakeEngineContext context{kBlock};
    test::BuildingCloner cloner{test::buildVoice};
    std::unique_ptr<VorbelGroup> top;
    std::vector<Change> changes;
    std::vector<Vorbel*> nodes;
    std::vector<Vorbel*> roots;
    std::vector<Churn*> churns;
    std::vector<Tap*> taps;
    RenderPlan plan;
    int fullPlanRuns = 0;
    // No module with requests of its own and no module switched on or off:
    // the plan must then run whole in every block.
    const bool plainRequests;

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    Churn* addChurn(VorbelGroup& group, VorbelContext& ctx, std::uint32_t inputs) {
        Churn* churn = addModule<Churn>(group, ctx, inputs, static_cast<std::uint32_t>(rng_()));
        churns.push_back(churn);
        return churn;
    }

    // A few Churns in a row inside group, fed by the group's inputs, with
    // an occasional loop, ending on the group's outputs; nested once more
    // when depth allows.
    void fillGroup(VorbelGroup& group, VorbelContext& ctx, int depth) {
        std::vector<Vorbel*> inner;
        const std::size_t count = 1 + pick(3);
        for (std::size_t i = 0; i < count; ++i) {
            Vorbel* m = nullptr;
            if (depth > 0 && chance(0.3)) {
                VorbelGroup* nested = addGroup(group, ctx, PortCounts{.sampleIn = 2, .sampleOut = 2, .midiIn = 1});
                fillGroup(*nested, ctx, depth - 1);
                m = nested;
            } else {
                m = addChurn(group, ctx, 2);
            }
            const std::string from = inner.empty() ? group.getUID() : inner.back()->getUID();
            group.linkVorbels({from, 0, m->getUID(), 0}, true);
            group.linkVorbels({group.getUID(), 1, m->getUID(), 1}, true);
            if (!inner.empty() && chance(0.3))
                group.linkVorbels({m->getUID(), 1, inner[pick(inner.size())]->getUID(), 1}, true);
            inner.push_back(m);
        }
        group.linkVorbels({inner.back()->getUID(), 0, group.getUID(), 0}, true);
        group.linkVorbels({inner.front()->getUID(), 1, group.getUID(), 1}, true);
        if (dynamic_cast<Churn*>(inner.front()))
            group.linkVorbels({group.getUID(), 2, inner.front()->getUID(), 2}, true);
    }

    Vorbel* makeNode(std::size_t index) {
        const std::size_t kind = index == 0 ? 0 : pick(10);
        switch (kind) {
        case 5: {  // a nested group
            VorbelGroup* g = addGroup(*top, context, PortCounts{.sampleIn = 2, .sampleOut = 2, .midiIn = 1});
            fillGroup(*g, context, 1);
            return g;
        }
        case 6: {  // a one-sample adapter around a group
            auto group = makeGroup(context, nullptr, PortCounts{.sampleIn = 2, .sampleOut = 2, .midiIn = 1});
            fillGroup(*group, context, 0);
            const DSPInfo& outer = *context.getDSPInfo();
            DSPInfo settings(static_cast<std::int32_t>(outer.sampleRateInt), 1, static_cast<std::int32_t>(outer.fftSize),
                             static_cast<std::int32_t>(outer.fftOverlap), 0, false);
            auto* adapter = new DSPAdapter(&context, group.release(), settings, DSPAdapter::OneSampleMode, 1.0);
            EXPECT_TRUE(adapter->init(&context, context.getDSPInfo()));
            EXPECT_TRUE(top->addChild(std::unique_ptr<Vorbel>(adapter)));
            return adapter;
        }
        case 7: {  // a polyphonic container, notes from the node before
            if (!poly_) {
                poly_ = new PolyphonicVorbel(&context, test::buildVoice(context, context.getDSPInfo()), 3, &cloner);
                EXPECT_TRUE(poly_->init(&context, context.getDSPInfo()));
                EXPECT_TRUE(top->addChild(std::unique_ptr<Vorbel>(poly_)));
                return poly_;
            }
            break;
        }
        case 8:
            if (!plainRequests)
                return addModule<Gate>(*top, context);
            break;
        default:
            break;
        }
        if (chance(0.5)) {
            const auto inputs = static_cast<std::uint32_t>(1 + pick(3));
            const auto seed = static_cast<std::uint32_t>(rng_());
            if (taps.size() % 2)
                taps.push_back(addModule<KernelTap>(*top, context, inputs, seed, false));
            else
                taps.push_back(addModule<Tap>(*top, context, inputs, seed));
            return taps.back();
        }
        return addChurn(*top, context, static_cast<std::uint32_t>(1 + pick(3)));
    }

    void build() {
        top = makeGroup(context, nullptr);
        const std::size_t count = 4 + pick(30);
        for (std::size_t i = 0; i < count; ++i)
            nodes.push_back(makeNode(i));
        // Cables: mostly from earlier nodes (chains, fan-out), sometimes
        // several on one input (fan-in), sometimes from a later node or the
        // node itself (loops).
        for (std::size_t i = 1; i < count; ++i) {
            Vorbel* node = nodes[i];
            std::vector<std::int32_t> sampleInputs;
            std::int32_t midiInput = -1;
            const std::vector<ChannelInfo>& ports = node->getChannels(DirectionInput);
            for (std::size_t p = 0; p < ports.size(); ++p) {
                if (ports[p].kind == PortKind::Sample)
                    sampleInputs.push_back(static_cast<std::int32_t>(p));
                else if (ports[p].kind == PortKind::MIDI && midiInput < 0)
                    midiInput = static_cast<std::int32_t>(p);
            }
            for (std::int32_t input : sampleInputs) {
                const std::size_t cables = chance(0.2) ? 2 + pick(2) : 1;
                for (std::size_t c = 0; c < cables; ++c)
                    top->linkVorbels(cable(*nodes[chance(0.15) ? pick(count) : pick(i)], 0, *node, input), true);
            }
            if (midiInput >= 0)
                for (std::size_t from = i; from-- > 0;)
                    if (auto* churn = dynamic_cast<Churn*>(nodes[from])) {
                        top->linkVorbels(cable(*churn, 2, *node, midiInput), true);
                        break;
                    }
        }
        // A chain of Taps, each read by the next only.
        Vorbel* previous = nodes[pick(count)];
        for (std::size_t t = 2 + pick(5); t > 0; --t) {
            const auto inputs = static_cast<std::uint32_t>(1 + pick(2));
            const auto seed = static_cast<std::uint32_t>(rng_());
            Tap* tap = t % 2 ? addModule<KernelTap>(*top, context, inputs, seed, false)
                             : addModule<Tap>(*top, context, inputs, seed);
            top->linkVorbels(cable(*previous, 0, *tap, 0), true);
            if (tap->getChannels(DirectionInput).size() > 1)
                top->linkVorbels(cable(*nodes[pick(count)], 0, *tap, 1), true);
            taps.push_back(tap);
            nodes.push_back(tap);
            previous = tap;
        }
        const std::size_t all = nodes.size();
        for (std::size_t i = 0; i < all; ++i)
            if (chance(0.1))
                nodes[i]->setProcessingMode(chance(0.5) ? ModeMute : ModeBypass, false);
        roots.push_back(nodes.back());
        for (std::size_t r = pick(3); r > 0; --r)
            roots.push_back(nodes[pick(count)]);
        for (std::size_t c = pick(5); c > 0; --c) {
            Change change{1 + pick(kBlocks - 2), pick(all), static_cast<Change::Kind>(pick(8))};
            change.other = pick(all);
            // Each of these stops the plan where it finds the node.
            if (plainRequests && (change.kind == Change::Deactivate || change.kind == Change::Activate ||
                                  change.kind == Change::AskFirst))
                change.kind = Change::Mute;
            changes.push_back(change);
        }
    }

    std::mt19937 rng_;
    PolyphonicVorbel* poly_ = nullptr;
};


// Each group's port build waits 10 ms, which sets the count.
constexpr std::uint32_t kLayouts = 64;

TEST(RenderPlanEquivalence, RandomLayoutsRenderTheSameSamplesAndEventsWithAndWithoutThePlan) {
    KernelTap::kernelCalls = 0;
    int plainLayouts = 0;
    std::size_t directExits = 0;
    for (std::uint32_t seed = 1; seed <= kLayouts; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomLayout pulled(seed);
        RandomLayout planned(seed);
        ASSERT_EQ(pulled.nodes.size(), planned.nodes.size());
        expectSameBlocks(pulled, planned, RandomLayout::kBlocks);
        if (HasFatalFailure())
            return;
        directExits += planned.plan.directExitCount();
        if (planned.plainRequests) {
            ++plainLayouts;
            EXPECT_EQ(planned.fullPlanRuns, static_cast<int>(RandomLayout::kBlocks));
        }
    }
    EXPECT_EQ(plainLayouts, static_cast<int>(kLayouts / 2));
    EXPECT_GT(directExits, kLayouts);
    EXPECT_GT(KernelTap::kernelCalls, kLayouts);
}

// --- shared blocks --------------------------------------------------------------------------

// A random layout of Fresh modules (mostly in chains, some fan-out, some
// loops, now and then two cables on one input) with a few plain Taps among
// them, the last node and another asked every block; changes between
// blocks mute, bypass, monitor, add cables and switch Taps off and on. The
// Fresh modules' own blocks are not compared: only their readers see them.
class SharedLayout {
public:
    static constexpr std::size_t kBlocks = 16;

    explicit SharedLayout(std::uint32_t seed) : rng_(seed) { build(); }

    void render(std::uint64_t time, bool withPlan) {
        if (withPlan) {
            if (!plan.current(0)) {
                plan.begin(0);
                for (Vorbel* root : roots)
                    plan.addRoot(root);
            }
            plan.run(time);
            shared = std::max(shared, plan.sharedOutputCount());
        }
        for (Vorbel* root : roots)
            pullSampleBlock(*root, 0, time);
    }

    void apply(const Change& change, std::uint64_t time) {
        Vorbel* node = nodes[change.node];
        switch (change.kind) {
        case Change::Mute: node->setProcessingMode(ModeMute, false); break;
        case Change::Bypass: node->setProcessingMode(ModeBypass, false); break;
        case Change::Process: node->setProcessingMode(ModeProcess, false); break;
        case Change::Deactivate: node->setActive(false); break;
        case Change::Activate: node->setActive(true); break;
        case Change::AddCable: test::linkModules(*nodes[change.other], 0, *node, 0); break;
        case Change::Monitor: node->setMonitoring(!node->isMonitoring()); break;
        case Change::AskFirst: pullSampleBlock(*node, 0, time); break;
        }
    }

    std::vector<std::uint64_t> snapshot(std::uint64_t time) {
        std::vector<std::uint64_t> values;
        auto addSamples = [&values](const Sample* block) {
            for (std::int32_t i = 0; i < kBlock; ++i) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, &block[i], sizeof(Sample));
                values.push_back(bits);
            }
        };
        for (Tap* tap : taps) {
            values.push_back(tap->state());
            values.push_back(static_cast<std::uint64_t>(tap->processCount));
            if (!tap->writesFresh())
                addSamples(tap->out(0));
        }
        for (Vorbel* root : roots)
            addSamples(pullSampleBlock(*root, 0, time));
        return values;
    }

    FakeEngineContext context{kBlock};
    std::vector<std::unique_ptr<Tap>> owned;
    std::vector<Vorbel*> nodes;
    std::vector<Tap*> taps;
    std::vector<Vorbel*> roots;
    std::vector<Change> changes;
    RenderPlan plan;
    std::size_t shared = 0;

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    void build() {
        const std::size_t count = 6 + pick(40);
        std::vector<bool> plain(count, false);
        for (std::size_t i = 0; i < count; ++i) {
            const auto inputs = static_cast<std::uint32_t>(i == 0 ? 0 : 1 + pick(2));
            const auto seed = static_cast<std::uint32_t>(rng_());
            // The test asks the roots without a cable: they keep their blocks.
            plain[i] = chance(0.2) || i + 1 == count;
            // Every third module offers a kernel.
            if (i % 3 == 1)
                owned.push_back(std::make_unique<KernelTap>(inputs, seed, !plain[i]));
            else if (plain[i])
                owned.push_back(std::make_unique<Tap>(inputs, seed));
            else
                owned.push_back(std::make_unique<Fresh>(inputs, seed));
            EXPECT_TRUE(owned.back()->init(&context, context.getDSPInfo()));
            taps.push_back(owned.back().get());
            nodes.push_back(owned.back().get());
        }
        for (std::size_t i = 1; i < count; ++i)
            for (std::uint32_t input = 0; input < nodes[i]->getChannels(DirectionInput).size(); ++input) {
                const std::size_t cables = chance(0.1) ? 2 : 1;
                for (std::size_t c = 0; c < cables; ++c) {
                    const std::size_t from = chance(0.1) ? pick(count) : (chance(0.6) ? i - 1 : pick(i));
                    test::linkModules(*nodes[from], 0, *nodes[i], input);
                }
            }
        for (std::size_t i = 0; i < count; ++i)
            if (chance(0.05))
                nodes[i]->setProcessingMode(chance(0.5) ? ModeMute : ModeBypass, false);
        roots.push_back(nodes.back());
        if (const std::size_t other = pick(count); plain[other])
            roots.push_back(nodes[other]);
        for (std::size_t c = pick(5); c > 0; --c) {
            Change change{1 + pick(kBlocks - 2), pick(count), static_cast<Change::Kind>(pick(8))};
            change.other = pick(count);
            // Switching off a Fresh module alone would show its own block.
            if ((change.kind == Change::Deactivate || change.kind == Change::Activate) && !plain[change.node])
                change.kind = Change::Monitor;
            changes.push_back(change);
        }
    }

    std::mt19937 rng_;
};

TEST(RenderPlanSharing, RandomChainsRenderTheSameSamplesWithOutputsInSharedBlocks) {
    KernelTap::kernelCalls = 0;
    std::size_t sharedLayouts = 0;
    for (std::uint32_t seed = 1; seed <= 48; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SharedLayout pulled(seed);
        SharedLayout planned(seed);
        expectSameBlocks(pulled, planned, SharedLayout::kBlocks);
        if (HasFatalFailure())
            return;
        sharedLayouts += planned.shared > 0 ? 1 : 0;
    }
    EXPECT_GT(sharedLayouts, 24u);
    EXPECT_GT(KernelTap::kernelCalls, 48u);
}

TEST(RenderPlanSharing, OnlyAnOutputWithOneCableToALaterDirectReaderIsShared) {
    FakeEngineContext context{kBlock};
    // first -> second -> third -> (asked); second also loops back into first.
    Fresh first(2, 1), second(1, 2), third(1, 3), other(1, 4);
    for (Tap* m : {static_cast<Tap*>(&first), static_cast<Tap*>(&second), static_cast<Tap*>(&third),
                   static_cast<Tap*>(&other)})
        ASSERT_TRUE(m->init(&context, context.getDSPInfo()));
    test::linkModules(first, 0, second, 0);
    test::linkModules(second, 0, third, 0);
    RenderPlan plan;
    auto compileAndRun = [&](std::uint64_t time) {
        plan.begin(1);
        plan.addRoot(&third);
        EXPECT_TRUE(plan.run(time));
        return plan.sharedOutputCount();
    };
    Sample* const secondOwn = second.out(0);
    EXPECT_EQ(compileAndRun(0), 2u);  // first's and second's; third is asked by the test
    EXPECT_EQ(second.out(0), secondOwn);  // pointed back by its reader's step
    test::linkModules(second, 0, first, 1);  // a loop: first reads second's previous block
    EXPECT_EQ(compileAndRun(kBlock), 1u);    // second has two cables now
    test::unlinkModules(second, 0, first, 1);
    test::linkModules(first, 0, other, 0);  // fan-out
    EXPECT_EQ(compileAndRun(2 * kBlock), 1u);
    test::unlinkModules(first, 0, other, 0);
    test::unlinkModules(second, 0, third, 0);
    test::unlinkModules(first, 0, second, 0);
}

// a -> b -> c -> d, a and b with kernels, a to c writing afresh: while one
// of them is muted, bypassed or monitored for two blocks, the others hand
// over through shared blocks or their own, and d sees what the requests give.
TEST(RenderPlanSharing, KernelModulesAndTheirReadersHandOverOnEitherPath) {
    struct Case {
        std::size_t node;
        Change::Kind kind;
    };
    const Case cases[] = {{0, Change::Mute}, {1, Change::Bypass}, {1, Change::Monitor}, {2, Change::Mute},
                          {2, Change::Bypass}, {2, Change::Monitor}, {3, Change::Mute}};
    for (const Case& c : cases) {
        SCOPED_TRACE("node " + std::to_string(c.node) + ", change " + std::to_string(c.kind));
        struct Chain {
            Chain() {
                for (Tap* m : nodes)
                    EXPECT_TRUE(m->init(&context, context.getDSPInfo()));
                for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
                    test::linkModules(*nodes[i], 0, *nodes[i + 1], 0);
                plan.begin(1);
                plan.addRoot(&d);
            }
            ~Chain() {
                for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
                    test::unlinkModules(*nodes[i], 0, *nodes[i + 1], 0);
            }
            void apply(Tap& m, Change::Kind kind, bool on) {
                if (kind == Change::Monitor)
                    m.setMonitoring(on);
                else
                    m.setProcessingMode(on ? (kind == Change::Mute ? ModeMute : ModeBypass) : ModeProcess, false);
            }
            FakeEngineContext context{kBlock};
            KernelTap a{0, 1, true};
            KernelTap b{1, 2, true};
            Fresh c{1, 3};
            Tap d{1, 4};
            std::vector<Tap*> nodes{&a, &b, &c, &d};
            RenderPlan plan;
        } pulled, planned;
        for (std::uint64_t block = 0; block < 6; ++block) {
            const std::uint64_t time = block * kBlock;
            if (block == 2 || block == 4) {
                pulled.apply(*pulled.nodes[c.node], c.kind, block == 2);
                planned.apply(*planned.nodes[c.node], c.kind, block == 2);
            }
            planned.plan.run(time);
            EXPECT_EQ(planned.plan.sharedOutputCount(), 3u);
            const Sample* expected = pullSampleBlock(pulled.d, 0, time);
            const Sample* actual = pullSampleBlock(planned.d, 0, time);
            EXPECT_TRUE(std::equal(expected, expected + kBlock, actual)) << "block " << block;
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(pulled.nodes[i]->state(), planned.nodes[i]->state()) << "block " << block << ", node " << i;
                EXPECT_EQ(pulled.nodes[i]->processCount, planned.nodes[i]->processCount);
            }
        }
    }
}

// source -> fresh -> reader, with other -> reader on reader's second
// input: the walk reaches other after fresh wrote into a shared block.
// Source and fresh are direct modules or kernels; a kernel's output entry
// still names the shared block of the walk before.
struct StopLayout {
    explicit StopLayout(bool kernels) : source(make(kernels, 0, 1)), fresh(make(kernels, 1, 2)) {
        for (Tap* m : {source.get(), fresh.get(), &other, &reader})
            EXPECT_TRUE(m->init(&context, context.getDSPInfo()));
        test::linkModules(*source, 0, *fresh, 0);
        test::linkModules(*fresh, 0, reader, 0);
        test::linkModules(other, 0, reader, 1);
        plan.begin(1);
        plan.addRoot(&reader);
    }
    ~StopLayout() {
        test::unlinkModules(other, 0, reader, 1);
        test::unlinkModules(*fresh, 0, reader, 0);
        test::unlinkModules(*source, 0, *fresh, 0);
    }
    static std::unique_ptr<Tap> make(bool kernel, std::uint32_t inputs, std::uint32_t seed) {
        if (kernel)
            return std::make_unique<KernelTap>(inputs, seed, true);
        return std::make_unique<Fresh>(inputs, seed);
    }
    FakeEngineContext context{kBlock};
    std::unique_ptr<Tap> source, fresh;
    Tap other{0, 3}, reader{2, 4};
    RenderPlan plan;
};

TEST(RenderPlanSharing, APlanStoppedEarlyCopiesSharedOutputsIntoTheirOwnBlocks) {
    for (bool kernels : {false, true}) {
        SCOPED_TRACE(kernels ? "kernels" : "direct modules");
        StopLayout pulled(kernels), planned(kernels);
        Sample* const own = planned.fresh->out(0);
        for (std::uint64_t time = 0; time < 6 * kBlock; time += kBlock) {
            SCOPED_TRACE(time);
            // Processed already when the walk reaches it: other after fresh
            // wrote into a shared block, or source before anything was.
            const bool stop = time == 2 * kBlock || time == 4 * kBlock;
            if (time == 2 * kBlock) {
                pullSampleBlock(pulled.other, 0, time);
                pullSampleBlock(planned.other, 0, time);
            } else if (time == 4 * kBlock) {
                pullSampleBlock(*pulled.source, 0, time);
                pullSampleBlock(*planned.source, 0, time);
            }
            EXPECT_EQ(planned.plan.run(time), !stop);
            EXPECT_EQ(planned.plan.sharedOutputCount(), 2u);
            EXPECT_EQ(planned.fresh->out(0), own);
            const Sample* expected = pullSampleBlock(pulled.reader, 0, time);
            const Sample* actual = pullSampleBlock(planned.reader, 0, time);
            EXPECT_TRUE(std::equal(expected, expected + kBlock, actual));
            if (stop) {  // the requests read the fresh output from its own block
                EXPECT_TRUE(std::equal(pulled.fresh->out(0), pulled.fresh->out(0) + kBlock, own));
            }
        }
    }
}

// --- the plan's own bookkeeping --------------------------------------------------------------

class RenderPlanTest : public ::testing::Test {
protected:
    // source -> a -> b -> c, with c fed back into a.
    RenderPlanTest() {
        for (Churn* m : {&source, &a, &b, &c})
            EXPECT_TRUE(m->init(&context, context.getDSPInfo()));
        test::linkModules(source, 0, a, 0);
        test::linkModules(a, 0, b, 0);
        test::linkModules(b, 0, c, 0);
        test::linkModules(c, 0, a, 1);
        compile();
    }
    void compile() {
        plan.begin(7);
        plan.addRoot(&c);
    }
    bool noneBusy() const { return !source.isBusy() && !a.isBusy() && !b.isBusy() && !c.isBusy(); }

    FakeEngineContext context{kBlock};
    Churn source{0, 1}, a{2, 2}, b{1, 3}, c{1, 4};
    RenderPlan plan;
};

TEST_F(RenderPlanTest, ModulesOfSamplePortsFedByModulesOfThePlanAreProcessedDirectly) {
    Tap first(1, 1), second(1, 2), third(2, 3);
    for (Tap* m : {&first, &second, &third})
        EXPECT_TRUE(m->init(&context, context.getDSPInfo()));
    test::linkModules(source, 0, first, 0);
    test::linkModules(first, 0, second, 0);
    test::linkModules(second, 0, third, 0);
    test::linkModules(a, 0, third, 1);
    plan.begin(1);
    plan.addRoot(&third);
    // All three: a Churn has MIDI ports, but it feeds a Tap like any source.
    EXPECT_EQ(plan.directExitCount(), 3u);
    test::linkModules(b, 0, third, 1);  // two cables on one input are summed by the gathering
    plan.begin(1);
    plan.addRoot(&third);
    EXPECT_EQ(plan.directExitCount(), 2u);
    test::unlinkModules(b, 0, third, 1);
    test::unlinkModules(a, 0, third, 1);
    test::unlinkModules(second, 0, third, 0);
    test::unlinkModules(first, 0, second, 0);
    test::unlinkModules(source, 0, first, 0);
}

TEST_F(RenderPlanTest, EachModuleIsEnteredAndProcessedOnceInPullOrder) {
    EXPECT_EQ(plan.stepCount(), 8u);  // enter and exit of c, b, a, source
    EXPECT_TRUE(plan.run(0));
    for (Churn* m : {&source, &a, &b, &c})
        EXPECT_EQ(m->processCount, 1);
    EXPECT_TRUE(noneBusy());
    EXPECT_EQ(a.getLastProcessedTime(), 0u);
}

TEST_F(RenderPlanTest, ACableModuleOrPortChangeMakesThePlanStaleAndTheKeyIsCompared) {
    EXPECT_TRUE(plan.current(7));
    EXPECT_FALSE(plan.current(8));
    Churn other(0, 5);
    EXPECT_TRUE(other.init(&context, context.getDSPInfo()));
    EXPECT_FALSE(plan.current(7));  // ports built: blocks may have moved
    compile();
    test::linkModules(other, 0, b, 0);
    EXPECT_FALSE(plan.current(7));
    compile();
    test::unlinkModules(other, 0, b, 0);
    EXPECT_FALSE(plan.current(7));
    compile();
    { Churn gone(0, 6); }
    EXPECT_FALSE(plan.current(7));
}

TEST_F(RenderPlanTest, AModuleFoundInAnUnexpectedStateHandsTheRestToTheRequests) {
    enum Unexpected { MadeInactive, AlreadyProcessed };
    std::uint64_t time = 0;
    for (Unexpected what : {MadeInactive, AlreadyProcessed}) {
        SCOPED_TRACE(what == MadeInactive ? "made inactive" : "already processed");
        time += kBlock;
        if (what == MadeInactive)
            b.setActive(false);
        else
            pullSampleBlock(a, 0, time);
        EXPECT_FALSE(plan.run(time));
        EXPECT_TRUE(noneBusy());
        b.setActive(true);
        time += kBlock;
        EXPECT_TRUE(plan.run(time));  // the next block runs whole again
        EXPECT_TRUE(noneBusy());
    }
    Churn sleeping(0, 9);
    EXPECT_TRUE(sleeping.init(&context, context.getDSPInfo()));
    sleeping.setActive(false);
    test::linkModules(sleeping, 0, c, 0);
    compile();
    sleeping.setActive(true);  // inactive when compiled, active now
    EXPECT_FALSE(plan.run(time + kBlock));
    EXPECT_TRUE(noneBusy());
    test::unlinkModules(sleeping, 0, c, 0);
}

// A plan never grows its storage while compiling: a graph beyond its room
// leaves it empty, and the requests render the block as they always did.
TEST_F(RenderPlanTest, AGraphBeyondThePlansRoomIsLeftToTheRequestsWithoutAllocating) {
    RenderPlan small(2);  // the loop has four modules
    std::size_t allocations = 0;
    {
        test::AllocationCounter counter;
        small.begin(7);
        small.addRoot(&c);
        EXPECT_TRUE(small.run(0));
        allocations = counter.count();
    }
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    EXPECT_TRUE(small.full());
    EXPECT_EQ(small.stepCount(), 0u);
    EXPECT_TRUE(small.current(7));  // not compiled again until the graph changes
    pullSampleBlock(c, 0, 0);
    for (Churn* m : {&source, &a, &b, &c})
        EXPECT_EQ(m->processCount, 1);
    EXPECT_TRUE(noneBusy());
    EXPECT_FALSE(plan.full());  // the default room holds it
}

TEST_F(RenderPlanTest, AnExceptionFromAModuleLeavesNoModuleBusy) {
    Thrower thrower;
    EXPECT_TRUE(thrower.init(&context, context.getDSPInfo()));
    test::linkModules(thrower, 0, b, 0);
    compile();
    thrower.fail = true;
    EXPECT_THROW(plan.run(0), std::runtime_error);
    EXPECT_TRUE(noneBusy());
    EXPECT_FALSE(thrower.isBusy());
    thrower.fail = false;
    EXPECT_TRUE(plan.run(kBlock));
    test::unlinkModules(thrower, 0, b, 0);
}

TEST_F(RenderPlanTest, ModulesWithRequestsOfTheirOwnAreNeitherEnteredNorLookedPast) {
    Gate gate;
    EXPECT_TRUE(gate.init(&context, context.getDSPInfo()));
    EXPECT_TRUE(RenderPlan::followsCommonPull(a));
    EXPECT_FALSE(RenderPlan::followsCommonPull(gate));
    test::linkModules(source, 0, gate, 0);
    plan.begin(1);
    plan.addRoot(&gate);
    EXPECT_EQ(plan.stepCount(), 0u);
    test::unlinkModules(source, 0, gate, 0);
}

} // namespace kestro::render_plan_test
