/*
 * Checks what a module is apart from its sound: its UID, name, boxes, saved colour, mode and
 * window. The UID tests share one counter and one registry with every other module in the process,
 * so they work from numbers they have just drawn and not from fixed ones. Saving runs through
 * prepareSave and loading through finishLoad, with named attributes carrying the values between
 * them. Bad input is dropped with a log line, which LogCapture reads back. Fake contexts and
 * windows are declared before the module that uses them, so that they outlive it.
 */
#include "engine/module/Vorbel.h"

#include "tests/engine/module/VorbelTestSupport.h"
#include "tests/fixtures/FakeModuleWindows.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/RecordingParameterSource.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

namespace kestro {
namespace vorbel_identity_test {

using test::FakeModuleWindows;
using test::FakeVorbelContext;
using test::ParameterModule;

std::int64_t uidNumber(const std::string& uid) {
    // rfind with position 0 looks for the prefix at the very start only. The four characters of
    // "UID_" are then cut off, and stoll throws if no number follows.
    EXPECT_EQ(uid.rfind("UID_", 0), 0u) << uid;
    return std::stoll(uid.substr(4));
}

// --- UID and registry ------------------------------------------------------------------------

TEST(VorbelUIDTest, CounterStartsAtTheSecondsSinceLocalNewYear1970AndCountsUp) {
    // The zeroed struct already means January and midnight. tm_year counts from 1900, so 70 is
    // 1970, while tm_mday counts from one and has to be set.
    std::tm newYear{};
    newYear.tm_year = 70;
    newYear.tm_mday = 1;
    // A negative value lets mktime work out whether daylight saving time applied on that day.
    newYear.tm_isdst = -1;
    const std::time_t start = std::mktime(&newYear);
    const auto before = static_cast<std::int64_t>(std::time(nullptr) - start);
    // The reset and the first UID must stay between the two clock readings. The second may change
    // on the way, so the first number is checked against a range and not a single value.
    resetUIDCounter();
    const std::int64_t first = uidNumber(makeUID());
    const auto after = static_cast<std::int64_t>(std::time(nullptr) - start);
    EXPECT_GE(first, before);
    EXPECT_LE(first, after);
    // The next number is one higher even within the same second, so the clock sets the start and
    // plain counting does the rest.
    EXPECT_EQ(uidNumber(makeUID()), first + 1);
}

TEST(VorbelUIDTest, MakeUIDSkipsRegisteredUIDs) {
    const std::int64_t n = uidNumber(makeUID());
    ParameterModule holder;
    // Occupies the number that would come next. If n is 100, holder has 101 and the next UID must
    // be 102.
    holder.setUID("UID_" + std::to_string(n + 1));
    EXPECT_EQ(uidNumber(makeUID()), n + 2);
}

TEST(VorbelUIDTest, SetUIDMovesTheRegistryEntry) {
    ParameterModule module;
    const std::string old = module.getUID();
    module.setUID("UID_moved_here");
    EXPECT_EQ(module.getUID(), "UID_moved_here");
    EXPECT_EQ(findVorbelByUID("UID_moved_here"), &module);
    // The old UID has to be given up as well; otherwise a lookup by it would still lead to this
    // module, even after the module is gone.
    EXPECT_EQ(findVorbelByUID(old), nullptr);
}

// Two modules loaded with the same saved UID: the first keeps the entry,
// and only its own destruction or move takes the entry away.
TEST(VorbelUIDTest, SharedUIDStaysWithTheFirstModule) {
    // Held by pointer so that the modules can be destroyed in a chosen order within the test.
    auto first = std::make_unique<ParameterModule>();
    auto second = std::make_unique<ParameterModule>();
    const std::string shared = first->getUID();
    second->setUID(shared);
    EXPECT_EQ(findVorbelByUID(shared), first.get());

    // The second module carries the shared UID but does not own the entry. Its destruction must
    // check who owns it, or the first module could no longer be found.
    second.reset();
    EXPECT_EQ(findVorbelByUID(shared), first.get());

    auto third = std::make_unique<ParameterModule>();
    third->setUID(shared);
    // The same rule when moving on: leaving a shared UID must not take the entry from its owner,
    // while the new UID is registered as usual.
    third->setUID("UID_third_elsewhere");
    EXPECT_EQ(findVorbelByUID(shared), first.get());
    EXPECT_EQ(findVorbelByUID("UID_third_elsewhere"), third.get());

    auto fourth = std::make_unique<ParameterModule>();
    fourth->setUID(shared);
    // The owner goes, and its entry goes with it. It is not handed on to the fourth module,
    // although that one is still alive, so the lookup finds nothing.
    first.reset();
    EXPECT_EQ(findVorbelByUID(shared), nullptr);
}

// --- names -------------------------------------------------------------------------------------

TEST(VorbelNameTest, SetNamePostsARenameAndApplyNameRenames) {
    FakeVorbelContext context;
    context.applyRenames = false; // a rename posted from another thread waits for the idle tick
    FakeModuleWindows windows;
    ParameterModule module;
    module.applyName("Old");
    module.setContext(&context);
    module.openUI(nullptr);

    // Called through the base class, so the module's own setName has to step in there too.
    // Changing the name directly would break the next check, which still expects "Old".
    NamedObject& named = module;
    named.setName("New");
    EXPECT_EQ(module.getName(), "Old");
    const auto renames = test::eventsOf(context, Rename);
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_STREQ(renames[0].uid, module.getUID().c_str());
    EXPECT_STREQ(renames[0].payload.text, "New");

    // Does by hand what the idle tick would do with the posted event: the name changes here and
    // the open window's title follows.
    module.applyName(renames[0].payload.text);
    EXPECT_EQ(module.getName(), "New");
    EXPECT_EQ(windows.last()->title, "New");
}

TEST(VorbelNameTest, RenameEventCutsUIDAndName) {
    FakeVorbelContext context;
    ParameterModule module;
    module.setContext(&context);
    // The UID is 74 characters long and the name 600, both more than the event carries: 63 and 511
    // arrive. Only the copy in the event is shortened, since the module still returns the longer
    // UID it is compared with.
    module.setUID("UID_" + std::string(70, '7'));
    module.setName(std::string(600, 'n'));
    const auto renames = test::eventsOf(context, Rename);
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(std::string(renames[0].uid), module.getUID().substr(0, 63));
    EXPECT_EQ(std::string(renames[0].payload.text), std::string(511, 'n'));
}

TEST(VorbelNameTest, RenameWithoutInstanceIsLoggedAndKeepsTheName) {
    test::LogCapture log;
    ParameterModule module;
    module.applyName("Kept");
    // No context was set, so there is nowhere to post the rename. It is dropped, not applied on
    // the spot, and the log keeps the name that was lost. applyName above needs no context.
    module.setName("Lost");
    EXPECT_EQ(module.getName(), "Kept");
    EXPECT_TRUE(log.containsError("Vorbel::setName " + module.getUID() + ": no instance, rename to \"Lost\" dropped"));
}

// --- geometry ------------------------------------------------------------------------------------

TEST(VorbelGeometryTest, SetGeometryGrowsTheListWithUnplacedBoxes) {
    ParameterModule module;
    const Geometry g{10, 20, 30, 40};
    // Index 3 in an empty list makes four boxes: 0 to 2 are default ones and the last is g.
    module.setGeometry(g, 3);
    ASSERT_EQ(module.getGeometries().size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(module.getGeometries()[i], Geometry{});
    EXPECT_EQ(*module.getGeometry(3), g);

    const Geometry h{1, 2, 3, 4};
    // An index already in the list replaces that box and adds none, while addGeometry always goes
    // to the end. That gives five boxes, with h second.
    module.setGeometry(h, 1);
    module.addGeometry(g);
    EXPECT_EQ(module.getGeometries(), (std::vector<Geometry>{{}, h, {}, g, g}));
}

TEST(VorbelGeometryTest, BadIndicesAreLoggedAndChangeNothing) {
    test::LogCapture log;
    ParameterModule module;
    module.addGeometry(Geometry{1, 1, 1, 1});
    // The list has one box, so index 1 is just past the end: reading there gives null and does not
    // grow the list as setting would.
    EXPECT_EQ(module.getGeometry(1), nullptr);
    // Only indices past the end grow the list; a negative one is refused and the existing box
    // stays untouched.
    module.setGeometry(Geometry{2, 2, 2, 2}, -1);
    EXPECT_EQ(module.getGeometries(), (std::vector<Geometry>{Geometry{1, 1, 1, 1}}));
    EXPECT_TRUE(log.containsError("Vorbel::getGeometry " + module.getUID() + ": no box 1"));
    EXPECT_TRUE(log.containsError("Vorbel::setGeometry " + module.getUID() + ": no box -1"));
}

TEST(VorbelGeometryTest, SetGeometriesReplacesAndSurvivesItself) {
    ParameterModule module;
    module.setGeometries({Geometry{1, 2, 3, 4}, Geometry{5, 6, 7, 8}});
    // Hands the module its own list. An implementation that emptied its boxes before reading the
    // argument could lose them all here.
    module.setGeometries(module.getGeometries());
    EXPECT_EQ(module.getGeometries(), (std::vector<Geometry>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    module.setWindowGeometry(Geometry{9, 8, 7, 6});
    EXPECT_EQ(module.getWindowGeometry(), (Geometry{9, 8, 7, 6}));
}

// --- custom colour and the save and load sequences -------------------------------------------------

TEST(VorbelColourTest, SavedAsSixDigitTextAndReadBackExactly) {
    // Four numbers with semicolons between them, at most six significant digits and no trailing
    // zeros: a third becomes 0.333333 and 1.0 becomes 1.
    struct Case {
        float colour[4];
        const char* text;
    } cases[] = {
        {{1.0f, 0.0f, 0.0f, 1.0f}, "1;0;0;1"},
        {{0.25f, 0.5f, 0.75f, 1.0f}, "0.25;0.5;0.75;1"},
        {{1.0f / 3.0f, 0.1f, 0.0f, 0.5f}, "0.333333;0.1;0;0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParameterModule saved;
        saved.setColour(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
        saved.prepareSave();
        EXPECT_EQ(saved.getAttribute("CustomBodyColour"), c.text);

        // A fresh module, so the colour can only have come from the text.
        ParameterModule loaded;
        loaded.setAttribute("CustomBodyColour", c.text);
        loaded.finishLoad();
        EXPECT_TRUE(loaded.hasCustomBodyColour());
        // Loading uses the attribute up; from then on the colour lives in the module, and the next
        // prepareSave writes the text anew.
        EXPECT_FALSE(loaded.hasAttribute("CustomBodyColour"));
        // The tolerance covers the lost digits: 0.333333 is about 3.3e-7 away from a third, just
        // within 5e-7.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(loaded.getCustomColour()[i], c.colour[i], 5e-7f);
    }
    // Whole numbers lose nothing in the text, so here the comparison is exact.
    ParameterModule red;
    red.setAttribute("CustomBodyColour", "1;0;0;1");
    red.finishLoad();
    EXPECT_EQ(red.getCustomColour()[0], 1.0f);
    EXPECT_EQ(red.getCustomColour()[3], 1.0f);
}

TEST(VorbelColourTest, MalformedTextIsDroppedAndTheColourKept) {
    for (const char* text : {"1;0;0", "1;0;0;1;1", ""}) {
        SCOPED_TRACE(text);
        test::LogCapture log;
        ParameterModule module;
        // A colour is set beforehand to show that bad text neither overwrites nor clears it.
        // Exactly four parts are needed; three and five are both refused.
        module.setColour(0.5f, 0.5f, 0.5f, 1.0f);
        module.setAttribute("CustomBodyColour", text);
        module.finishLoad();
        // The bad attribute is removed too, so it cannot be saved again with the module.
        EXPECT_FALSE(module.hasAttribute("CustomBodyColour"));
        EXPECT_TRUE(module.hasCustomBodyColour());
        EXPECT_EQ(module.getCustomColour()[0], 0.5f);
        EXPECT_TRUE(log.containsError("Vorbel " + module.getUID() + ": body colour \"" + text + "\" dropped"));
    }
    // Without an earlier colour, bad text must not switch the custom colour on.
    ParameterModule plain;
    plain.setAttribute("CustomBodyColour", "1;0;0");
    plain.finishLoad();
    EXPECT_FALSE(plain.hasCustomBodyColour());
}

TEST(VorbelColourTest, ClearingForgetsTheColourAndItsAttribute) {
    ParameterModule module;
    module.setColour(1.0f, 0.0f, 0.0f, 1.0f);
    // Writes the attribute first, so that clearing has something to remove.
    module.prepareSave();
    module.clearCustomColour();
    EXPECT_FALSE(module.hasCustomBodyColour());
    EXPECT_FALSE(module.hasAttribute("CustomBodyColour"));
    // Clearing drops the mark and the attribute but leaves the numbers, so hasCustomBodyColour has
    // to be asked before the colour is used.
    EXPECT_EQ(module.getCustomColour()[0], 1.0f);
    // Another save must go by the mark and not by the numbers, or the cleared colour would come
    // back.
    module.prepareSave();
    EXPECT_FALSE(module.hasAttribute("CustomBodyColour"));
}

TEST(VorbelSaveLoadTest, HooksRunInOrderAndLoadingSettlesTheMode) {
    ParameterModule module;
    module.prepareSave();
    EXPECT_EQ(module.hooks, (std::vector<std::string>{"preSave", "internalSave"}));

    module.hooks.clear();
    // This is only a request: the settled mode stays at ModeProcess until finishLoad takes the
    // requested one over.
    module.setProcessingMode(ModeBypass, false);
    EXPECT_EQ(module.settled(), ModeProcess);
    module.finishLoad();
    EXPECT_EQ(module.hooks, (std::vector<std::string>{"postLoad", "internalLoad"}));
    EXPECT_EQ(module.settled(), ModeBypass);
}

// --- attachment, lifecycle, processing mode ------------------------------------------------------

TEST(VorbelLifecycleTest, InitAttachesBuildsAndReadsUseFades) {
    FakeVorbelContext context;
    ParameterModule module(test::PortCounts{.sampleIn = 1, .sampleOut = 1});
    // Set before init, because init reads the parameter into the module's own flag; the check of
    // usesFades below depends on that.
    module.getParameter(ParamUseFades)->setValue(false);
    ASSERT_TRUE(module.init(&context, context.getDSPInfo()));
    EXPECT_EQ(module.getContext(), &context);
    EXPECT_EQ(module.getDSPInfo(), context.getDSPInfo());
    EXPECT_EQ(module.getChannels(DirectionOutput).size(), 1u);
    // Init reports one change that stands for all parameters, not one per parameter.
    EXPECT_EQ(module.changes, std::vector<std::int32_t>{ParamAllChanged});
    EXPECT_FALSE(module.usesFades());

    Sample* out = module.out(0);
    // Any value but zero would do; it shows that stop clears the output buffer.
    out[0] = 1;
    module.stop();
    EXPECT_EQ(out[0], 0);
    module.setActive(false);
    EXPECT_FALSE(module.isActive());
}

TEST(VorbelModeTest, ChangingTheModeMirrorsItAndAsksForARedraw) {
    FakeVorbelContext context;
    ParameterModule module;
    module.setContext(&context);
    // A marker other than zero, so that the restart of the fade by a real mode change can be seen.
    // The test below uses the same 77 to show that an unchanged mode leaves the fade alone.
    module.setFadePosition(77);
    module.setProcessingMode(ModeMute, false);
    EXPECT_EQ(module.getRequestedMode(), ModeMute);
    EXPECT_EQ(module.fadePos(), 0u);
    EXPECT_EQ(test::integerOf(module.getParameter(ParamMode)), ModeMute);
    EXPECT_EQ(context.countOf(RedrawRequest), 1u);
}

TEST(VorbelModeTest, SameModeOnlySetsTheParameter) {
    FakeVorbelContext context;
    ParameterModule module;
    module.setContext(&context);
    test::RecordingSource other("UID_other");
    Parameter* follower = other.addDouble(0, "Follower", 0.0, 0.0, 2.0, 1.0);
    module.addLink(ParamMode, follower);
    module.setFadePosition(77);
    // Puts the parameter out of step with the mode, which is still ModeProcess. The call below
    // changes no mode, yet has to bring the parameter back.
    module.getParameter(ParamMode)->setValue(1.0);

    module.setProcessingMode(ModeProcess, false);
    EXPECT_EQ(test::integerOf(module.getParameter(ParamMode)), ModeProcess);
    EXPECT_EQ(module.fadePos(), 77u);
    EXPECT_EQ(context.countOf(RedrawRequest), 0u);
    EXPECT_TRUE(other.changed.empty());

    module.getParameter(ParamMode)->setValue(2.0);
    // The same call with true as second argument: the linked parameter is now told as well, once,
    // but there is still no redraw, since the mode itself did not change.
    module.setProcessingMode(ModeProcess, true);
    EXPECT_EQ(test::integerOf(module.getParameter(ParamMode)), ModeProcess);
    EXPECT_EQ(context.countOf(RedrawRequest), 0u);
    ASSERT_EQ(other.changed.size(), 1u);
    EXPECT_EQ(test::integerOf(follower), ModeProcess);
    // The follower belongs to a source that is destroyed before the module, so the link must go
    // first or the module would be left with a dangling pointer.
    module.removeLink(ParamMode, follower);
}

// --- the module window -------------------------------------------------------------------------------

TEST(VorbelWindowTest, OpenMakesOneWindowAndRegistersItsIdleSide) {
    FakeVorbelContext context;
    FakeModuleWindows windows;
    ParameterModule module;
    module.setContext(&context);
    // Set before opening, since the window is given the stored geometry when it is made.
    module.setWindowGeometry(Geometry{5, 6, 300, 200});

    module.openUI(nullptr);
    ASSERT_EQ(windows.windows.size(), 1u);
    FakeModuleWindows::Window* w = windows.last();
    EXPECT_EQ(w->module, &module);
    EXPECT_EQ(w->stored, (Geometry{5, 6, 300, 200}));
    EXPECT_TRUE(w->shown);
    EXPECT_EQ(context.guiIdle.size(), 1u);
    EXPECT_NE(module.getGUI(), nullptr);

    module.showUI(false);
    EXPECT_FALSE(w->shown);
    // The hidden window is shown again and no second one is made, so closeUI and showUI(false) are
    // different things.
    module.openUI(nullptr);
    EXPECT_EQ(windows.windows.size(), 1u);
    EXPECT_TRUE(w->shown);
}

TEST(VorbelWindowTest, ModulesWithoutWindowOrGUIOpenNothing) {
    FakeVorbelContext context;
    {
        // The inner block ends the life of these windows before the headless module below is
        // opened. In here windows could be made, but the module's GUI state prevents it.
        FakeModuleWindows windows;
        ParameterModule module;
        module.setContext(&context);
        module.setGuiState(2);
        module.openUI(nullptr);
        EXPECT_TRUE(windows.windows.empty());
        EXPECT_EQ(module.getGUI(), nullptr);
    }
    ParameterModule headless;
    headless.setContext(&context);
    // No window provider exists any more: opening does nothing, and no idle side is left
    // registered with the context.
    headless.openUI(nullptr);
    EXPECT_EQ(headless.getGUI(), nullptr);
    EXPECT_TRUE(context.guiIdle.empty());
}

TEST(VorbelWindowTest, CloseSetsOpenUIFalseForLinksOnlyAndDestroysTheWindow) {
    FakeVorbelContext context;
    FakeModuleWindows windows;
    auto module = std::make_unique<ParameterModule>();
    module->setContext(&context);
    test::RecordingSource other("UID_other");
    Parameter* follower = other.addBool(0, "Follower", true);
    // Starts as true, so the false it holds after closing must have come through the link.
    module->addLink(ParamOpenUI, follower);
    module->getParameter(ParamOpenUI)->setValue(true);
    module->openUI(nullptr);
    FakeModuleWindows::Window* w = windows.last();

    // Closing writes false to the parameter and passes it on to linked ones, but the module's own
    // change list stays empty and no CloseUI event is posted. The fake keeps its record of a
    // destroyed window, so w can still be read.
    module->closeUI();
    EXPECT_TRUE(w->destroyed);
    EXPECT_TRUE(context.guiIdle.empty());
    EXPECT_EQ(module->getGUI(), nullptr);
    EXPECT_FALSE(test::truthOf(module->getParameter(ParamOpenUI)));
    EXPECT_FALSE(test::truthOf(follower));
    EXPECT_TRUE(module->changes.empty());
    EXPECT_EQ(context.countOf(CloseUI), 0u);
    module->removeLink(ParamOpenUI, follower);

    module->openUI(nullptr);
    FakeModuleWindows::Window* second = windows.last();
    EXPECT_NE(second, w);
    // Destroying the module while its window is open has to take the window down as well, without
    // a call to closeUI.
    module.reset();
    EXPECT_TRUE(second->destroyed);
}

} // namespace vorbel_identity_test
} // namespace kestro
