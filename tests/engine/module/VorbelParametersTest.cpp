/*
 * Drives a module's parameters through their public calls and checks the values, the events and
 * the ids queued for its window. FakeVorbelContext records what the module posts, and
 * FakeModuleWindows records what its window is sent. No second thread runs: a test marks the
 * current thread as the render thread, fires an update, takes the mark off and then runs the
 * posted commands by hand, so the order of these steps is part of each such test. The random tests
 * also share process-wide state, the rand() sequence and the mutate-over-range setting, which
 * their fixture sets before and after each test.
 */
#include "engine/module/Vorbel.h"

#include "engine/config/Config.h"
#include "engine/module/RenderHandOff.h"
#include "platform/log/TraceLog.h"
#include "tests/engine/module/VorbelTestSupport.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeModuleWindows.h"
#include "tests/fixtures/RecordingParameterSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace vorbel_parameters_test {

using test::FakeModuleWindows;
using test::FakeVorbelContext;
using test::ParameterModule;

// --- setters -------------------------------------------------------------------------------------

TEST(VorbelSetterTest, EverySetterQueuesTheIdOnTheWindowWhenItReachedAParameter) {
    // Declared before the module, so context and windows are destroyed after it and the pointers
    // the module was given stay valid for its whole life.
    FakeVorbelContext context;
    FakeModuleWindows windows;
    ParameterModule module;
    module.setContext(&context);
    module.openUI(nullptr);
    FakeModuleWindows::Window* w = windows.last();
    Parameter* level = module.level;

    // Each row is run twice, first with the level parameter and then with null. The id row has no
    // pointer to pass, so its null run sends id 99, which is expected to reach no parameter.
    struct Case {
        const char* name;
        std::function<bool(Parameter*)> set;
        double expected;
    } cases[] = {
        {"id and text", [&](Parameter* p) { return module.setParameter(p ? p->getId() : 99, std::string("0.25")); }, 0.25},
        {"float", [&](Parameter* p) { return module.setParameter(p, 0.5f); }, 0.5},
        {"int", [&](Parameter* p) { return module.setParameter(p, std::int32_t{1}); }, 1.0},
        {"text", [&](Parameter* p) { return module.setParameter(p, std::string("0.75")); }, 0.75},
        {"bool", [&](Parameter* p) { return module.setParameter(p, false); }, 0.0},
        {"double", [&](Parameter* p) { return module.setParameter(p, 0.125); }, 0.125},
        {"other parameter", [&](Parameter* p) { return module.setParameter(p, module.count); }, 0.3},
        {"increment", [&](Parameter* p) { return module.incrementParameter(p, 1, 0.62); }, 0.62},
        {"decrement", [&](Parameter* p) { return module.decrementParameter(p, 1, 0.61); }, 0.61},
    };
    // The rows build on each other, as level keeps its value from one row to the next: the
    // increment row starts at 0.3 and ends at 0.62, and the decrement row goes on from there to
    // 0.61. A reordered table changes what these two rows start from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each call, so the comparison below sees the ids of that one call. Level
        // has id 0, and a setter that queued it twice would fail as well.
        w->queued.clear();
        EXPECT_TRUE(c.set(level));
        EXPECT_NEAR(module.levelValue(), c.expected, 1e-9);
        EXPECT_EQ(w->queued, std::vector<std::int32_t>{0});

        w->queued.clear();
        // A setter given no parameter returns false, queues nothing and leaves level at the value
        // the first call gave it.
        EXPECT_FALSE(c.set(nullptr));
        EXPECT_NEAR(module.levelValue(), c.expected, 1e-9);
        EXPECT_TRUE(w->queued.empty());
    }

    // Changing whether a parameter can be edited also queues its id, because the window has to
    // draw it differently. The call with null adds no second entry.
    w->queued.clear();
    module.setParameterEditable(level, false);
    module.setParameterEditable(nullptr, false);
    EXPECT_FALSE(level->isEditable());
    EXPECT_EQ(w->queued, std::vector<std::int32_t>{0});
}

// getAttribute returns an empty string for a missing name and leaves an entry behind, so a read
// changes what hasAttribute and the name list answer afterwards. Code that must not add the name
// has to ask hasAttribute first. The names come back sorted, not in the order they were set: "b"
// was set before "a".
TEST(VorbelAttributeTest, ReadingAMissingNameAddsIt) {
    ParameterModule module;
    module.setAttribute("b", "2");
    module.setAttribute("a", "1");
    EXPECT_FALSE(module.hasAttribute("c"));
    EXPECT_EQ(module.getAttribute("c"), "");
    EXPECT_TRUE(module.hasAttribute("c"));
    EXPECT_EQ(module.getAttributeNames(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(VorbelChoiceTest, ChoiceChangesAskThePanelToRebuild) {
    FakeVorbelContext context;
    ParameterModule module;
    module.setContext(&context);
    // The call with null posts nothing, so a single command remains from the two calls.
    module.choicesChanged(module.count);
    module.choicesChanged(nullptr);
    const auto commands = test::eventsOf(context, ModuleCommand);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_STREQ(commands[0].uid, module.getUID().c_str());
    EXPECT_STREQ(commands[0].payload.texts.first, "UI_CONTAINED_choice_reset");
    EXPECT_STREQ(commands[0].payload.texts.second, "1");
}

// --- randomise and mutate ---------------------------------------------------------------------------

// A module with parameters that randomising must leave alone next to the
// ones it may change.
class RandomModule : public ParameterModule {
public:
    // Ids 4 to 6 follow on from the ones ParameterModule uses. The user range of wide, 10 to 20,
    // is much narrower than its limits of 0 to 100, so a value drawn from the limits by mistake
    // soon shows up in a loop of presses. Its start of 15 lies in the middle, with room to move
    // both ways.
    RandomModule() {
        locked = addParameter(std::make_unique<Parameter>(this, 4, "Locked", GuiSlider, true, 0.5, 0.0, 1.0, 0.01,
                                                          std::string(), 2));
        locked->setLockedForRandom(true);
        shortcut = addParameter(std::make_unique<Parameter>(this, 5, "Shortcut", GuiMediaPoolShortcut, true, 0.5,
                                                            0.0, 1.0, 0.01, std::string(), 2));
        wide = addParameter(std::make_unique<Parameter>(this, 6, "Wide", GuiSlider, true, 15.0, 0.0, 100.0, 0.01,
                                                        std::string(), 2));
        wide->setUserMin(10.0);
        wide->setUserMax(20.0);
        level->setUserMin(0.2);
        level->setUserMax(0.4);
    }

    // A press takes two steps: the value goes into the button, then the update is fired, which is
    // what makes the module act. The tests pass 0.5 as how for a button that is not fully down.
    void press(std::int32_t id, double how = 1.0) {
        Parameter* p = getParameter(id);
        setParameter(p, how);
        fireParameterUpdate(p, true);
    }

    // Plain pointers to parameters that the module owns; addParameter takes the unique_ptr and
    // hands back the address.
    Parameter* locked;
    Parameter* shortcut;
    Parameter* wide;
};

class VorbelRandomTest : public ::testing::Test {
protected:
    // The reset has to come after the write, so that the process settings are taken again from the
    // changed configuration. Call this before building the module under test.
    void useRange(bool overRange) {
        writeConfigInt(kCfgParameterUseMutateOverRange, overRange ? 1 : 0);
        Vorbel::resetProcessSettings();
    }
    // A fixed seed gives the same rand() sequence on each run with the same C library, so the
    // checks that something moved do not fail by chance.
    void SetUp() override {
        std::srand(12345);
        useRange(true);
    }
    // The setting outlives the test, so a test that turned it off must not leave it that way for
    // the next one.
    void TearDown() override { useRange(true); }
};

TEST_F(VorbelRandomTest, RandomizeStaysInTheUserRangesAndSkipsWhatItMustNot) {
    RandomModule module;
    bool levelMoved = false;
    // One press could land inside the ranges by luck, so the bounds are checked after each of 200
    // presses. The label, the locked parameter, the shortcut, the mode and the fades setting must
    // stay as they were throughout, and the button must read false again after each press.
    for (int i = 0; i < 200; ++i) {
        module.press(ParamRandomize);
        const double level = module.levelValue();
        levelMoved = levelMoved || level != 0.5;
        ASSERT_GE(level, 0.2);
        ASSERT_LE(level, 0.4);
        const std::int32_t count = test::integerOf(module.count);
        ASSERT_GE(count, 0);
        ASSERT_LE(count, 10);
        ASSERT_GE(module.valueOf(module.wide), 10.0);
        ASSERT_LE(module.valueOf(module.wide), 20.0);
        ASSERT_EQ(module.label->getStringValue(), "hello");
        ASSERT_EQ(module.valueOf(module.locked), 0.5);
        ASSERT_EQ(module.valueOf(module.shortcut), 0.5);
        ASSERT_EQ(test::integerOf(module.getParameter(ParamMode)), ModeProcess);
        ASSERT_TRUE(test::truthOf(module.getParameter(ParamUseFades)));
        ASSERT_FALSE(test::truthOf(module.getParameter(ParamRandomize)));
    }
    EXPECT_TRUE(levelMoved);
}

// A strict button counts as pressed at its full value. At 0.5 both buttons leave level and wide as
// they were, although the update is fired just as for a real press.
TEST_F(VorbelRandomTest, AHalfPressOfAStrictButtonDoesNothing) {
    RandomModule module;
    const double before = module.levelValue();
    module.changes.clear();
    module.press(ParamRandomize, 0.5);
    module.press(ParamMutate, 0.5);
    EXPECT_EQ(module.levelValue(), before);
    EXPECT_EQ(module.valueOf(module.wide), 15.0);
}

TEST_F(VorbelRandomTest, MutateOverTheRangeStepsAtMostFactorTimesSpan) {
    RandomModule module;
    double previous = module.valueOf(module.wide);
    bool moved = false;
    for (int i = 0; i < 300; ++i) {
        module.press(ParamMutate);
        const double now = module.valueOf(module.wide);
        // The step is measured from the previous value, not from the start. With a factor of 0.1
        // and a user range of 10 to 20 the largest step is 0.1 * 10 = 1.0; the 1e-9 allows for
        // rounding.
        ASSERT_LE(std::fabs(now - previous), 1.0 + 1e-9);
        ASSERT_GE(now, 10.0);
        ASSERT_LE(now, 20.0);
        moved = moved || now != previous;
        previous = now;
        ASSERT_EQ(module.valueOf(module.locked), 0.5);
        ASSERT_EQ(module.valueOf(module.shortcut), 0.5);
        ASSERT_EQ(module.label->getStringValue(), "hello");
        ASSERT_FALSE(test::truthOf(module.getParameter(ParamMutate)));
    }
    EXPECT_TRUE(moved);
}

TEST_F(VorbelRandomTest, MutateByValueNeverMovesAZero) {
    // With the over-range setting off, a step is a share of the current value instead of the
    // range. It is switched before the module is built.
    useRange(false);
    RandomModule module;
    // Both lower limits go down to zero first, since level's 0.0 and wide's 8.0 lie below the user
    // ranges set in the constructor.
    module.level->setUserMin(0.0);
    module.setParameter(module.level, 0.0);
    module.wide->setUserMin(0.0);
    module.setParameter(module.wide, 8.0);
    double previous = 8.0;
    for (int i = 0; i < 100; ++i) {
        module.press(ParamMutate);
        ASSERT_EQ(module.levelValue(), 0.0);
        const double now = module.valueOf(module.wide);
        // From 8.0 the first press may move wide by at most 0.8, so to somewhere from 7.2 to 8.8,
        // and the next bound follows from the value reached. From 0.0 the largest step is 0, which
        // is why level stays there through all presses.
        ASSERT_LE(std::fabs(now - previous), 0.1 * previous + 1e-9);
        previous = now;
    }
}

// "Randomize" or "Mutate" pressed over a link on the render thread listed
// every parameter into a new vector and fired each change there (and
// rand() takes a lock). The press is now taken by a module command on the
// GUI thread; two presses before it runs make one.
TEST_F(VorbelRandomTest, PressesOnTheRenderThreadRunOnTheGuiThread) {
    // Does what a link does on the render thread and returns how many allocations firing the
    // update made. The value is set before the thread is marked and before counting starts, so the
    // result covers fireParameterUpdate alone. The earlier mark is put back, so the rest of the
    // test runs as an ordinary thread again.
    const auto pressOnRenderThread = [](RandomModule& module, std::int32_t id) {
        Parameter* p = module.getParameter(id);
        module.setParameter(p, true);  // the link's copy into the button
        const bool was = TraceLog::markRenderThread(true);
        std::size_t allocations = 0;
        {
            // Counts while it is alive; the number is read inside the block, before the mark is
            // taken off.
            const test::AllocationCounter counter;
            module.fireParameterUpdate(p, true);
            allocations = counter.count();
        }
        TraceLog::markRenderThread(was);
        return allocations;
    };
    struct Case {
        const char* what;
        std::vector<std::int32_t> presses;
    };
    const Case cases[] = {
        {"randomize", {ParamRandomize}},
        {"mutate", {ParamMutate}},
        {"randomize twice", {ParamRandomize, ParamRandomize}},
        {"both", {ParamMutate, ParamRandomize}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeVorbelContext context;
        RandomModule module;
        module.setContext(&context);
        // This press runs at once on the unmarked thread. The known values are set after it,
        // because it may have moved both parameters, and the events are cleared so that the count
        // below starts from zero.
        module.press(ParamRandomize);  // the first change on a thread grows its lists
        module.setParameter(module.level, 0.3);
        module.setParameter(module.wide, 15.0);
        context.events.clear();
        for (std::int32_t id : c.presses) {
            const std::size_t allocations = pressOnRenderThread(module, id);
            if (test::AllocationCounter::available()) {
                EXPECT_EQ(allocations, 0u);
            }
            // The button goes back to false during the press itself, before the command has run,
            // so it never looks held while the work is pending.
            EXPECT_FALSE(test::truthOf(module.getParameter(id)));
        }
        // Exact comparisons are right here: nothing may have touched the values yet, because the
        // change waits for the command.
        EXPECT_EQ(module.levelValue(), 0.3);
        EXPECT_EQ(module.valueOf(module.wide), 15.0);
        // Two presses share one command even when they are of different buttons, as in the row
        // with mutate and randomize.
        ASSERT_EQ(test::eventsOf(context, ModuleCommand).size(), 1u);

        // Stands in for the GUI thread. It also takes the commands off the list, which is why the
        // count after the next press is 1 and not 2.
        test::runPostedCommands(context, module);
        EXPECT_NE(module.valueOf(module.wide), 15.0);
        EXPECT_GE(module.valueOf(module.wide), 10.0);
        EXPECT_LE(module.valueOf(module.wide), 20.0);
        EXPECT_EQ(module.valueOf(module.locked), 0.5);
        // Taken: the next press posts again.
        pressOnRenderThread(module, c.presses[0]);
        EXPECT_EQ(test::eventsOf(context, ModuleCommand).size(), 1u);
    }
}

// A full queue drops events from the render thread, the press's command
// among them perhaps: the press stayed marked, so no later press posted
// again and the buttons did nothing for the rest of the run. The next press
// after a drop posts the command again.
TEST_F(VorbelRandomTest, APressWhoseCommandWasDroppedIsPostedAgain) {
    FakeVorbelContext context;
    RandomModule module;
    module.setContext(&context);
    module.setParameter(module.wide, 15.0);
    const auto pressOnRenderThread = [&] {
        // The button is set again for each press, because the press before it has put it back to
        // false.
        module.setParameter(module.getParameter(ParamRandomize), true);
        const bool was = TraceLog::markRenderThread(true);
        module.fireParameterUpdate(module.getParameter(ParamRandomize), true);
        TraceLog::markRenderThread(was);
    };
    pressOnRenderThread();
    ASSERT_EQ(test::eventsOf(context, ModuleCommand).size(), 1u);
    context.events.clear();  // the queue had no room for it
    // Takes no module, so the drop is announced to the whole process, and the module finds out at
    // its next press. Clearing the events alone would leave the press marked as pending, and the
    // second press would post nothing.
    RenderHandOff::renderEventDropped();

    pressOnRenderThread();
    ASSERT_EQ(test::eventsOf(context, ModuleCommand).size(), 1u);
    test::runPostedCommands(context, module);
    EXPECT_NE(module.valueOf(module.wide), 15.0);
    // Taken, and no drop since: one command a press again.
    context.events.clear();
    pressOnRenderThread();
    pressOnRenderThread();
    EXPECT_EQ(test::eventsOf(context, ModuleCommand).size(), 1u);
}

// --- the base reaction to the standard parameters --------------------------------------------------------

TEST(VorbelReactionTest, StandardParametersAndTheLayoutModifiedMark) {
    // The kinds are compared as a whole list, so an extra event or another order fails too: the
    // mode asks for a redraw before it marks the layout modified, and the sync source posts
    // nothing. Id 0 is level and stands for the module's own parameters.
    struct Case {
        std::int32_t id;
        double value;
        std::vector<int> kinds;  // events posted, in order
    } cases[] = {
        {ParamOpenUI, 1.0, {OpenUI}},
        {ParamOpenUI, 0.0, {CloseUI}},
        {ParamUseFades, 0.0, {LayoutModified}},
        {ParamMode, 2.0, {RedrawRequest, LayoutModified}},
        {ParamSyncSource, 1.0, {}},
        {ParamNumColumns, 3.0, {LayoutModified}},
        {0, 0.3, {LayoutModified}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        FakeVorbelContext context;
        ParameterModule module;
        module.setContext(&context);
        Parameter* p = module.getParameter(c.id);
        // The value is put straight into the parameter and the reaction called by hand, so the
        // events come from parameterChanged and not from a setter.
        p->setValue(c.value);
        module.parameterChanged(c.id, p);
        EXPECT_EQ(context.kinds, c.kinds);
        if (c.id == ParamOpenUI) {
            EXPECT_STREQ(context.events[0].uid, module.getUID().c_str());
        }

        // A null parameter is ignored for each id in the table, even for those that post events
        // otherwise.
        context.kinds.clear();
        module.parameterChanged(c.id, nullptr);
        EXPECT_TRUE(context.kinds.empty());
    }
}

TEST(VorbelReactionTest, AllChangedReadsUseFadesOnly) {
    FakeVorbelContext context;
    ParameterModule module;
    module.setContext(&context);
    // With ParamAllChanged the parameter passed along does not matter: the fades setting is read
    // again although level is handed in. Nothing is posted, whereas a change of level under its
    // own id marks the layout modified.
    module.getParameter(ParamUseFades)->setValue(false);
    module.parameterChanged(ParamAllChanged, module.level);
    EXPECT_FALSE(module.usesFades());
    EXPECT_TRUE(context.kinds.empty());
}

// Firing the mode parameter already tells the links. If the reaction to it set the mode with
// notification as well, the follower would be changed twice for one update, so the count must be
// 1. setProcessingMode called directly with true has no such update before it and tells the links
// itself, which brings the count to 2.
TEST(VorbelReactionTest, ModeThroughTheParameterDoesNotEchoToLinks) {
    FakeVorbelContext context;
    ParameterModule module;
    module.setContext(&context);
    test::RecordingSource other("UID_other");
    Parameter* follower = other.addDouble(0, "Follower", 0.0, 0.0, 2.0, 1.0);
    module.addLink(ParamMode, follower);

    Parameter* mode = module.getParameter(ParamMode);
    module.setParameter(mode, 2.0);
    module.fireParameterUpdate(mode, true);
    EXPECT_EQ(module.getRequestedMode(), ModeBypass);
    EXPECT_EQ(other.changed.size(), 1u);
    EXPECT_EQ(test::integerOf(follower), ModeBypass);

    module.setProcessingMode(ModeMute, true);
    EXPECT_EQ(other.changed.size(), 2u);
    EXPECT_EQ(test::integerOf(follower), ModeMute);
    // The follower belongs to other, which is destroyed before the module, so the link is removed
    // while both still exist.
    module.removeLink(ParamMode, follower);
}

// --- lazy removal of standard parameters -----------------------------------------------------------------

TEST(VorbelStandardListTest, CapabilitiesDropStandardParametersAtTheFirstListing) {
    // The standard parameters that are looked up again after the listing; each must be gone or
    // present exactly as its row says.
    const std::int32_t all[] = {ParamMode, ParamRandomize, ParamMutate, ParamPresetNumber,
                                ParamSyncSource, ParamUseFades, ParamOpenUI, ParamNumColumns};
    // Without processing modes the fades parameter goes together with the mode, and without
    // randomising both buttons go. A GUI state of 2 drops the open-UI parameter unless keepOpenUI
    // was called.
    struct Case {
        const char* name;
        std::int32_t capabilities;
        std::int32_t guiState;
        bool keepOpenUI;
        bool listFlagB;
        std::vector<std::int32_t> dropped;
    } cases[] = {
        {"default", 124, 0, false, false, {}},
        {"no modes", 124 & ~CapProcessingMode, 0, false, false, {ParamMode, ParamUseFades}},
        {"no randomising", 124 & ~CapRandomize, 0, false, true, {ParamRandomize, ParamMutate}},
        {"no presets", 124 & ~CapPresets, 0, false, false, {ParamPresetNumber}},
        {"none of them", CapMIDIControl, 1, false, true,
         {ParamMode, ParamUseFades, ParamRandomize, ParamMutate, ParamPresetNumber}},
        {"no window", 124, 2, false, false, {ParamOpenUI}},
        {"no window, kept", 124, 2, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterModule module;
        module.setCapabilities(c.capabilities);
        module.setGuiState(c.guiState);
        if (c.keepOpenUI)
            module.keepOpenUI();
        // getParameters does not trigger the removal: all 12 parameters are still there, whatever
        // the capabilities say.
        ParameterList before;
        module.getParameters(before);
        EXPECT_EQ(before.size(), 12u);

        // Either of the two listings triggers the removal. listFlagB picks which one comes first,
        // so both are covered as the first call.
        ParameterList listed;
        if (c.listFlagB)
            module.getParametersFlagB(listed);
        else
            module.getExportedParameters(listed);
        // A dropped parameter is missing from the list and getParameter returns null for it from
        // then on, so a pointer to one must not be kept across the first listing.
        for (std::int32_t id : all) {
            const bool dropped = std::find(c.dropped.begin(), c.dropped.end(), id) != c.dropped.end();
            EXPECT_EQ(module.getParameter(id) == nullptr, dropped) << id;
            for (const Parameter* p : listed)
                EXPECT_NE(p->getId() == id && dropped, true) << id;
        }
        // A second listing drops nothing more. In the rows with listFlagB this also compares the
        // two kinds of listing, which must have the same size.
        ParameterList again;
        module.getExportedParameters(again);
        EXPECT_EQ(again.size(), listed.size());
    }
}

} // namespace vorbel_parameters_test
} // namespace kestro
