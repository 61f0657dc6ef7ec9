// Value modules that answer every event of an input can have more to send
// in a block than the one event a sample the engine reserved for their
// outputs: two cables into one input, or a MIDI port's flood. The outputs
// keep their room (no growth on the render thread) and end the block on the
// latest value; a stack's pop that finds no room leaves its item stored.
#include "modules/control/MIDIMessageExtractor.h"
#include "modules/control/ParameterModulator.h"
#include "modules/control/ParameterModulatorRelative.h"
#include "modules/values/DiscreteStack.h"
#include "modules/values/IndexedValueList.h"
#include "modules/values/VorbelValueList.h"

#include "engine/parameters/Parameter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace kestro::test {
namespace discrete_output_room_test {

#if VORBEL_HAS_DISCRETE
using namespace values_support;

// Two events on every sample of the block, as two full cables give them;
// the k-th has the value value(k).
std::vector<DiscreteEvent> twoCables(const std::function<double(int)>& value) {
    std::vector<DiscreteEvent> events;
    for (int k = 0; k < 2 * kBlock; ++k)
        events.push_back(valueEvent(static_cast<std::uint32_t>(k / 2), value(k)));
    return events;
}

template <class M>
void setText(ValuesDriven<M>& m, std::int32_t id, const std::string& text) {
    Parameter* p = m.getParameter(id);
    m.setParameter(p, text);
    m.fireParameterUpdate(p, true);
}

// A module with a flood in its inputs; output `out` must end on `latest`.
struct Case {
    const char* what;
    std::function<std::unique_ptr<MIDIDriver>()> make;
    std::function<std::vector<DiscreteEvent>&(MIDIDriver&)> output;
    At latest;
};

template <class M>
std::vector<DiscreteEvent>& outputOf(MIDIDriver& d, std::uint32_t k) {
    return static_cast<ValuesDriven<M>&>(d).discreteOutput(k);
}

TEST(DiscreteOutputRoomTest, AFloodKeepsTheRoomAndEndsOnTheLatestValue) {
    const Case cases[] = {
        {"Message Extractor, 200 controllers into 64 samples",
         [] {
             auto m = std::make_unique<ValuesDriven<MIDIMessageExtractor>>(1);
             for (int i = 0; i < 200; ++i)
                 m->input().push_back(midiEvent(0xB0, 7, static_cast<std::uint8_t>(i % 128), i * kBlock / 200));
             return m;
         },
         [](MIDIDriver& d) -> std::vector<DiscreteEvent>& { return outputOf<MIDIMessageExtractor>(d, 2); },
         {63, 199 % 128}},
        {"Parameter Modulator Passthrough (abs)",
         [] {
             auto m = std::make_unique<ValuesDriven<ParameterModulator>>(1u, false, 1);
             m->discreteInput(0) = twoCables([](int k) { return k; });
             return m;
         },
         [](MIDIDriver& d) -> std::vector<DiscreteEvent>& { return outputOf<ParameterModulator>(d, 0); },
         {63, 2 * kBlock - 1}},
        {"Parameter Modulator Passthrough (rel)",
         [] {
             auto m = std::make_unique<ValuesDriven<ParameterModulatorRelative>>(1u, 1);
             m->discreteInput(0) = twoCables([](int k) { return k % 2 ? 1.0 : -1.0; });
             return m;
         },
         [](MIDIDriver& d) -> std::vector<DiscreteEvent>& { return outputOf<ParameterModulatorRelative>(d, 0); },
         {63, 1.0}},
        {"Indexed Value List",
         [] {
             auto m = std::make_unique<ValuesDriven<IndexedValueList>>(1);
             setText(*m, IndexedValueList::ValuesId, "10;20;30");
             m->discreteInput(IndexedValueList::IndexIn) = twoCables([](int k) { return k % 3; });
             return m;
         },
         [](MIDIDriver& d) -> std::vector<DiscreteEvent>& {
             return outputOf<IndexedValueList>(d, IndexedValueList::ValueOut);
         },
         {63, 20}},  // the last index, 127 % 3
        {"Value List 2, value",
         [] {
             auto m = std::make_unique<ValuesDriven<VorbelValueList>>(true, 1);
             setText(*m, VorbelValueList::ValuesId, "1;2;3;4;5");
             m->discreteInput(VorbelValueList::NextIn) = twoCables([](int) { return 1.0; });
             return m;
         },
         [](MIDIDriver& d) -> std::vector<DiscreteEvent>& {
             return outputOf<VorbelValueList>(d, VorbelValueList::ValueOut);
         },
         {63, 4}},  // 128 steps from the first entry: entry 3
        {"Value List 2, index",
         [] {
             auto m = std::make_unique<ValuesDriven<VorbelValueList>>(true, 1);
             setText(*m, VorbelValueList::ValuesId, "1;2;3;4;5");
             m->discreteInput(VorbelValueList::NextIn) = twoCables([](int) { return 1.0; });
             return m;
         },
         [](MIDIDriver& d) -> std::vector<DiscreteEvent>& {
             return outputOf<VorbelValueList>(d, VorbelValueList::IndexOut);
         },
         {63, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<MIDIDriver> m = c.make();
        std::vector<DiscreteEvent>& out = c.output(*m);
        const std::size_t room = out.capacity();
        ASSERT_GE(room, static_cast<std::size_t>(kBlock));
        AllocationCounter counter;
        m->runHeld();
        const std::size_t allocations = counter.count();
        EXPECT_EQ(out.capacity(), room);
        EXPECT_EQ(out.size(), room);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ((At{out.back().offset, out.back().value}), c.latest);
        if (AllocationCounter::available())
            EXPECT_EQ(allocations, 0u);
    }
}

// 128 items pushed, 128 pops asked in one block: the first 64 leave, the
// rest stay stored and leave in order with the next pops, the last of
// them (at sample 31) emptying the stack.
TEST(DiscreteOutputRoomTest, StackPopsBeyondTheRoomLeaveTheirItemsStored) {
    ValuesDriven<DiscreteStack> s;
    s.discreteInput(DiscreteStack::EventIn) = twoCables([](int k) { return k; });
    for (int i = 0; i < kBlock; ++i)
        s.discreteInput(DiscreteStack::PushIn).push_back(valueEvent(static_cast<std::uint32_t>(i), 1.0));
    s.runHeld();
    ASSERT_EQ(s.size(), static_cast<std::size_t>(2 * kBlock));
    s.discreteInput(DiscreteStack::EventIn).clear();
    s.discreteInput(DiscreteStack::PushIn).clear();
    s.discreteInput(DiscreteStack::PopIn) = twoCables([](int) { return 1.0; });
    std::vector<DiscreteEvent>& out = s.discreteOutput(DiscreteStack::EventOut);
    const std::size_t room = out.capacity();
    std::vector<double> popped;
    for (int block = 0; block < 2; ++block) {
        s.runHeld();
        EXPECT_EQ(out.capacity(), room);
        for (const DiscreteEvent& e : out)
            popped.push_back(e.value);
    }
    ASSERT_EQ(popped.size(), static_cast<std::size_t>(2 * kBlock));
    for (std::size_t k = 0; k < popped.size(); ++k)
        ASSERT_EQ(popped[k], static_cast<double>(k)) << k;
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(ats(s.discreteOutput(DiscreteStack::EmptyOut)), (std::vector<At>{{31, 1}}));
}
#endif

} // namespace discrete_output_room_test
} // namespace kestro::test
