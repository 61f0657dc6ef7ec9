#include "modules/values/VorbelValueList.h"

#include "engine/parameters/Parameter.h"
#include "modules/values/ShuffleGenerator.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"
#include "tests/fixtures/RenderThreadChange.h"
#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestro::test {
namespace value_list_test {

using namespace values_support;
using List = ValuesDriven<VorbelValueList>;

void setText(List& l, std::int32_t id, const std::string& text) {
    Parameter* p = l.getParameter(id);
    l.setParameter(p, text);
    l.fireParameterUpdate(p, true);
}

std::string text(List& l, std::int32_t id) { return l.getParameter(id)->getStringValue(); }

// One block with triggers on the three inputs; outputs 0 .. 3.
std::vector<std::vector<double>> run(List& l, std::initializer_list<std::int32_t> next,
                                     std::initializer_list<std::int32_t> reset = {},
                                     std::initializer_list<std::int32_t> previous = {}) {
    l.setAudio(VorbelValueList::NextIn, triggersAt(next));
    l.setAudio(VorbelValueList::ResetIn, triggersAt(reset));
    l.setAudio(VorbelValueList::PreviousIn, triggersAt(previous));
    l.runHeld();
    std::vector<std::vector<double>> out;
    for (std::uint32_t k = 0; k < l.getChannels(DirectionOutput).size(); ++k)
        out.push_back(l.audioOut(k));
    return out;
}

TEST(ValueListTest, ParsesTheListText) {
    List l(true, 0);
    setText(l, VorbelValueList::ValuesId, "1; 2.5;-3,25;x;;4e2");
    // Steps through 1, 2.5, -3.25, 400 and wraps.
    auto out = run(l, {1, 2, 3, 4});
    EXPECT_EQ(out[0][0], 1.0);
    EXPECT_EQ(out[0][1], 2.5);
    EXPECT_EQ(out[0][2], -3.25);
    EXPECT_EQ(out[0][3], 400.0);
    EXPECT_EQ(out[0][4], 1.0);
    EXPECT_EQ(out[2][0], 4.0);
    EXPECT_EQ(onesIn(out[3]), std::vector<std::int32_t>{4});
    setText(l, VorbelValueList::ValuesId, "1 ; 2");
    out = run(l, {});
    EXPECT_EQ(out[2][0], 1.0);
    EXPECT_EQ(out[0][0], 2.0);
}

TEST(ValueListTest, NextPreviousAndResetStep) {
    List l(true, 0);
    setText(l, VorbelValueList::ValuesId, "1;2;3");
    auto out = run(l, {10, 20});
    EXPECT_EQ(out[0][9], 1.0);
    EXPECT_EQ(out[0][10], 2.0);
    EXPECT_EQ(out[0][20], 3.0);
    EXPECT_EQ(out[1][20], 2.0);
    out = run(l, {0});
    EXPECT_EQ(out[0][0], 1.0);
    EXPECT_EQ(out[3][0], 1.0);
    out = run(l, {}, {}, {5});
    EXPECT_EQ(out[0][5], 3.0);
    EXPECT_EQ(out[3][5], 1.0);
    out = run(l, {7}, {7});  // reset wins over next
    EXPECT_EQ(out[0][7], 1.0);
    EXPECT_EQ(out[1][7], 0.0);
    EXPECT_EQ(out[3][7], 1.0);
}

TEST(ValueListTest, EmptyListStaysAtZero) {
    List l(true, 0);
    auto out = run(l, {1}, {3}, {5});
    for (std::int32_t s : {0, 1, 3, 5})
        EXPECT_EQ(out[0][s], 0.0);
    EXPECT_EQ(onesIn(out[3]), std::vector<std::int32_t>{3});  // a reset always wraps
}

// The position is kept inside the list: a shorter list and a stored
// position beyond it both step as from the first entry.
TEST(ValueListTest, PositionBeyondTheListStepsFromTheFirstEntry) {
    List l(true, 0);
    setText(l, VorbelValueList::ValuesId, "1;2;3;4;5");
    run(l, {0, 1, 2});
    EXPECT_EQ(l.position(), 3u);
    setText(l, VorbelValueList::ValuesId, "7;8");
    EXPECT_EQ(l.position(), 0u);

    List saved(true, 0);
    saved.set(VorbelValueList::SavePositionId, 1.0);
    setText(saved, VorbelValueList::ValuesId, "1;2;3");
    saved.setAttribute("position", "99");
    saved.postLoad();
    EXPECT_EQ(saved.position(), 99u);
    auto out = run(saved, {4});
    EXPECT_EQ(out[0][0], 0.0);  // held: nothing to read there
    EXPECT_EQ(out[0][4], 2.0);
    EXPECT_EQ(saved.position(), 1u);
}

TEST(ValueListTest, SavePositionKeepsItOverStopAndInTheAttribute) {
    List l(false, 0);
    setText(l, VorbelValueList::ValuesId, "1;2;3");
    run(l, {0});
    l.stop();
    EXPECT_EQ(l.position(), 0u);
    l.set(VorbelValueList::SavePositionId, 1.0);
    run(l, {0, 1});
    l.stop();
    EXPECT_EQ(l.position(), 2u);
    l.preSave();
    EXPECT_EQ(l.getAttribute("position"), "2");
}

// A load takes the processing mode it holds as reached, as it does for
// every module: a layout holding a muted or bypassed value list plays none
// of its value from the first sample on (nothing feeds the bypass), and a
// saved position comes back all the same. The list used to fade out of
// Process over the first 6 ms after the load, from its value down.
TEST(ValueListTest, ALoadTakesTheModeItHoldsAsReached) {
    for (const std::int32_t mode : {ModeMute, ModeBypass}) {
        SCOPED_TRACE(mode);
        VorbelValueList l(false, 0);
        ModuleHarness h(l, 64, 44100);
        Parameter* values = l.getParameter(VorbelValueList::ValuesId);
        l.setParameter(values, std::string("0.5;0.25"));
        l.fireParameterUpdate(values, true);
        changeParameter(l, VorbelValueList::SavePositionId, 1.0);
        changeParameter(l, ParamMode, mode);
        l.setAttribute("position", "1");
        l.finishLoad();
        EXPECT_EQ(l.position(), 1u);
        const auto out = h.runBlocks(512);
        std::size_t sounding = 0;
        for (const double v : out.samples[0])
            sounding += static_cast<std::size_t>(v != 0.0);
        EXPECT_EQ(sounding, 0u);
    }
}

// A recall of an index past the bank recalls nothing and leaves the
// position where stepping took it.
TEST(ValueListTest, ARecallPastTheBankKeepsThePosition) {
    List l(false, 0);
    l.set(VorbelValueList::SavePositionId, 1.0);
    setText(l, VorbelValueList::ValuesId, "1;2;3;4");
    l.preSave();  // the attribute keeps position 0
    run(l, {0, 1});
    ASSERT_EQ(l.position(), 2u);
    l.set(ParamPresetNumber, 0.0);  // no preset yet
    EXPECT_EQ(l.position(), 2u);
    l.addPreset(true, true);
    run(l, {0});
    l.recallPreset(5);
    EXPECT_EQ(l.position(), 3u);
    l.recallPreset(0);
    EXPECT_EQ(l.position(), 2u);
}

TEST(ValueListTest, ShuffleIsAPermutationWrittenAsText) {
    ShuffleGenerator::resetForTests();
    List l(false, 0);
    setText(l, VorbelValueList::ValuesId, "1;2;3;4;5;6;7;8");
    EXPECT_EQ(text(l, VorbelValueList::ShuffledVersionId), "");
    l.set(VorbelValueList::ShuffleId, 1.0);  // off: nothing
    EXPECT_EQ(text(l, VorbelValueList::ShuffledVersionId), "");
    l.set(VorbelValueList::UseShuffledId, 1.0);
    const std::string first = text(l, VorbelValueList::ShuffledVersionId);
    // The first shuffle of a fresh generator (see control_reference.py).
    EXPECT_EQ(first, "5;2;1;4;3;7;8;6;");
    auto out = run(l, {});
    EXPECT_EQ(out[0][0], 5.0);
    l.set(VorbelValueList::ShuffleId, 1.0);
    EXPECT_NE(text(l, VorbelValueList::ShuffledVersionId), first);
    l.set(VorbelValueList::UseShuffledId, 0.0);
    EXPECT_EQ(text(l, VorbelValueList::ShuffledVersionId), "");
}

TEST(ValueListTest, LoadedShuffledVersionComesBackOrIsMadeAnewWhenItDoesNotMatch) {
    List l(false, 0);
    l.getParameter(VorbelValueList::ValuesId)->setValue("1;2;3");
    l.getParameter(VorbelValueList::UseShuffledId)->setValue(true);
    l.getParameter(VorbelValueList::ShuffledVersionId)->setValue("3;1;2;");
    l.parameterChanged(ParamAllChanged, nullptr);
    EXPECT_EQ(text(l, VorbelValueList::ShuffledVersionId), "3;1;2;");
    EXPECT_EQ(run(l, {})[0][0], 3.0);
    l.getParameter(VorbelValueList::ShuffledVersionId)->setValue("3;1;");
    l.parameterChanged(ParamAllChanged, nullptr);
    const std::string made = text(l, VorbelValueList::ShuffledVersionId);
    EXPECT_EQ(std::count(made.begin(), made.end(), ';'), 3);
}

// The order a reset and seven steps play, as "Shuffled version" writes it.
std::string playedOrder(List& l) {
    std::string order;
    l.beginSampleMode();
    for (int i = 0; i < 8; ++i)
        order += std::to_string(static_cast<int>(l.sample({i > 0 ? 1.0 : 0.0, i == 0 ? 1.0 : 0.0, 0})[0])) + ";";
    l.endSampleMode();
    return order;
}

// A recalled preset plays the shuffled order it holds and shows, the one a
// save then keeps, however often it is recalled.
TEST(ValueListTest, ARecalledPresetPlaysTheShuffledOrderItShows) {
    ShuffleGenerator::resetForTests();
    List l(false, 0);
    setText(l, VorbelValueList::ValuesId, "1;2;3;4;5;6;7;8");
    l.set(VorbelValueList::UseShuffledId, 1.0);
    const std::string kept = text(l, VorbelValueList::ShuffledVersionId);
    ASSERT_EQ(playedOrder(l), kept);
    l.addPreset(true, true);
    for (int recall = 0; recall < 2; ++recall) {
        SCOPED_TRACE(recall);
        l.set(VorbelValueList::ShuffleId, 1.0);
        ASSERT_NE(text(l, VorbelValueList::ShuffledVersionId), kept);
        l.recallPreset(0);
        EXPECT_EQ(text(l, VorbelValueList::ShuffledVersionId), kept);
        EXPECT_EQ(playedOrder(l), kept);
    }
}

TEST(ValueListTest, OSCValueListSetReplacesTheText) {
    List l(true, 0);
    l.handleOSCMessage("/layout/list/value_list_set", {OSCArgument{OSCArgument::String, 0, 0.0f, "5;6"}});
    EXPECT_EQ(text(l, VorbelValueList::ValuesId), "5;6");
    EXPECT_EQ(run(l, {})[2][0], 2.0);
    l.handleOSCMessage("/layout/list/value_list_set", {OSCArgument{OSCArgument::Int32, 3, 0.0f, ""}});
    EXPECT_EQ(text(l, VorbelValueList::ValuesId), "");
    std::vector<std::string> methods;
    l.getOSCMethods(methods);
    EXPECT_NE(std::find(methods.begin(), methods.end(), "value_list_set"), methods.end());
}

TEST(ValueListTest, SampleFormStepsAsBlocksDo) {
    List l(true, 0);
    setText(l, VorbelValueList::ValuesId, "1;2;3");
    l.beginSampleMode();
    EXPECT_EQ(l.sample({1, 0, 0}), (std::vector<double>{2, 1, 3, 0}));
    EXPECT_EQ(l.sample({1, 0, 0}), (std::vector<double>{3, 2, 3, 0}));
    EXPECT_EQ(l.sample({1, 0, 0}), (std::vector<double>{1, 0, 3, 1}));
    l.endSampleMode();
    AllocationCounter counter;
    l.runHeld();
    EXPECT_EQ(counter.count(), 0u);
}

// "Values" moved over a link, on the render thread, twice: nothing is
// allocated or locked there and the list in use stays; the one module
// command, run as the GUI thread runs it, takes the last text.
TEST(ValueListTest, ValuesChangedOnTheRenderThreadAreTakenByTheGuiThread) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "Value List 2" : "Value List");
        List l(second, 0);
        auto& context = static_cast<FakeVorbelContext&>(*l.getContext());
        setText(l, VorbelValueList::ValuesId, "1;2");
        std::size_t allocations = 0;
        for (const char* values : {"5;6;7", "8;9;10"}) {
            l.setParameter(l.getParameter(VorbelValueList::ValuesId), std::string(values));
            allocations += fireOnRenderThread(l, VorbelValueList::ValuesId);
        }
        if (AllocationCounter::available()) {
            EXPECT_EQ(allocations, 0u);
        }
        EXPECT_EQ(run(l, {})[0][0], 1.0) << "the list before, until the command has run";
        EXPECT_EQ(runPostedCommands(context, l), 1u);
        const auto out = run(l, {3});
        EXPECT_EQ(out[0][0], 8.0);
        EXPECT_EQ(out[0][3], 9.0);
        if (second) {
            EXPECT_EQ(out[2][0], 3.0);
        }
    }
}

// The flag or button set and fired as a link does on the render thread;
// the heap allocations made there.
std::size_t setOnRenderThread(List& l, std::int32_t id, bool on) {
    l.setParameter(l.getParameter(id), on);
    return fireOnRenderThread(l, id);
}

// "Use shuffled version" and "Shuffle" moved over a link, on the render
// thread: nothing is allocated or locked there and the order in use and its
// text stay; the one module command, run as the GUI thread runs it, makes
// the order and the text that the same changes make on the GUI thread (the
// two changes of "Shuffle" there make one new order, as one press).
TEST(ValueListTest, ShuffleChangedOnTheRenderThreadIsTakenByTheGuiThread) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "Value List 2" : "Value List");
        List l(second, 0);
        List twin(second, 0);
        auto& context = static_cast<FakeVorbelContext&>(*l.getContext());
        for (List* m : {&l, &twin})
            setText(*m, VorbelValueList::ValuesId, "1;2;3;4;5;6;7;8");
        l.set(VorbelValueList::UseShuffledId, 0.0);  // one on this thread first
        ShuffleGenerator::resetForTests();
        std::size_t allocations = setOnRenderThread(l, VorbelValueList::UseShuffledId, true);
        allocations += setOnRenderThread(l, VorbelValueList::ShuffleId, true);
        allocations += setOnRenderThread(l, VorbelValueList::ShuffleId, false);
        if (AllocationCounter::available()) {
            EXPECT_EQ(allocations, 0u);
        }
        EXPECT_EQ(text(l, VorbelValueList::ShuffledVersionId), "");
        EXPECT_EQ(playedOrder(l), "1;2;3;4;5;6;7;8;") << "the order before, until the command has run";
        EXPECT_EQ(runPostedCommands(context, l), 1u);

        ShuffleGenerator::resetForTests();
        twin.set(VorbelValueList::UseShuffledId, 1.0);
        EXPECT_EQ(text(twin, VorbelValueList::ShuffledVersionId), "5;2;1;4;3;7;8;6;");
        twin.set(VorbelValueList::ShuffleId, 1.0);
        const std::string shuffled = text(twin, VorbelValueList::ShuffledVersionId);
        EXPECT_EQ(text(l, VorbelValueList::ShuffledVersionId), shuffled);
        EXPECT_EQ(playedOrder(l), shuffled);

        allocations = setOnRenderThread(l, VorbelValueList::UseShuffledId, false);
        if (AllocationCounter::available()) {
            EXPECT_EQ(allocations, 0u);
        }
        EXPECT_EQ(text(l, VorbelValueList::ShuffledVersionId), shuffled);
        EXPECT_EQ(playedOrder(l), shuffled);
        EXPECT_EQ(runPostedCommands(context, l), 1u);
        EXPECT_EQ(text(l, VorbelValueList::ShuffledVersionId), "");
        EXPECT_EQ(playedOrder(l), "1;2;3;4;5;6;7;8;");
    }
}

#if VORBEL_HAS_DISCRETE
TEST(ValueListTest, DiscreteStepsAtEventOffsetsAndAnnouncesTheCount) {
    List l(true, 1);
    setText(l, VorbelValueList::ValuesId, "1;2;3");
    l.discreteInput(VorbelValueList::NextIn) = {valueEvent(3, 1.0), valueEvent(9, 0.5), valueEvent(12, -2.0)};
    l.runHeld();
    EXPECT_EQ(ats(l.discreteOutput(VorbelValueList::CountOut)), (std::vector<At>{{0, 3}}));
    EXPECT_EQ(ats(l.discreteOutput(VorbelValueList::ValueOut)), (std::vector<At>{{3, 2}, {12, 3}}));
    EXPECT_EQ(ats(l.discreteOutput(VorbelValueList::IndexOut)), (std::vector<At>{{3, 1}, {12, 2}}));
    l.discreteInput(VorbelValueList::NextIn) = {valueEvent(1, 1.0)};
    l.runHeld();
    EXPECT_TRUE(l.discreteOutput(VorbelValueList::CountOut).empty());
    EXPECT_EQ(ats(l.discreteOutput(VorbelValueList::WrapOut)), (std::vector<At>{{1, 1}}));
    EXPECT_EQ(ats(l.discreteOutput(VorbelValueList::ValueOut)), (std::vector<At>{{1, 1}}));
}
#endif

} // namespace value_list_test
} // namespace kestro::test
