/*
 * Drives three stacks, of sample values, MIDI events and discrete events, through their push and
 * pop trigger inputs, then compares the popped items, the empty output and the stored count.
 * Sample values go in one sample at a time or as held blocks, while the other two are run in
 * blocks. Items stay in the module between calls, so each test first fills a stack and then pops
 * what the earlier calls left there.
 */
#include "modules/values/DiscreteStack.h"
#include "modules/values/MIDIStack.h"
#include "modules/values/SampleStack.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

namespace kestro::test {
namespace stack_test {

using namespace values_support;

// Per sample: value, pop, push; the outputs after each.
std::vector<std::vector<double>> steps(ValuesDriven<SampleStack>& s, const std::vector<std::vector<double>>& in) {
    std::vector<std::vector<double>> out;
    for (const auto& v : in)
        out.push_back(s.sample(v));
    return out;
}

// After pushing 1, 2, 3, type 0 returns them in that order and types 1 and 4 return 3, 2, 1. The
// second output is 1 on the pop that takes the last item, here the third. A fourth pop finds
// nothing and reads 0 on both outputs, so the empty trigger does not repeat.
TEST(SampleStackTest, OrderAndEmptyTrigger) {
    struct Case {
        double type;
        std::vector<double> pops;
    };
    for (const Case& c : {Case{0, {1, 2, 3}}, Case{1, {3, 2, 1}}, Case{4, {3, 2, 1}}}) {
        SCOPED_TRACE(c.type);
        ValuesDriven<SampleStack> s;
        s.set(SampleStack::StackTypeId, c.type);  // 4: a stored type beyond the choices reads as LIFO
        steps(s, {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}});
        const auto out = steps(s, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
        EXPECT_EQ(out[0], (std::vector<double>{c.pops[0], 0}));
        EXPECT_EQ(out[1], (std::vector<double>{c.pops[1], 0}));
        EXPECT_EQ(out[2], (std::vector<double>{c.pops[2], 1}));
        EXPECT_EQ(out[3], (std::vector<double>{0, 0}));
    }
}

TEST(SampleStackTest, PopComesBeforePushInOneSample) {
    ValuesDriven<SampleStack> s;
    EXPECT_EQ(s.sample({5, 1, 1}), (std::vector<double>{0, 0}));  // empty: nothing popped, 5 stored
    EXPECT_EQ(s.sample({6, 1, 1}), (std::vector<double>{5, 1}));  // 5 popped, emptied, 6 stored
    // Neither 0.5 on pop nor 2.0 on push counts as a trigger, so the 6 stays stored and the size
    // remains 1.
    EXPECT_EQ(s.sample({0, 0.5, 2.0}), (std::vector<double>{0, 0}));
    EXPECT_EQ(s.size(), 1u);
    // FIFO holding 6, 7; switching to LIFO and pushing 8 pops 8, 6, 7.
    s.sample({7, 0, 1});
    s.set(SampleStack::StackTypeId, 1);
    // Changing the type keeps the stored items and their order: 6 was next out and stays ahead of
    // 7. Only the new 8 goes in front, which gives 8, 6, 7 and not 8, 7, 6.
    s.sample({8, 0, 1});
    std::vector<double> popped;
    for (int i = 0; i < 3; ++i)
        popped.push_back(s.sample({0, 1, 0})[0]);
    EXPECT_EQ(popped, (std::vector<double>{8, 6, 7}));
}

TEST(SampleStackTest, BlocksPushWithoutAllocatingAndTheIdleTickMakesRoom) {
    ValuesDriven<SampleStack> s;
    s.setAudio(SampleStack::PushIn, 1.0);
    s.setAudio(SampleStack::ValueIn, 0.5);
    // Starts after the inputs are set, so that only the block runs are counted.
    AllocationCounter counter;
    for (int b = 0; b < 80; ++b)
        s.runHeld();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(s.size(), 4096u);
    // 80 blocks of 64 samples make 5120 pushes; 4096 are kept and the other 1024 are counted as
    // dropped, since growing the store inside a block would allocate.
    EXPECT_EQ(s.droppedPushes(), 80u * kBlock - 4096u);
    // Room is added here, between blocks, so the 64 pushes of the next block fit and the size
    // reaches 4160.
    s.onNonGuiIdle();
    s.runHeld();
    EXPECT_EQ(s.size(), 4096u + kBlock);
    s.setAudio(SampleStack::PushIn, 0.0);
    s.setAudio(SampleStack::PopIn, 1.0);
    s.runHeld();
    EXPECT_EQ(s.audioOut(SampleStack::ValueOut), std::vector<double>(kBlock, 0.5));
}

TEST(MIDIStackTest, PushesTheEventsOfTheTriggerSample) {
    ValuesDriven<MIDIStack> s;
    s.set(MIDIStack::StackTypeId, 1);
    s.setAudio(MIDIStack::PushIn, triggersAt({10}));
    // Only events at the push sample itself are stored: the one at 9 is ignored, and both at 10 go
    // in, in their input order.
    s.run(std::vector<Msg>{{0x90, 1, 1, 9}, {0x90, 2, 1, 10}, {0x90, 3, 1, 10}});
    EXPECT_TRUE(s.out(0).empty());
    s.setAudio(MIDIStack::PushIn, 0.0);
    s.setAudio(MIDIStack::PopIn, triggersAt({4, 6, 8}));
    s.run(std::vector<Msg>{});
    // Popped events take the offset of the pop, not the one they came in with. The pop at 6
    // empties the stack, so the pop at 8 adds neither an event nor a second empty trigger.
    EXPECT_EQ(s.outMsgs(0), (std::vector<Msg>{{0x90, 3, 1, 4}, {0x90, 2, 1, 6}}));
    EXPECT_EQ(onesIn(s.audioOut(MIDIStack::EmptyOut)), std::vector<std::int32_t>{6});
}

// In a block longer than the output's room, pops beyond that room leave
// their items stored for the next block instead of allocating.
TEST(MIDIStackTest, PopsBeyondTheOutputsRoomWaitForTheNextBlock) {
    constexpr std::int32_t kLong = 4096;
    ValuesDriven<MIDIStack> s;
    s.changeContext(kLong);
    const std::size_t room = s.out(0).capacity();
    ASSERT_LT(room, static_cast<std::size_t>(kLong));
    // The 52 items beyond the room are what the second block must still deliver, at its samples 0
    // to 51.
    const std::size_t items = room + 52;
    std::vector<MIDIEvent> events;
    std::vector<double> push(kLong, 0.0);
    for (std::size_t k = 0; k < items; ++k) {
        events.push_back(midiEvent(0x90, static_cast<std::uint8_t>(k % 128), 1, static_cast<std::int32_t>(k)));
        push[k] = 1.0;
    }
    s.setAudio(MIDIStack::PushIn, push);
    s.run(events);
    ASSERT_EQ(s.size(), items);
    s.setAudio(MIDIStack::PushIn, 0.0);
    s.setAudio(MIDIStack::PopIn, 1.0);
    s.input().clear();
    AllocationCounter counter;
    s.runHeld();
    EXPECT_EQ(counter.count(), 0u);
    ASSERT_EQ(s.out(0).size(), room);
    for (std::size_t k = 0; k < room; ++k) {
        ASSERT_EQ(s.out(0)[k].data1, k % 128) << k;
        ASSERT_EQ(s.out(0)[k].offset, static_cast<std::int32_t>(k)) << k;
    }
    // The pops held back took nothing, so the stack never ran empty in this block.
    EXPECT_TRUE(onesIn(s.audioOut(MIDIStack::EmptyOut)).empty());
    EXPECT_EQ(s.size(), items - room);
    s.runHeld();
    ASSERT_EQ(s.out(0).size(), items - room);
    EXPECT_EQ(s.out(0)[0].data1, room % 128);
    EXPECT_EQ(onesIn(s.audioOut(MIDIStack::EmptyOut)), std::vector<std::int32_t>{51});
}

#if VORBEL_HAS_DISCRETE
// Both events at offset 2 are stored by the one push there; 13 is not, as the push value at 5 is
// 0.0. In the same way the pop of 0.0 at 1 does nothing, and the pops at 3 and 7 return 11 and 12
// in FIFO order.
TEST(DiscreteStackTest, StepsOfTheMergedInputs) {
    ValuesDriven<DiscreteStack> s;
    s.discreteInput(DiscreteStack::EventIn) = {valueEvent(2, 11), valueEvent(2, 12), valueEvent(5, 13)};
    s.discreteInput(DiscreteStack::PushIn) = {valueEvent(2, 1.0), valueEvent(5, 0.0)};
    s.runHeld();
    EXPECT_EQ(s.size(), 2u);
    s.discreteInput(DiscreteStack::EventIn).clear();
    s.discreteInput(DiscreteStack::PushIn).clear();
    s.discreteInput(DiscreteStack::PopIn) = {valueEvent(1, 0.0), valueEvent(3, 1.0), valueEvent(7, 1.0)};
    s.runHeld();
    EXPECT_EQ(ats(s.discreteOutput(DiscreteStack::EventOut)), (std::vector<At>{{3, 11}, {7, 12}}));
    EXPECT_EQ(ats(s.discreteOutput(DiscreteStack::EmptyOut)), (std::vector<At>{{7, 1}}));
}
#endif

} // namespace stack_test
} // namespace kestro::test
