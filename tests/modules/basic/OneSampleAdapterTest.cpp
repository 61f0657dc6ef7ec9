// Each basic module type built by its type identifier and run twice from the
// same inputs: in an ordinary group in blocks, and inside a one-sample DSP
// adapter, where it runs through its one-sample form. A one-sample adapter
// adds no delay, so the two must agree sample for sample.

#include "engine/dsp/DSPInfo.h"
#include "engine/factory/BasicVorbelsFactory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/poly/DSPAdapter.h"
#include "modules/registerModuleMakers.h"

#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestro {
namespace one_sample_adapter_test {

using test::cable;
using test::PortCounts;
using test::ProbeModule;
using test::pullSampleBlock;
using test::sameValue;

constexpr std::int32_t kRate = 48000;
constexpr std::int32_t kBlock = 64;
constexpr std::uint64_t kSamples = 4096;

using Signal = double (*)(std::uint64_t);

// Values exactly representable in single precision, so both widths carry
// the same inputs.
double wave(std::uint64_t t) { return static_cast<double>(static_cast<int>((t * 37) % 101) - 50) / 64.0; }
double wave2(std::uint64_t t) { return static_cast<double>(static_cast<int>((t * 53) % 97) - 48) / 32.0; }

// Plays one signal per output by sample time.
class SignalPlayer : public ProbeModule {
public:
    explicit SignalPlayer(std::vector<Signal> signals)
        : ProbeModule(PortCounts{.sampleOut = static_cast<std::uint32_t>(signals.size())}),
          signals_(std::move(signals)) {}
    void render() override {
        for (std::uint32_t k = 0; k < signals_.size(); ++k)
            for (std::int32_t i = 0; i < block(); ++i)
                out(k)[i] = static_cast<Sample>(signals_[k](getCurrentTime() + static_cast<std::uint64_t>(i)));
    }

private:
    std::vector<Signal> signals_;
};

struct Row {
    const char* typeId;
    std::vector<std::pair<std::int32_t, double>> parameters;
    std::vector<Signal> inputs;  // module inputs 0.. fed from outside
    // The value output 0 must hold throughout; NaN: output 0 must change.
    double steady = std::nan("");
    // Feedback row: module input fed from its own output 0 inside the
    // adapter, and the closed form of output 0 there.
    std::int32_t loopInto = -1;
    double (*closedForm)(std::uint64_t) = nullptr;
};

// Gates and triggers are on only at exactly 1.
const Row kRows[] = {
    {"com.kestro.BinaryOperator", {{0, 10}}, {wave, wave2}},  // atan2
    {"com.kestro.BinaryLogicOperator", {{0, 0}}, {wave, wave2}},  // <
    {"com.kestro.Constant", {{0, 0}, {1, 0.375}}, {}, 0.375},
    {"com.kestro.Clip", {{0, -0.5}, {1, 0.25}}, {wave2}},
    // The period is read once per block: it changes on a block edge.
    {"com.kestro.Counter",
     {{0, -2}, {1, 5}},
     {[](std::uint64_t t) { return t < 1024 ? 3.0 : 2.0; }, [](std::uint64_t t) { return t % 700 == 0 ? 1.0 : 0.0; }}},
    {"com.kestro.ADSREnvelope",
     {{0, 2}, {1, 5}, {2, 50}, {3, 10}},
     {[](std::uint64_t t) { return t % 1500 < 900 ? 1.0 : 0.0; },
      [](std::uint64_t t) { return t % 1500 == 450 ? 1.0 : 0.0; }}},
    // Zero (smoothly) on retrigger; the next gate cuts the release short.
    {"com.kestro.AHDSREnvelope",
     {{0, 2}, {1, 3}, {2, 5}, {3, 50}, {4, 10}, {5, 1}, {6, 1}},
     {[](std::uint64_t t) { return t % 1100 < 700 ? 1.0 : 0.0; },
      [](std::uint64_t t) { return t % 1100 == 450 ? 1.0 : 0.0; }}},
    // Wrapping into [-0.5, 1.5), reset to 0.5 every 1000 samples.
    {"com.kestro.Accum",
     {{0, 0}, {1, 1}},
     {[](std::uint64_t t) { return static_cast<double>((t * 5) % 13) / 32.0 - 0.125; },
      [](std::uint64_t) { return 0.5; }, [](std::uint64_t t) { return t % 1000 == 0 ? 1.0 : 0.0; },
      [](std::uint64_t) { return -0.5; }, [](std::uint64_t) { return 1.5; }}},
    {"com.kestro.Change", {}, {[](std::uint64_t t) { return static_cast<double>((t / 3) * 7 % 5) - 2.0; }}},
    // 16 bits, taps 0, 2, 3 and 5; the period goes from 1 to 3.
    {"com.kestro.LFSR",
     {{32, 16}, {0, 1}, {2, 1}, {3, 1}, {5, 1}},
     {[](std::uint64_t t) { return t < 2048 ? 1.0 : 3.0; }, [](std::uint64_t t) { return t % 1000 == 999 ? 1.0 : 0.0; }}},
    // Blocks read the delay every 8 samples: it changes on such an edge.
    {"com.kestro.AllpassFilter", {{0, 0.7}}, {wave, [](std::uint64_t t) { return t < 2048 ? 2.0 : 0.5; }}},
    {"com.kestro.AllpassFilter2", {}, {wave, [](std::uint64_t t) { return t < 2048 ? 10.25 : 37.5; }}},
    // Operations and conversions whose one-sample form matches the block one.
    {"com.kestro.UnaryOperator", {{0, 5}, {1, 1}}, {wave2}},  // square, clipped
    {"com.kestro.UnaryOperator", {{0, 23}}, {wave}},  // 1 digit precision
    {"com.kestro.UnitConverter", {{0, 0}}, {wave}},  // ms to samples
    {"com.kestro.UnitConverter", {{0, 8}}, {[](std::uint64_t t) { return static_cast<double>(t % 2400) - 1200.0; }}},
    // The condition on the arguments picks the true or the false input.
    {"com.kestro.LogicGate", {{0, 1}}, {wave, wave2, wave2, wave}},  // <=
    {"com.kestro.LogicGate", {{0, 8}}, {wave, [](std::uint64_t t) { return static_cast<double>(t % 3); }, wave, wave2}},  // XOR
    // The effects' one-sample forms.
    {"com.kestro.SampleAndHold", {{0, 2}}, {wave, wave2}},
    {"com.kestro.GateTriggerDivider", {{0, 3}},
     {[](std::uint64_t t) { return t % 40 < 7 ? 0.5 + static_cast<double>(t % 9) : 0.0; },
      [](std::uint64_t t) { return t % 1000 == 500 ? 1.0 : 0.0; }}},
    {"com.kestro.GateTriggerSequencer_32", {{0, 1}, {2, 1}, {5, 1}, {6, 1}, {33, 7}},
     {[](std::uint64_t t) { return t % 30 < 5 ? 0.25 + static_cast<double>(t % 7) : 0.0; },
      [](std::uint64_t t) { return t % 1100 == 0 ? 1.0 : 0.0; }}},
    {"com.kestro.WaveFolder", {}, {[](std::uint64_t t) { return 4.0 * wave2(t); }, [](std::uint64_t) { return -0.75; },
                                   [](std::uint64_t) { return 0.5; }}},
    {"com.kestro.FIRTable", {{1560002, 3}, {0, 0.5}, {1, 0.25}, {2, -0.25}}, {wave}},
    {"com.kestro.EnvelopeFollower", {{0, 1}, {1, 3}}, {wave}},
    {"com.kestro.Smoother", {{0, 2}}, {wave}},
    {"com.kestro.Smoother.basic", {}, {wave, [](std::uint64_t t) { return t < 2048 ? 3.0 : 40.0; }}},
    {"com.kestro.MultitapDelay", {{0, 50}, {1, 4}, {2, 1}},
     {wave, [](std::uint64_t) { return 10.25; }, [](std::uint64_t) { return 300.5; }, [](std::uint64_t) { return 0.0; },
      [](std::uint64_t) { return 2047.75; }, [](std::uint64_t t) { return t == 3000 ? 1.0 : 0.0; }}},
    {"com.kestro.Pan", {{0, 0.3}}, {wave}},
    {"com.kestro.StereoSqueezer", {{0, 0.25}}, {wave, wave2}},
    {"com.kestro.CSP5", {{0, 45}}, {wave}},
    // y = x + y one sample earlier: a running sum.
    {"com.kestro.BinaryOperator", {{0, 0}}, {[](std::uint64_t) { return 0.25; }}, std::nan(""), 1,
     [](std::uint64_t t) { return 0.25 * static_cast<double>(t + 1); }},
};

class OneSampleAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::releaseFactoryState();
        ASSERT_TRUE(registerModuleMakers());
        std::vector<VorbelInfo> list;
        factory.getList(list);
    }
    void TearDown() override {
        top.reset();
        test::releaseFactoryState();
    }

    // A group with the row's module wired to the group's ports: input k of
    // the group to input k of the module, output k of the module to output
    // k of the group, and the loop of a feedback row.
    std::unique_ptr<VorbelGroup> groupAround(const Row& row, VorbelGroup* parent) {
        std::unique_ptr<Vorbel> made(factory.create(&context, row.typeId));
        if (!made || !made->init(&context, context.getDSPInfo())) {
            ADD_FAILURE() << "cannot build " << row.typeId;
            return nullptr;
        }
        std::uint32_t outputs = 0;
        for (const ChannelInfo& port : made->getChannels(DirectionOutput))
            outputs += port.kind == PortKind::Sample;
        auto group = test::makeGroup(
            context, parent, PortCounts{.sampleIn = static_cast<std::uint32_t>(row.inputs.size()), .sampleOut = outputs});
        Vorbel* module = made.get();
        if (!group->addChild(std::move(made)))
            return nullptr;
        for (const auto& [id, value] : row.parameters)
            test::changeParameter(*module, id, value);
        for (std::int32_t k = 0; k < static_cast<std::int32_t>(row.inputs.size()); ++k)
            EXPECT_TRUE(group->linkVorbels({group->getUID(), k, module->getUID(), k}, true));
        for (std::int32_t k = 0; k < static_cast<std::int32_t>(outputs); ++k)
            EXPECT_TRUE(group->linkVorbels({module->getUID(), k, group->getUID(), k}, true));
        if (row.loopInto >= 0) {
            EXPECT_TRUE(group->linkVorbels(cable(*module, 0, *module, row.loopInto), true));
        }
        return group;
    }

    DSPAdapter* adapt(std::unique_ptr<VorbelGroup> group) {
        DSPInfo* outer = top->getDSPInfo();
        const DSPInfo settings(static_cast<std::int32_t>(outer->sampleRateInt), 1,
                               static_cast<std::int32_t>(outer->fftSize), static_cast<std::int32_t>(outer->fftOverlap),
                               0, false);
        auto* adapter = new DSPAdapter(&context, group.release(), settings, DSPAdapter::OneSampleMode, 1.0);
        EXPECT_TRUE(adapter->init(&context, outer));
        EXPECT_TRUE(top->addChild(std::unique_ptr<Vorbel>(adapter)));
        return adapter;
    }

    // One block of every output of module, appended to into[output].
    static void pullAll(Vorbel& module, std::uint64_t time, std::vector<std::vector<double>>& into) {
        for (std::uint32_t k = 0; k < into.size(); ++k) {
            const Sample* block = pullSampleBlock(module, k, time);
            into[k].insert(into[k].end(), block, block + kBlock);
        }
    }

    test::FakeEngineContext context{kBlock, kRate};
    BasicVorbelsFactory factory;
    std::unique_ptr<VorbelGroup> top = test::makeGroup(context, nullptr);
};

TEST_F(OneSampleAdapterTest, EveryBasicModuleGivesTheSameOutputInsideAOneSampleAdapter) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.typeId) + (row.loopInto >= 0 ? " fed back" : ""));
        top = test::makeGroup(context, nullptr);
        auto* source = test::addModule<SignalPlayer>(*top, context, row.inputs);
        VorbelGroup* blocks = nullptr;
        if (row.loopInto < 0) {
            blocks = groupAround(row, top.get()).release();
            ASSERT_NE(blocks, nullptr);
            ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(blocks)));
        }
        auto inner = groupAround(row, nullptr);
        ASSERT_NE(inner, nullptr);
        DSPAdapter* adapter = adapt(std::move(inner));
        ASSERT_EQ(adapter->getInnerInfo()->bufferSize, 1);
        EXPECT_EQ(adapter->getLatency(), 0u);
        for (std::int32_t k = 0; k < static_cast<std::int32_t>(row.inputs.size()); ++k) {
            ASSERT_TRUE(top->linkVorbels(cable(*source, k, *adapter, k), true));
            if (blocks) {
                ASSERT_TRUE(top->linkVorbels(cable(*source, k, *blocks, k), true));
            }
        }
        top->start();

        const std::size_t outputs = adapter->getChannels(DirectionOutput).size();
        std::vector<std::vector<double>> inBlocks(outputs), inSamples(outputs);
        for (std::uint64_t time = 0; time < kSamples; time += kBlock) {
            if (blocks)
                pullAll(*blocks, time, inBlocks);
            pullAll(*adapter, time, inSamples);
        }

        const std::vector<double>& first = inSamples[0];
        if (row.closedForm) {
            for (std::uint64_t t = 0; t < kSamples; ++t)
                ASSERT_EQ(first[t], row.closedForm(t)) << "sample " << t;
            continue;
        }
        for (std::size_t k = 0; k < outputs; ++k)
            for (std::uint64_t t = 0; t < kSamples; ++t)
                ASSERT_TRUE(sameValue(inSamples[k][t], inBlocks[k][t]))
                    << "output " << k << " sample " << t << ": " << inSamples[k][t] << " in one-sample mode, "
                    << inBlocks[k][t] << " in blocks";
        // A run that never moves would agree however wrong the wiring.
        if (std::isnan(row.steady)) {
            std::size_t changes = 0;
            for (std::uint64_t t = 1; t < kSamples; ++t)
                changes += first[t] != first[t - 1];
            EXPECT_GT(changes, 10u);
        } else {
            for (std::uint64_t t = 0; t < kSamples; ++t)
                ASSERT_EQ(first[t], static_cast<Sample>(row.steady)) << t;
        }
    }
}

} // namespace one_sample_adapter_test
} // namespace kestro
