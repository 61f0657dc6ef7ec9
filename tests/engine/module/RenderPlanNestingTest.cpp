// The render plan against the recursive pull in nested layouts: groups in
// groups (of sample ports only, whose inputs and input connectors the plan
// reads through, and with MIDI, which it gathers), polyphonic containers of
// one to eight voices with a plan per voice, rate adapters (a plan asking
// through getOutputAt) and one-sample adapters (requests), with cable loops
// inside groups and through their ports, and changes while running: modes
// of modules and groups, monitoring, groups and modules switched off and
// on, cables added at the top and inside groups, modules inside groups and
// voices asked before the plan, polyphony raised. Each layout is built
// twice from one seed; one copy is rendered by its requests only, the
// other with the plan first.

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

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kestro::render_plan_test {
namespace {

using test::addGroup;
using test::addModule;
using test::FakeEngineContext;
using test::makeGroup;
using test::pullSampleBlock;

// Something that happens between blocks, in both copies alike; indices
// name modules of lists both copies build in the same order.
struct Event {
    std::size_t block;
    enum Kind { Mute, Bypass, Process, Deactivate, Activate, AddCable, Monitor, AskFirst, AddInnerCable, Polyphony } kind;
    std::size_t index = 0;  // into targets, switchable, nodes, groups
    std::size_t from = 0;
    std::size_t to = 0;
};

class NestedLayout {
public:
    static constexpr std::size_t kBlocks = 20;

    // Even seeds: nothing asked before the plan, nothing switched on or
    // off, no module with requests of its own: the top plan then runs
    // whole in every block.
    explicit NestedLayout(std::uint32_t seed) : plainRequests(seed % 2 == 0), rng_(seed) { build(); }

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

    void apply(const Event& event, std::uint64_t time) {
        switch (event.kind) {
        case Event::Mute: targets[event.index]->setProcessingMode(ModeMute, false); break;
        case Event::Bypass: targets[event.index]->setProcessingMode(ModeBypass, false); break;
        case Event::Process: targets[event.index]->setProcessingMode(ModeProcess, false); break;
        case Event::Monitor: targets[event.index]->setMonitoring(!targets[event.index]->isMonitoring()); break;
        case Event::AskFirst: pullSampleBlock(*targets[event.index], 0, time); break;
        case Event::Deactivate: switchable[event.index]->setActive(false); break;
        case Event::Activate: switchable[event.index]->setActive(true); break;
        case Event::AddCable:
            top->linkVorbels(test::cable(*nodes[event.from], 0, *nodes[event.to], 0), true);
            break;
        case Event::AddInnerCable: {
            Inside& inside = insides[event.index];
            inside.group->linkVorbels(test::cable(*inside.modules[event.from], 0, *inside.modules[event.to], 0), true);
            break;
        }
        case Event::Polyphony:
            if (poly_)
                poly_->setPolyphony(static_cast<std::uint32_t>(poly_->getPolyphony() + 1 + event.from));
            break;
        }
    }

    std::vector<std::uint64_t> snapshot(std::uint64_t time) {
        std::vector<std::uint64_t> values;
        auto addSamples = [&values](const Sample* block, std::int32_t count) {
            for (std::int32_t i = 0; i < count; ++i) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, &block[i], sizeof(Sample));
                values.push_back(bits);
            }
        };
        for (Churn* churn : churns) {
            values.push_back(churn->state());
            values.push_back(static_cast<std::uint64_t>(churn->processCount));
            for (std::uint32_t k = 0; k < 2; ++k) {
                addSamples(churn->out(k), churn->block());
                addSamples(&churn->outValue(k), 1);
            }
            for (const MIDIEvent& e : churn->midiOutput(0))
                values.push_back((std::uint64_t{e.status} << 40) | (std::uint64_t{e.data1} << 32) |
                                 static_cast<std::uint32_t>(e.offset));
        }
        // Outputs written afresh may sit in shared blocks: their readers show them.
        for (Tap* tap : taps) {
            values.push_back(tap->state());
            values.push_back(static_cast<std::uint64_t>(tap->processCount));
            if (!tap->writesFresh())
                addSamples(tap->out(0), tap->block());
        }
        // A group processed for this block hands out its outputs unprocessed.
        for (VorbelGroup* group : groups) {
            values.push_back(group->getLastProcessedTime());
            if (group->getLastProcessedTime() == time)
                for (std::uint32_t k = 0; k < 2; ++k)
                    addSamples(pullSampleBlock(*group, k, time), group->getDSPInfo()->bufferSize);
        }
        for (Vorbel* root : roots)
            addSamples(pullSampleBlock(*root, 0, time), kBlock);
        return values;
    }

    // Kernel calls of modules inside groups, voices and adapters: only a
    // plan calls kernels.
    std::size_t innerKernelRuns(const std::vector<KernelTap*>& list) const {
        std::size_t runs = 0;
        for (const KernelTap* k : list)
            runs += k->kernelRuns;
        return runs;
    }

    // A group's inside, for cables added later.
    struct Inside {
        VorbelGroup* group;
        std::vector<Vorbel*> modules;
    };

    FakeEngineContext context{kBlock};
    test::BuildingCloner cloner{[this](VorbelContext& ctx, DSPInfo* info) { return buildVoice(ctx, info); }};
    std::unique_ptr<VorbelGroup> top;
    std::vector<Event> events;
    std::vector<Vorbel*> nodes;       // the top level, in order
    std::vector<Vorbel*> targets;     // nodes, then modules inside groups and voice 0
    std::vector<Vorbel*> switchable;  // those that may be switched off alone
    std::vector<VorbelGroup*> groups; // every group walked through
    std::vector<Inside> insides;
    std::vector<Vorbel*> roots;
    std::vector<Churn*> churns;
    std::vector<Tap*> taps;
    std::vector<KernelTap*> groupKernels, voiceKernels, adapterKernels;
    RenderPlan plan;
    int fullPlanRuns = 0;
    const bool plainRequests;

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    std::uint32_t seed() { return static_cast<std::uint32_t>(rng_()); }

    static std::size_t sampleInputs(Vorbel& m) {
        std::size_t n = 0;
        for (const ChannelInfo& port : m.getChannels(DirectionInput))
            n += port.kind == PortKind::Sample ? 1 : 0;
        return n;
    }

    Tap* addTap(VorbelGroup& group, VorbelContext& ctx, std::vector<KernelTap*>* kernels) {
        const auto inputs = static_cast<std::uint32_t>(1 + pick(2));
        Tap* tap = nullptr;
        switch (pick(4)) {
        case 0: tap = addModule<Tap>(group, ctx, inputs, seed()); break;
        case 1: tap = addModule<Fresh>(group, ctx, inputs, seed()); break;
        default: {
            auto* kernel = addModule<KernelTap>(group, ctx, inputs, seed(), chance(0.6));
            if (kernels)
                kernels->push_back(kernel);
            tap = kernel;
        }
        }
        taps.push_back(tap);
        return tap;
    }

    static PortCounts groupPorts(bool midi) {
        return PortCounts{.sampleIn = 2, .sampleOut = 2, .midiIn = midi ? 1u : 0u};
    }

    // A cable drawn twice is refused the second time.
    void link(VorbelGroup& group, const std::string& from, std::int32_t output, const Vorbel& to, std::int32_t input) {
        group.linkVorbels({from, output, to.getUID(), input}, true);
    }

    // Inside a group of groupPorts: a chain from input 0 to output 0, input
    // 1 read by several, now and then two cables on one input, a loop, a
    // nested group; output 1 from input 1 straight through, from the first
    // module, or both.
    void fillGroup(VorbelGroup& group, VorbelContext& ctx, int depth, bool midi, bool listed,
                   std::vector<KernelTap*>* kernels) {
        const std::string g = group.getUID();
        std::vector<Vorbel*> inner;
        const std::size_t count = 1 + pick(5);
        for (std::size_t i = 0; i < count; ++i) {
            Vorbel* m = nullptr;
            const std::size_t kind = pick(6);
            if (depth > 0 && kind == 0) {
                const bool nestedMidi = midi && chance(0.5);
                VorbelGroup* nested = addGroup(group, ctx, groupPorts(nestedMidi));
                fillGroup(*nested, ctx, depth - 1, nestedMidi, listed, kernels);
                if (nestedMidi)
                    link(group, g, 2, *nested, 2);
                if (listed)
                    groups.push_back(nested);
                m = nested;
            } else if (midi && kind == 1) {
                Churn* churn = addModule<Churn>(group, ctx, 2u, seed());
                churns.push_back(churn);
                link(group, g, 2, *churn, 2);
                m = churn;
            } else {
                m = addTap(group, ctx, kernels);
            }
            link(group, inner.empty() ? g : inner.back()->getUID(), 0, *m, 0);
            if (chance(0.15))
                link(group, inner.empty() || chance(0.5) ? g : inner[pick(inner.size())]->getUID(), inner.empty() ? 1 : 0,
                     *m, 0);
            if (sampleInputs(*m) > 1)
                link(group, inner.empty() || chance(0.6) ? g : inner[pick(inner.size())]->getUID(),
                     inner.empty() ? 1 : 0, *m, 1);
            inner.push_back(m);
        }
        if (inner.size() > 1 && chance(0.3)) {
            const std::size_t later = 1 + pick(inner.size() - 1);
            Vorbel* earlier = inner[pick(later)];
            if (sampleInputs(*earlier) > 1)
                link(group, inner[later]->getUID(), 0, *earlier, 1);
        }
        EXPECT_TRUE(group.linkVorbels({inner.back()->getUID(), 0, g, 0}, true));
        const std::size_t second = pick(3);
        if (second != 1)
            EXPECT_TRUE(group.linkVorbels({g, 1, g, 1}, true));
        if (second != 0)
            EXPECT_TRUE(group.linkVorbels({inner.front()->getUID(), 0, g, 1}, true));
        if (listed) {
            for (Vorbel* m : inner) {
                targets.push_back(m);
                if (!dynamic_cast<Fresh*>(m) && !(dynamic_cast<KernelTap*>(m) && static_cast<Tap*>(m)->writesFresh()))
                    switchable.push_back(m);
            }
            insides.push_back(Inside{&group, inner});
        }
    }

    // A voice: MIDI in to a synth whose sound runs through a random inside
    // (a group of sample ports filled like the others, the voice's audio
    // input on its second input) to output 0; output 1 the voice's input
    // or the synth's sound; output 2 the synth's activity.
    VorbelGroup* buildVoice(VorbelContext& ctx, DSPInfo* info) {
        std::mt19937 own(voiceSeed_);
        std::swap(own, rng_);
        auto voice = std::make_unique<VorbelGroup>(nullptr);
        voice->init(&ctx, info);
        EXPECT_TRUE(test::setGroupPorts(*voice, PortCounts{.sampleIn = 1, .sampleOut = 3, .midiIn = 1}));
        const std::string v = voice->getUID();
        auto* synth = addModule<test::VoiceSynth>(*voice, ctx);
        VorbelGroup* inside = addGroup(*voice, ctx, groupPorts(false));
        const bool first = !voice0_;
        fillGroup(*inside, ctx, 1, false, first, &voiceKernels);
        link(*voice, v, 1, *synth, 0);
        link(*voice, synth->getUID(), 0, *inside, 0);
        link(*voice, v, 0, *inside, 1);
        EXPECT_TRUE(voice->linkVorbels({inside->getUID(), 0, v, 0}, true));
        EXPECT_TRUE(voice->linkVorbels({chance(0.5) ? v : synth->getUID(), 0, v, 1}, true));
        EXPECT_TRUE(voice->linkVorbels({synth->getUID(), 1, v, 2}, true));
        if (first) {
            voice0_ = voice.get();
            groups.push_back(inside);
        }
        std::swap(own, rng_);
        return voice.release();
    }

    Vorbel* makeNode(std::size_t index) {
        const std::size_t kind = index == 0 ? 0 : pick(12);
        switch (kind) {
        case 1:
        case 2: {  // a group of sample ports only, or with MIDI
            const bool midi = kind == 2;
            VorbelGroup* g = addGroup(*top, context, groupPorts(midi));
            fillGroup(*g, context, 2, midi, true, &groupKernels);
            groups.push_back(g);
            return g;
        }
        case 3: {  // a rate adapter around a group
            auto group = makeGroup(context, nullptr, groupPorts(chance(0.5)));
            fillGroup(*group, context, 1, group->getChannels(DirectionInput).size() > 2, false, &adapterKernels);
            const double multiplier = chance(0.5) ? 2.0 : 0.5;
            const DSPInfo& outer = *context.getDSPInfo();
            DSPInfo settings(static_cast<std::int32_t>(outer.sampleRateInt * multiplier),
                             static_cast<std::int32_t>(kBlock * multiplier), static_cast<std::int32_t>(outer.fftSize),
                             static_cast<std::int32_t>(outer.fftOverlap), 0, false);
            auto* adapter = new DSPAdapter(&context, group.release(), settings, DSPAdapter::RateMode, multiplier);
            EXPECT_TRUE(adapter->init(&context, context.getDSPInfo()));
            EXPECT_TRUE(top->addChild(std::unique_ptr<Vorbel>(adapter)));
            return adapter;
        }
        case 4: {  // a one-sample adapter around a group
            auto group = makeGroup(context, nullptr, groupPorts(true));
            fillGroup(*group, context, 0, true, false, nullptr);
            const DSPInfo& outer = *context.getDSPInfo();
            DSPInfo settings(static_cast<std::int32_t>(outer.sampleRateInt), 1, static_cast<std::int32_t>(outer.fftSize),
                             static_cast<std::int32_t>(outer.fftOverlap), 0, false);
            auto* adapter = new DSPAdapter(&context, group.release(), settings, DSPAdapter::OneSampleMode, 1.0);
            EXPECT_TRUE(adapter->init(&context, context.getDSPInfo()));
            EXPECT_TRUE(top->addChild(std::unique_ptr<Vorbel>(adapter)));
            return adapter;
        }
        case 5:
        case 6: {  // a polyphonic container of 1 to 8 voices, notes from a Churn before it
            if (poly_)
                break;
            voiceSeed_ = seed();
            poly_ = new PolyphonicVorbel(&context, buildVoice(context, context.getDSPInfo()),
                                         static_cast<std::uint32_t>(1 + pick(8)), &cloner);
            EXPECT_TRUE(poly_->init(&context, context.getDSPInfo()));
            EXPECT_TRUE(top->addChild(std::unique_ptr<Vorbel>(poly_)));
            return poly_;
        }
        case 7:
            if (!plainRequests)
                return addModule<Gate>(*top, context);
            break;
        default:
            break;
        }
        if (chance(0.5))
            return addTap(*top, context, nullptr);
        Churn* churn = addModule<Churn>(*top, context, static_cast<std::uint32_t>(1 + pick(3)), seed());
        churns.push_back(churn);
        return churn;
    }

    void build() {
        top = makeGroup(context, nullptr);
        const std::size_t count = 4 + pick(16);
        for (std::size_t i = 0; i < count; ++i)
            nodes.push_back(makeNode(i));
        // Mostly from earlier nodes, sometimes from a later one or the node
        // itself (loops, through groups' ports too), now and then two
        // cables on one input; MIDI from the nearest Churn before.
        for (std::size_t i = 1; i < count; ++i) {
            Vorbel* node = nodes[i];
            std::int32_t midiInput = -1;
            const std::vector<ChannelInfo>& ports = node->getChannels(DirectionInput);
            for (std::size_t p = 0; p < ports.size(); ++p) {
                if (ports[p].kind == PortKind::Sample) {
                    const std::size_t cables = chance(0.15) ? 2 : 1;
                    for (std::size_t c = 0; c < cables; ++c)
                        top->linkVorbels(test::cable(*nodes[chance(0.15) ? pick(count) : pick(i)], 0, *node,
                                                     static_cast<std::int32_t>(p)),
                                         true);
                } else if (ports[p].kind == PortKind::MIDI && midiInput < 0) {
                    midiInput = static_cast<std::int32_t>(p);
                }
            }
            if (midiInput >= 0)
                for (std::size_t from = i; from-- > 0;)
                    if (auto* churn = dynamic_cast<Churn*>(nodes[from])) {
                        top->linkVorbels(test::cable(*churn, 2, *node, midiInput), true);
                        break;
                    }
        }
        for (Vorbel* node : nodes) {
            if (!dynamic_cast<Fresh*>(node) && !(dynamic_cast<KernelTap*>(node) && static_cast<Tap*>(node)->writesFresh()))
                switchable.push_back(node);
        }
        targets.insert(targets.begin(), nodes.begin(), nodes.end());
        for (Vorbel* m : targets)
            if (chance(0.08))
                m->setProcessingMode(chance(0.5) ? ModeMute : ModeBypass, false);
        roots.push_back(nodes.back());
        for (std::size_t r = pick(3); r > 0; --r)
            roots.push_back(nodes[pick(count)]);
        for (std::size_t c = pick(6); c > 0; --c) {
            Event event{1 + pick(kBlocks - 2), static_cast<Event::Kind>(pick(10))};
            switch (event.kind) {
            case Event::Deactivate:
            case Event::Activate:
                event.index = pick(switchable.size());
                break;
            case Event::AddCable:
                event.from = pick(count);
                event.to = pick(count);
                break;
            case Event::AddInnerCable:
                if (insides.empty()) {
                    event.kind = Event::Monitor;
                    event.index = pick(targets.size());
                    break;
                }
                event.index = pick(insides.size());
                event.from = pick(insides[event.index].modules.size());
                event.to = pick(insides[event.index].modules.size());
                break;
            case Event::Polyphony:
                event.from = pick(3);
                break;
            default:
                event.index = pick(targets.size());
                break;
            }
            // Each of these stops the plan where it finds the module.
            if (plainRequests && (event.kind == Event::Deactivate || event.kind == Event::Activate ||
                                  event.kind == Event::AskFirst)) {
                event.kind = Event::Bypass;
                event.index = pick(targets.size());
            }
            events.push_back(event);
        }
    }

    std::mt19937 rng_;
    std::uint32_t voiceSeed_ = 0;
    VorbelGroup* voice0_ = nullptr;
    PolyphonicVorbel* poly_ = nullptr;
};

// As expectSameBlocks, with the events of a nested layout.
void expectSameNestedBlocks(NestedLayout& pulled, NestedLayout& planned) {
    std::vector<std::vector<std::uint64_t>> expected;
    std::uint64_t time = 0;
    RenderPlan::setEnabled(false);
    for (std::size_t b = 0; b < NestedLayout::kBlocks; ++b, time += kBlock) {
        for (const Event& event : pulled.events)
            if (event.block == b)
                pulled.apply(event, time);
        pulled.render(time, false);
        expected.push_back(pulled.snapshot(time));
    }
    RenderPlan::setEnabled(true);
    time = 0;
    for (std::size_t b = 0; b < NestedLayout::kBlocks; ++b, time += kBlock) {
        for (const Event& event : planned.events)
            if (event.block == b)
                planned.apply(event, time);
        planned.render(time, true);
        const std::vector<std::uint64_t> actual = planned.snapshot(time);
        ASSERT_EQ(expected[b].size(), actual.size()) << "block " << b;
        const auto first = std::mismatch(expected[b].begin(), expected[b].end(), actual.begin());
        ASSERT_TRUE(first.first == expected[b].end())
            << "block " << b << ", value " << (first.first - expected[b].begin()) << " of " << expected[b].size();
    }
}

// Each group's port build waits 10 ms, which sets the count.
constexpr std::uint32_t kNestedLayouts = 48;

TEST(RenderPlanEquivalence, NestedLayoutsRenderTheSameSamplesAndEventsWithAndWithoutThePlans) {
    std::size_t groupKernels = 0, voiceKernels = 0, adapterKernels = 0;
    int plainLayouts = 0;
    for (std::uint32_t seed = 1; seed <= kNestedLayouts; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        NestedLayout pulled(seed);
        NestedLayout planned(seed);
        ASSERT_EQ(pulled.targets.size(), planned.targets.size());
        expectSameNestedBlocks(pulled, planned);
        if (HasFatalFailure())
            return;
        // Only a plan calls a kernel: the requests never do.
        EXPECT_EQ(pulled.innerKernelRuns(pulled.groupKernels) + pulled.innerKernelRuns(pulled.voiceKernels) +
                      pulled.innerKernelRuns(pulled.adapterKernels),
                  0u);
        groupKernels += planned.innerKernelRuns(planned.groupKernels);
        voiceKernels += planned.innerKernelRuns(planned.voiceKernels);
        adapterKernels += planned.innerKernelRuns(planned.adapterKernels);
        if (planned.plainRequests) {
            ++plainLayouts;
            EXPECT_EQ(planned.fullPlanRuns, static_cast<int>(NestedLayout::kBlocks));
        }
    }
    EXPECT_EQ(plainLayouts, static_cast<int>(kNestedLayouts / 2));
    // The plans reach inside groups, voices and adapters.
    EXPECT_GT(groupKernels, kNestedLayouts);
    EXPECT_GT(voiceKernels, kNestedLayouts);
    EXPECT_GT(adapterKernels, kNestedLayouts);
}

// source -> outer { inner { a -> b <- c } } -> reader, every group of one
// sample input and output: outer's input connector feeds inner, inner's
// feeds a, and both are read through. A module asked before the plan
// stops it there (c, which asks no connector, inside inner after its
// begin), the requests do the rest (inner and outer again, which ask the
// connectors), and every module must show what the requests alone give.
struct NestedStop {
    NestedStop() {
        top = makeGroup(context, nullptr);
        source = addModule<Tap>(*top, context, 0u, 1u);
        outer = addGroup(*top, context, PortCounts{.sampleIn = 1, .sampleOut = 1});
        inner = addGroup(*outer, context, PortCounts{.sampleIn = 1, .sampleOut = 1});
        a = addModule<KernelTap>(*inner, context, 1u, 2u, true);
        b = addModule<Tap>(*inner, context, 2u, 3u);
        c = addModule<Tap>(*inner, context, 0u, 5u);
        reader = addModule<Tap>(*top, context, 1u, 4u);
        EXPECT_TRUE(top->linkVorbels(test::cable(*source, 0, *outer, 0), true));
        EXPECT_TRUE(outer->linkVorbels({outer->getUID(), 0, inner->getUID(), 0}, true));
        EXPECT_TRUE(inner->linkVorbels({inner->getUID(), 0, a->getUID(), 0}, true));
        EXPECT_TRUE(inner->linkVorbels(test::cable(*a, 0, *b, 0), true));
        EXPECT_TRUE(inner->linkVorbels(test::cable(*c, 0, *b, 1), true));
        EXPECT_TRUE(inner->linkVorbels({b->getUID(), 0, inner->getUID(), 0}, true));
        EXPECT_TRUE(outer->linkVorbels({inner->getUID(), 0, outer->getUID(), 0}, true));
        EXPECT_TRUE(top->linkVorbels(test::cable(*outer, 0, *reader, 0), true));
    }
    std::vector<std::uint64_t> state(std::uint64_t time) {
        std::vector<std::uint64_t> values;
        const Sample* out = pullSampleBlock(*reader, 0, time);
        for (Tap* tap : {source, static_cast<Tap*>(a), b, c, reader}) {
            values.push_back(tap->state());
            values.push_back(static_cast<std::uint64_t>(tap->processCount));
        }
        for (std::int32_t i = 0; i < kBlock; ++i) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &out[i], sizeof(Sample));
            values.push_back(bits);
        }
        return values;
    }
    FakeEngineContext context{kBlock};
    std::unique_ptr<VorbelGroup> top;
    Tap* source = nullptr;
    VorbelGroup* outer = nullptr;
    VorbelGroup* inner = nullptr;
    KernelTap* a = nullptr;
    Tap* b = nullptr;
    Tap* c = nullptr;
    Tap* reader = nullptr;
    RenderPlan plan;
};

TEST(RenderPlanNesting, APlanStoppedInsideNestedGroupsLeavesTheRequestsWhatTheyRead) {
    for (int asked = 0; asked < 5; ++asked) {
        SCOPED_TRACE("asked first: " + std::to_string(asked));
        NestedStop pulled, planned;
        auto first = [asked](NestedStop& layout) -> Vorbel* {
            switch (asked) {
            case 0: return layout.a;
            case 1: return layout.b;
            case 2: return layout.c;
            case 3: return layout.inner;
            default: return layout.outer;
            }
        };
        std::vector<std::vector<std::uint64_t>> expected;
        RenderPlan::setEnabled(false);
        for (std::uint64_t block = 0; block < 6; ++block) {
            const std::uint64_t time = block * kBlock;
            if (block == 3)
                pullSampleBlock(*first(pulled), 0, time);
            expected.push_back(pulled.state(time));
        }
        RenderPlan::setEnabled(true);
        planned.plan.begin(0);
        planned.plan.addRoot(planned.reader);
        for (std::uint64_t block = 0; block < 6; ++block) {
            const std::uint64_t time = block * kBlock;
            if (block == 3)
                pullSampleBlock(*first(planned), 0, time);
            EXPECT_EQ(planned.plan.run(time), block != 3);
            EXPECT_EQ(planned.state(time), expected[block]) << "block " << block;
        }
        // The plan processed a directly in the blocks it ran whole (and in
        // the stopped one where it got there first).
        EXPECT_GE(planned.a->kernelRuns, 5u);
    }
}

// source -> outer { inner { f1 -> ... -> f6 } } -> reader at the top, and
// the same chain in each voice of a container: the plans keep every fresh
// output in their shared blocks (the own blocks are never written) but
// the voices' last, which their container gathers, and the reader hears
// what the requests give.
struct SharedInside {
    SharedInside() {
        top = makeGroup(context, nullptr);
        source = addModule<Tap>(*top, context, 0u, 1u);
        outer = addGroup(*top, context, PortCounts{.sampleIn = 1, .sampleOut = 1});
        inner = addGroup(*outer, context, PortCounts{.sampleIn = 1, .sampleOut = 1});
        std::string previous = inner->getUID();
        for (std::uint32_t i = 0; i < 6; ++i) {
            Tap* f = i % 2 ? static_cast<Tap*>(addModule<Fresh>(*inner, context, 1u, 10u + i))
                           : addModule<KernelTap>(*inner, context, 1u, 10u + i, true);
            EXPECT_TRUE(inner->linkVorbels({previous, 0, f->getUID(), 0}, true));
            previous = f->getUID();
            fresh.push_back(f);
        }
        EXPECT_TRUE(inner->linkVorbels({previous, 0, inner->getUID(), 0}, true));
        EXPECT_TRUE(outer->linkVorbels({outer->getUID(), 0, inner->getUID(), 0}, true));
        EXPECT_TRUE(outer->linkVorbels({inner->getUID(), 0, outer->getUID(), 0}, true));
        EXPECT_TRUE(top->linkVorbels(test::cable(*source, 0, *outer, 0), true));
        poly = new PolyphonicVorbel(&context, voice(context, context.getDSPInfo()), 3, &cloner);
        EXPECT_TRUE(poly->init(&context, context.getDSPInfo()));
        EXPECT_TRUE(top->addChild(std::unique_ptr<Vorbel>(poly)));
        notes = addModule<Churn>(*top, context, 0u, 7u);
        EXPECT_TRUE(top->linkVorbels(test::cable(*notes, 2, *poly, 1), true));
        EXPECT_TRUE(top->linkVorbels(test::cable(*outer, 0, *poly, 0), true));
        reader = addModule<Tap>(*top, context, 1u, 4u);
        EXPECT_TRUE(top->linkVorbels(test::cable(*poly, 0, *reader, 0), true));
    }
    // MIDI and audio in; the synth's sound times the audio through a chain
    // of fresh modules to output 0, its activity to output 1.
    VorbelGroup* voice(VorbelContext& ctx, DSPInfo* info) {
        auto group = std::make_unique<VorbelGroup>(nullptr);
        group->init(&ctx, info);
        EXPECT_TRUE(test::setGroupPorts(*group, PortCounts{.sampleIn = 1, .sampleOut = 2, .midiIn = 1}));
        const std::string g = group->getUID();
        auto* synth = addModule<test::VoiceSynth>(*group, ctx);
        group->linkVorbels({g, 1, synth->getUID(), 0}, true);
        auto* mix = addModule<Fresh>(*group, ctx, 2u, 20u);
        group->linkVorbels({synth->getUID(), 0, mix->getUID(), 0}, true);
        group->linkVorbels({g, 0, mix->getUID(), 1}, true);
        fresh.push_back(mix);
        std::string previous = mix->getUID();
        for (std::uint32_t i = 0; i < 4; ++i) {
            Tap* f = i % 2 ? static_cast<Tap*>(addModule<Fresh>(*group, ctx, 1u, 21u + i))
                           : addModule<KernelTap>(*group, ctx, 1u, 21u + i, true);
            group->linkVorbels({previous, 0, f->getUID(), 0}, true);
            previous = f->getUID();
            fresh.push_back(f);
        }
        group->linkVorbels({previous, 0, g, 0}, true);
        group->linkVorbels({synth->getUID(), 1, g, 1}, true);
        // The container gathers the voice's output connector itself.
        toContainer.push_back(fresh.back());
        return group.release();
    }
    FakeEngineContext context{kBlock};
    test::BuildingCloner cloner{[this](VorbelContext& ctx, DSPInfo* info) { return voice(ctx, info); }};
    std::unique_ptr<VorbelGroup> top;
    Tap* source = nullptr;
    VorbelGroup* outer = nullptr;
    VorbelGroup* inner = nullptr;
    PolyphonicVorbel* poly = nullptr;
    Churn* notes = nullptr;
    Tap* reader = nullptr;
    std::vector<Tap*> fresh;
    std::vector<Tap*> toContainer;
    RenderPlan plan;
};

TEST(RenderPlanSharing, ChainsInsideNestedGroupsAndVoicesWorkInSharedBlocks) {
    SharedInside pulled, planned;
    std::vector<std::vector<Sample>> expected;
    RenderPlan::setEnabled(false);
    for (std::uint64_t time = 0; time < 12 * kBlock; time += kBlock) {
        const Sample* out = pullSampleBlock(*pulled.reader, 0, time);
        expected.emplace_back(out, out + kBlock);
    }
    RenderPlan::setEnabled(true);
    planned.plan.begin(0);
    planned.plan.addRoot(planned.reader);
    for (std::uint64_t b = 0; b < 12; ++b) {
        const std::uint64_t time = b * kBlock;
        EXPECT_TRUE(planned.plan.run(time));
        const Sample* out = pullSampleBlock(*planned.reader, 0, time);
        EXPECT_EQ(std::vector<Sample>(out, out + kBlock), expected[b]) << "block " << b;
    }
    // The six inside the nested groups at the top; the voices' in their own plans.
    EXPECT_EQ(planned.plan.sharedOutputCount(), 6u);
    for (Tap* f : planned.fresh) {
        EXPECT_GT(f->processCount, 0);
        const bool own = std::count(planned.toContainer.begin(), planned.toContainer.end(), f) != 0;
        EXPECT_NE(std::all_of(f->out(0), f->out(0) + kBlock, [](Sample s) { return s == 0; }), own)
            << "fresh module " << (std::find(planned.fresh.begin(), planned.fresh.end(), f) - planned.fresh.begin());
    }
}

// Compiling (the top plan and every voice's, the first time and after a
// cable changed) and running them allocates nothing once the modules' own
// lists have grown, which they do here by requests alone.
TEST(RenderPlanNesting, CompilingAndRunningNestedPlansAllocatesNothing) {
    SharedInside layout;
    auto render = [&](std::uint64_t time) {
        if (!layout.plan.current(0)) {
            layout.plan.begin(0);
            layout.plan.addRoot(layout.reader);
        }
        layout.plan.run(time);
        pullSampleBlock(*layout.reader, 0, time);
    };
    std::uint64_t time = 0;
    RenderPlan::setEnabled(false);
    for (; time < 16 * kBlock; time += kBlock)
        render(time);
    RenderPlan::setEnabled(true);
    std::size_t allocations = 0;
    Tap* extra = nullptr;
    {
        test::AllocationCounter counter;
        for (std::uint64_t b = 0; b < 8; ++b, time += kBlock)
            render(time);
        allocations = counter.count();
    }
    extra = addModule<Tap>(*layout.top, layout.context, 0u, 9u);
    EXPECT_TRUE(layout.top->linkVorbels(test::cable(*extra, 0, *layout.reader, 0), true));
    {
        test::AllocationCounter counter;
        for (std::uint64_t b = 0; b < 8; ++b, time += kBlock)
            render(time);
        allocations += counter.count();
    }
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    EXPECT_GT(extra->processCount, 0);
}

} // namespace
} // namespace kestro::render_plan_test
