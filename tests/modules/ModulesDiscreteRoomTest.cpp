#include "modules/basic/Change.h"
#include "modules/basic/Clip.h"
#include "modules/maths/DiscreteActivity.h"
#include "modules/maths/DiscreteBasicDelay.h"
#include "modules/maths/DiscreteTimeDelta.h"
#include "modules/maths/UnaryOperator.h"
#include "modules/maths/UnitConverter.h"
#include "modules/midiconv/MIDIActivity.h"
#include "modules/monitors/DiscreteValueDisplay.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kestro {
namespace modules_discrete_room_test {

#if VORBEL_HAS_DISCRETE

constexpr std::int32_t kBlock = 64;

// A module fed at its input 0 by two event sources through one cable each
// (on the sources' MIDI or discrete output); pulls every discrete output.
class TwoCables {
public:
    TwoCables(Vorbel& module, std::int32_t sourceOutput) : module_(module), sourceOutput_(sourceOutput) {
        for (Vorbel* m : std::initializer_list<Vorbel*>{&first, &second, &module_})
            EXPECT_TRUE(m->init(&context_, context_.getDSPInfo()));
        for (test::EventSource* s : {&first, &second})
            test::linkModules(*s, sourceOutput_, module_, 0);
        for (ChannelInfo& port : module_.getChannels(DirectionOutput))
            if (port.kind == PortKind::Discrete)
                outputs_.push_back(&port);
        got.resize(outputs_.size());
        for (std::vector<DiscreteEvent>& g : got)
            g.reserve(64 * kBlock);
    }
    ~TwoCables() {
        for (test::EventSource* s : {&first, &second})
            test::unlinkModules(*s, sourceOutput_, module_, 0);
        for (Vorbel* m : std::initializer_list<Vorbel*>{&first, &second, &module_})
            m->setContext(nullptr);
    }

    // One block; the heap allocations it made.
    std::size_t block() {
        test::AllocationCounter counter;
        for (std::size_t k = 0; k < outputs_.size(); ++k) {
            got[k].clear();
            module_.getDiscreteOutput(outputs_[k], time_, got[k]);
        }
        time_ += kBlock;
        return counter.count();
    }

    test::EventSource first, second;
    std::vector<std::vector<DiscreteEvent>> got;  // per discrete output

private:
    test::FakeVorbelContext context_{kBlock};
    Vorbel& module_;
    std::int32_t sourceOutput_;
    std::vector<ChannelInfo*> outputs_;
    std::uint64_t time_ = 0;
};

void expectRoomKept(TwoCables& rig) {
    const std::size_t allocations = rig.block();
    if (test::AllocationCounter::available())
        EXPECT_EQ(allocations, 0u);
    ASSERT_FALSE(rig.got.empty());
    for (std::size_t k = 0; k < rig.got.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(rig.got[k].size(), static_cast<std::size_t>(kBlock));
        if (!rig.got[k].empty())
            EXPECT_EQ(rig.got[k].back().offset, static_cast<std::uint32_t>(kBlock - 1));
    }
}

struct RoomCase {
    const char* what;
    std::function<std::unique_ptr<Vorbel>()> make;
    double latest = 0.5;  // on the first output, from the latest input 0.5
};

// Two full cables (an event on every sample) bring 128 events into one
// input at block 64. Every output keeps its room of 64, allocates nothing,
// and ends the block on the latest event: offset 63, whose value (0.5,
// from the second cable) a pass-through carries and a mapping maps.
TEST(ModulesDiscreteRoomTest, TwoFullCablesIntoAPassThroughKeepEveryOutputsRoom) {
    const std::vector<RoomCase> cases = {
        {"Activity", [] { return std::make_unique<DiscreteActivity>(); }},
        {"Time Delta", [] { return std::make_unique<DiscreteTimeDelta>(); }},
        {"Clip", [] { return std::make_unique<Clip>(1); }},
        {"Discrete Value Display", [] { return std::make_unique<DiscreteValueDisplay>(0); }},
        {"Discrete Delay Basic", [] { return std::make_unique<DiscreteBasicDelay>(); }},
        {"Unary Operator (inversion)", [] { return std::make_unique<UnaryOperator>(1); }, -0.5},
        {"Unit Converter (ms to samples at 44.1 kHz)", [] { return std::make_unique<UnitConverter>(1); }, 22.05},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Vorbel> module = c.make();
        TwoCables rig(*module, 1);
        rig.block();
        for (test::EventSource* source : {&rig.first, &rig.second})
            for (std::int32_t i = 0; i < kBlock; ++i) {
                DiscreteEvent e;
                e.offset = static_cast<std::uint32_t>(i);
                e.value = source == &rig.first ? 0.25 : 0.5;
                source->discrete.push_back(e);
            }
        expectRoomKept(rig);
        if (!rig.got.empty() && !rig.got[0].empty())
            EXPECT_DOUBLE_EQ(rig.got[0].back().value, c.latest);
    }
}

// Change answers each change of a rising input: 0, 1, 2, ... over both
// cables make 127 changes in the block, each +1.
TEST(ModulesDiscreteRoomTest, ChangeAnsweringTwoFullCablesKeepsItsRoom) {
    Change change(1);
    TwoCables rig(change, 1);
    rig.block();
    for (std::int32_t i = 0; i < kBlock; ++i)
        for (test::EventSource* source : {&rig.first, &rig.second}) {
            DiscreteEvent e;
            e.offset = static_cast<std::uint32_t>(i);
            e.value = 2.0 * i + (source == &rig.first ? 0.0 : 1.0);
            source->discrete.push_back(e);
        }
    expectRoomKept(rig);
    if (!rig.got[0].empty())
        EXPECT_EQ(rig.got[0].back().value, 1.0);
}

// MIDI Activity answers every MIDI event with a trigger: 2 x 512
// controller messages (16 on every sample) at block 64.
TEST(ModulesDiscreteRoomTest, MIDIActivityAnsweringAFullMIDIInputKeepsItsRoom) {
    MIDIActivity activity(1);
    TwoCables rig(activity, 0);
    rig.block();
    for (test::EventSource* source : {&rig.first, &rig.second})
        for (std::int32_t i = 0; i < 16 * kBlock; ++i) {
            MIDIEvent e;
            e.status = 0xB0;
            e.data1 = 1;
            e.data2 = static_cast<std::uint8_t>(i & 0x7F);
            e.offset = i / 16;
            source->midi.push_back(e);
        }
    expectRoomKept(rig);
    if (!rig.got[0].empty())
        EXPECT_EQ(rig.got[0].back().value, 1.0);
}

#endif

} // namespace modules_discrete_room_test
} // namespace kestro
