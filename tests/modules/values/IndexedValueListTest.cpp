#include "modules/values/IndexedValueList.h"

#include "engine/parameters/Parameter.h"
#include "modules/values/ShuffleGenerator.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/RenderThreadChange.h"
#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestro::test {
namespace indexed_value_list_test {

using namespace values_support;
using List = ValuesDriven<IndexedValueList>;

void setText(List& l, std::int32_t id, const std::string& text) {
    Parameter* p = l.getParameter(id);
    l.setParameter(p, text);
    l.fireParameterUpdate(p, true);
}

TEST(IndexedValueListTest, IndexSelectsTheEntry) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double index;
        double value;
    };
    List l(0);
    EXPECT_EQ(l.getChannels(DirectionInput)[0].name, "Index [0, Number of values -1 ]");
    setText(l, IndexedValueList::ValuesId, "1; 2,5 ;x;;.5;3,");  // 1, 0.5, 3
    for (const Case c : {Case{1.9, 0.5}, Case{-0.5, 1}, Case{-1, 0}, Case{3, 0}, Case{2, 3}, Case{nan, 0},
                         Case{1e10, 0}, Case{-1e10, 0}}) {
        SCOPED_TRACE(c.index);
        l.setAudio(0, c.index);
        l.runHeld();
        EXPECT_EQ(l.audioOut(0)[5], c.value);
        EXPECT_EQ(l.audioOut(1)[5], 3.0);
        l.beginSampleMode();
        EXPECT_EQ(l.sample({c.index}), (std::vector<double>{c.value, 3.0}));
        l.endSampleMode();
    }
}

TEST(IndexedValueListTest, EditingTheListRereadsTheHeldIndexButShuffleWaitsForANewIndex) {
    ShuffleGenerator::resetForTests();
    List l(0);
    setText(l, IndexedValueList::ValuesId, "1;2;3;4;5;6;7;8");
    l.setAudio(0, 0.0);
    l.runHeld();
    EXPECT_EQ(l.audioOut(0)[0], 1.0);
    setText(l, IndexedValueList::ValuesId, "9;2;3;4;5;6;7;8");
    l.runHeld();
    EXPECT_EQ(l.audioOut(0)[0], 9.0);
    l.set(IndexedValueList::UseShuffledId, 1.0);
    EXPECT_EQ(l.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue(), "5;2;9;4;3;7;8;6;");
    l.runHeld();
    EXPECT_EQ(l.audioOut(0)[0], 9.0);  // held until the index changes
    l.setAudio(0, triggersAt({10}));
    l.runHeld();
    EXPECT_EQ(l.audioOut(0)[10], 2.0);
    EXPECT_EQ(l.audioOut(0)[11], 5.0);
    l.set(IndexedValueList::UseShuffledId, 0.0);
    EXPECT_EQ(l.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue(), "");
}

// The entries of indices 0 .. 7, as "Shuffled version" writes them.
std::string indexedOrder(List& l) {
    std::vector<double> index(kBlock, 0.0);
    for (std::size_t i = 0; i < 8; ++i)
        index[i] = static_cast<double>(i);
    l.setAudio(0, index);
    l.runHeld();
    std::string order;
    for (std::size_t i = 0; i < 8; ++i)
        order += std::to_string(static_cast<int>(l.audioOut(0)[i])) + ";";
    return order;
}

// A recalled preset outputs the shuffled order it holds and shows, the one a
// save then keeps, however often it is recalled.
TEST(IndexedValueListTest, ARecalledPresetOutputsTheShuffledOrderItShows) {
    ShuffleGenerator::resetForTests();
    List l(0);
    setText(l, IndexedValueList::ValuesId, "1;2;3;4;5;6;7;8");
    l.set(IndexedValueList::UseShuffledId, 1.0);
    const std::string kept = l.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue();
    ASSERT_EQ(indexedOrder(l), kept);
    l.addPreset(true, true);
    for (int recall = 0; recall < 2; ++recall) {
        SCOPED_TRACE(recall);
        l.set(IndexedValueList::ShuffleId, 1.0);
        ASSERT_NE(l.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue(), kept);
        l.recallPreset(0);
        EXPECT_EQ(l.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue(), kept);
        EXPECT_EQ(indexedOrder(l), kept);
    }
}

TEST(IndexedValueListTest, SavedShorterShuffledListIsMadeAnew) {
    List l(0);
    l.getParameter(IndexedValueList::ValuesId)->setValue("1;2;3");
    l.getParameter(IndexedValueList::UseShuffledId)->setValue(true);
    l.getParameter(IndexedValueList::ShuffledVersionId)->setValue("3;");
    l.parameterChanged(ParamAllChanged, nullptr);
    const std::string made = l.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue();
    EXPECT_EQ(std::count(made.begin(), made.end(), ';'), 3);
    l.setAudio(0, 2.0);
    l.runHeld();
    EXPECT_NE(l.audioOut(0)[0], 0.0);
    AllocationCounter counter;
    l.runHeld();
    EXPECT_EQ(counter.count(), 0u);
}

TEST(IndexedValueListTest, OSCSetsTheList) {
    List l(0);
    l.handleOSCMessage("/a/b/value_list_set", {OSCArgument{OSCArgument::String, 0, 0.0f, "4;5"}});
    l.runHeld();
    EXPECT_EQ(l.audioOut(1)[0], 2.0);
    std::string help;
    EXPECT_TRUE(l.getOSCMethodHelp("value_list_set", help));
    EXPECT_EQ(help, "Set the value list :\n[string]");
}

// "Values" moved over a link, on the render thread, twice: nothing is
// allocated or locked there and the list in use stays; the one module
// command, run as the GUI thread runs it, takes the last text.
TEST(IndexedValueListTest, ValuesChangedOnTheRenderThreadAreTakenByTheGuiThread) {
    List l(0);
    auto& context = static_cast<FakeVorbelContext&>(*l.getContext());
    setText(l, IndexedValueList::ValuesId, "1;2");
    std::size_t allocations = 0;
    for (const char* values : {"5;6;7", "8;9;10"}) {
        l.setParameter(l.getParameter(IndexedValueList::ValuesId), std::string(values));
        allocations += fireOnRenderThread(l, IndexedValueList::ValuesId);
    }
    if (AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    l.setAudio(0, 1.0);
    l.runHeld();
    EXPECT_EQ(l.audioOut(0)[0], 2.0) << "the list before, until the command has run";
    EXPECT_EQ(l.audioOut(1)[0], 2.0);
    EXPECT_EQ(runPostedCommands(context, l), 1u);
    l.runHeld();
    EXPECT_EQ(l.audioOut(0)[0], 9.0);
    EXPECT_EQ(l.audioOut(1)[0], 3.0);
}

// The flag or button set and fired as a link does on the render thread;
// the heap allocations made there.
std::size_t setOnRenderThread(List& l, std::int32_t id, bool on) {
    l.setParameter(l.getParameter(id), on);
    return fireOnRenderThread(l, id);
}

// indexedOrder from an index held elsewhere: a new order is read only at a
// new index.
std::string orderAtNewIndices(List& l) {
    l.setAudio(0, -1.0);
    l.runHeld();
    return indexedOrder(l);
}

// "Use shuffled version" and "Shuffle" moved over a link, on the render
// thread: nothing is allocated or locked there and the order in use and its
// text stay; the one module command, run as the GUI thread runs it, makes
// the order and the text that the same changes make on the GUI thread (the
// two changes of "Shuffle" there make one new order, as one press).
TEST(IndexedValueListTest, ShuffleChangedOnTheRenderThreadIsTakenByTheGuiThread) {
    List l(0);
    List twin(0);
    auto& context = static_cast<FakeVorbelContext&>(*l.getContext());
    for (List* m : {&l, &twin})
        setText(*m, IndexedValueList::ValuesId, "1;2;3;4;5;6;7;8");
    l.set(IndexedValueList::UseShuffledId, 0.0);  // one on this thread first
    ShuffleGenerator::resetForTests();
    std::size_t allocations = setOnRenderThread(l, IndexedValueList::UseShuffledId, true);
    allocations += setOnRenderThread(l, IndexedValueList::ShuffleId, true);
    allocations += setOnRenderThread(l, IndexedValueList::ShuffleId, false);
    if (AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    EXPECT_EQ(l.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue(), "");
    EXPECT_EQ(orderAtNewIndices(l), "1;2;3;4;5;6;7;8;") << "the order before, until the command has run";
    EXPECT_EQ(runPostedCommands(context, l), 1u);

    ShuffleGenerator::resetForTests();
    twin.set(IndexedValueList::UseShuffledId, 1.0);
    EXPECT_EQ(twin.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue(), "5;2;1;4;3;7;8;6;");
    twin.set(IndexedValueList::ShuffleId, 1.0);
    const std::string shuffled = twin.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue();
    EXPECT_EQ(l.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue(), shuffled);
    EXPECT_EQ(orderAtNewIndices(l), shuffled);

    allocations = setOnRenderThread(l, IndexedValueList::UseShuffledId, false);
    if (AllocationCounter::available()) {
        EXPECT_EQ(allocations, 0u);
    }
    EXPECT_EQ(l.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue(), shuffled);
    EXPECT_EQ(orderAtNewIndices(l), shuffled);
    EXPECT_EQ(runPostedCommands(context, l), 1u);
    EXPECT_EQ(l.getParameter(IndexedValueList::ShuffledVersionId)->getStringValue(), "");
    EXPECT_EQ(orderAtNewIndices(l), "1;2;3;4;5;6;7;8;");
}

#if VORBEL_HAS_DISCRETE
TEST(IndexedValueListTest, DiscreteAnswersEveryIndexEventAndTheCountEachBlock) {
    List l(1);
    l.runHeld();
    EXPECT_EQ(ats(l.discreteOutput(IndexedValueList::CountOut)), (std::vector<At>{{0, 0}}));
    setText(l, IndexedValueList::ValuesId, "1;2;3");
    l.discreteInput(0) = {valueEvent(3, 1.0), valueEvent(9, 1.0), valueEvent(11, 7.0)};
    l.runHeld();
    EXPECT_EQ(ats(l.discreteOutput(IndexedValueList::ValueOut)), (std::vector<At>{{3, 2}, {9, 2}}));
    EXPECT_EQ(ats(l.discreteOutput(IndexedValueList::CountOut)), (std::vector<At>{{0, 3}}));
}
#endif

} // namespace indexed_value_list_test
} // namespace kestro::test
