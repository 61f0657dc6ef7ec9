/*
 * Checks how a module's preset bank stores and restores parameter values and attributes, and how
 * it keeps the "Preset Number" parameter in step. Each test gets a fresh context and module from
 * one fixture, then either selects presets through that parameter or calls the bank methods
 * directly. A typical path edits the live level, changes the selection, and compares the stored
 * record with the live value, because edits reach a dynamic preset when it is left or saved.
 * Indices count from zero, -1 means that no preset is current, and parameter id 0 is the level.
 */
#include "engine/module/Vorbel.h"

#include "engine/parameters/ParameterPool.h"
#include "tests/engine/module/VorbelTestSupport.h"
#include "tests/fixtures/FakeModuleWindows.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/RecordingParameterSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestro {
namespace vorbel_presets_test {

using test::FakeVorbelContext;
using test::ParameterModule;

class VorbelPresetTest : public ::testing::Test {
protected:
    void SetUp() override { module.setContext(&context); }

    Parameter* number() { return module.getParameter(ParamPresetNumber); }

    // As the window's preset choice does it.
    void select(std::int32_t index) {
        // The new index has to be in the parameter before the update fires, because the update
        // call carries no index of its own.
        module.setParameter(number(), index);
        module.fireParameterUpdate(number(), true);
    }

    void addNamed(std::initializer_list<const char*> names, bool readOnly = false) {
        for (const char* name : names) {
            // The returned number is the new size of the bank, not an index: the first add gives
            // 1, so the preset to rename is at n - 1 = 0.
            const std::int32_t n = module.addPreset(readOnly, false);
            module.renamePreset(static_cast<std::uint32_t>(n - 1), name);
        }
    }

    // Reads the level's record straight from the bank, so it shows what is stored even while the
    // live level differs.
    double storedLevel(std::size_t index) { return module.getPresets()[index]->getRecord(0).doubleValue; }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        module.getPresetNames(out);
        return out;
    }

    // The choices of "Preset Number" follow the bank.
    void expectBank(const std::vector<std::string>& expected) {
        // The bank's names and the parameter's choices are read separately, so a change that
        // updates one and forgets the other fails here.
        EXPECT_EQ(names(), expected);
        EXPECT_EQ(number()->getChoices(), expected);
    }

    // Declared before the module, so it is destroyed after it; the module is handed its address in
    // SetUp.
    FakeVorbelContext context;
    ParameterModule module;
};

TEST_F(VorbelPresetTest, AddingNamesByPositionAndStoresTheLiveValues) {
    for (int i = 0; i < 4; ++i)
        module.addPreset(false, false);
    module.renamePreset(0, "Intro");
    // With four presets, position 9 does not exist and the rename must change nothing.
    module.renamePreset(9, "Nowhere");
    module.setParameter(module.level, 0.8);
    // The new preset takes the live level of 0.8. The result 5 is the new size, while the preset
    // itself sits at index 4. Its default name also counts by position, whatever the earlier
    // presets were renamed to.
    EXPECT_EQ(module.addPreset(true, false), 5);
    expectBank({"Intro", "Preset 2", "Preset 3", "Preset 4", "Preset 5"});

    Preset& fifth = *module.getPresets()[4];
    EXPECT_TRUE(fifth.readOnly);
    EXPECT_EQ(fifth.getRecord(0).doubleValue, 0.8);
    std::vector<std::int32_t> ids;
    for (const auto& entry : fifth.records)
        ids.push_back(entry.first);
    // The order matters too: the two built-in parameters come before the module's own 0 to 3.
    // "Preset Number" has no record of its own.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{ParamUseFades, ParamMode, 0, 1, 2, 3}));
    // Adding presets does not select one.
    EXPECT_EQ(module.current(), -1);
}

TEST_F(VorbelPresetTest, FirstPresetExportsPresetNumberAndJoinsThePool) {
    // The pool is shared by the whole process, so it is released before and after to keep
    // registrations from crossing between tests.
    ParameterPool::release();
    // Both flags are cleared first, so that finding them set later proves that adding the first
    // preset did it.
    number()->setExported(false);
    number()->setFlagB(false);
    ParameterPool::instance().addSource(&module);
    ASSERT_TRUE(ParameterPool::instance().isSourceRegistered(&module));
    EXPECT_FALSE(ParameterPool::instance().isRegistered(number()));

    module.addPreset(false, false);
    EXPECT_TRUE(number()->isExported());
    EXPECT_TRUE(number()->getFlagB());
    EXPECT_TRUE(ParameterPool::instance().isRegistered(number()));

    // Removing the last remaining preset undoes everything the first one switched on, including
    // the entry in the pool.
    module.removePreset(0);
    EXPECT_FALSE(number()->isExported());
    EXPECT_FALSE(number()->getFlagB());
    EXPECT_TRUE(number()->getChoices().empty());
    EXPECT_FALSE(ParameterPool::instance().isRegistered(number()));
    // The pool was given the module's address, so the module has to be taken out before the
    // fixture destroys it.
    ParameterPool::instance().removeSource(&module);
    ParameterPool::release();
}

TEST_F(VorbelPresetTest, CapturingTheFirstPresetPreparesTheSaveAndCopiesAttributes) {
    module.setAttribute("state", "blob");
    module.setColour(1.0f, 0.0f, 0.0f, 1.0f);
    module.addPreset(false, true);
    // The order is fixed: the module gets its chance to prepare before its state is written and
    // the attributes are copied.
    EXPECT_EQ(module.hooks, (std::vector<std::string>{"preSave", "internalSave"}));
    const auto& attributes = module.getPresets()[0]->attributes;
    EXPECT_EQ(attributes.at("state"), "blob");
    EXPECT_EQ(attributes.at("CustomBodyColour"), "1;0;0;1");

    module.hooks.clear();
    // The bank is no longer empty, so the same call runs no hooks and copies no attributes,
    // although "state" is still set on the module.
    module.addPreset(false, true);
    EXPECT_TRUE(module.hooks.empty());
    EXPECT_TRUE(module.getPresets()[1]->attributes.empty());
}

TEST_F(VorbelPresetTest, DynamicPresetsKeepTheEditsMadeWhileCurrent) {
    module.addPreset(false, false);
    module.addPreset(false, false);
    select(1);
    module.setParameter(module.level, 0.9);
    module.setAttribute("note", "second");
    // Leaving preset 1 stores the live 0.9 and the "note" attribute in it before preset 0 is
    // recalled. Preset 0 was added at the default level, which brings the live value back to 0.5.
    select(0);
    EXPECT_EQ(storedLevel(1), 0.9);
    EXPECT_EQ(module.getPresets()[1]->attributes.at("note"), "second");
    EXPECT_EQ(module.levelValue(), 0.5);
    EXPECT_FALSE(module.hasAttribute("note"));
    select(1);
    EXPECT_EQ(module.levelValue(), 0.9);
    EXPECT_EQ(module.current(), 1);

    module.setParameter(module.level, 0.7);
    // Saving writes the live values into the current preset without any change of selection.
    module.saveState();
    EXPECT_EQ(storedLevel(1), 0.7);
}

TEST_F(VorbelPresetTest, ReadOnlyPresetsLoseEditsButCopyWhatIsLiveWhenCurrent) {
    module.addPreset(true, false);
    module.addPreset(false, false);
    module.addPreset(false, false);
    select(0);
    module.setParameter(module.level, 0.8);
    // Preset 0 is current, so the copy takes the live 0.8 although its own record still holds 0.5.
    module.copyPreset(0, 1);
    EXPECT_EQ(storedLevel(1), 0.8);

    // Leaving a read-only preset stores nothing, so the 0.8 is lost and the record stays at 0.5.
    select(2);
    EXPECT_EQ(storedLevel(0), 0.5);
    module.setParameter(module.level, 0.3);
    // Not current: the preset gives what it stores, not what is live.
    module.copyPreset(0, 2);
    EXPECT_EQ(storedLevel(2), 0.5);
    select(0);
    EXPECT_EQ(module.levelValue(), 0.5);
}

TEST_F(VorbelPresetTest, CopyingKeepsTheDestinationsNameAndWhatTheSourceLacks) {
    addNamed({"A", "B"});
    // The source now lacks record 1, so the 9 planted in the destination has to survive the copy.
    module.getPresets()[0]->records.erase(1);
    module.getPresets()[1]->getRecord(1).intValue = 9;
    module.getPresets()[0]->attributes["x"] = "1";
    module.getPresets()[1]->attributes["y"] = "2";
    module.getPresets()[0]->getRecord(0).doubleValue = 0.1;
    module.copyPreset(0, 1);
    // There is no preset 7, so this call must have no effect.
    module.copyPreset(0, 7);
    Preset& b = *module.getPresets()[1];
    EXPECT_EQ(b.name, "B");
    EXPECT_EQ(b.getRecord(0).doubleValue, 0.1);
    EXPECT_EQ(b.getRecord(1).intValue, 9);
    // Attributes are merged: "x" arrives from the source and "y" stays.
    EXPECT_EQ(b.attributes, (std::map<std::string, std::string>{{"x", "1"}, {"y", "2"}}));
}

TEST_F(VorbelPresetTest, RecallTouchesOnlyStoredParametersAndFiresOnlyNonStrictOnes) {
    auto* strict = module.addParameter(std::make_unique<Parameter>(&module, 7, "Trigger", false, GuiButton, true));
    strict->setStrict(true);
    test::RecordingSource other("UID_other");
    Parameter* levelFollower = other.addDouble(0, "Level", 0.0, 0.0, 1.0);
    Parameter* triggerFollower = other.addBool(1, "Trigger", false);
    // The followers reveal what recall fires. The level passes its 0.25 on, while the strict
    // trigger takes its stored value without telling its follower.
    module.addLink(0, levelFollower);
    module.addLink(7, triggerFollower);

    module.addPreset(false, false);
    Preset& preset = *module.getPresets()[0];
    preset.getRecord(0).doubleValue = 0.25;
    preset.getRecord(7).boolValue = true;
    // A new preset holds no records for these parameters, so they are planted by hand. Recall must
    // leave the live values alone, hence the expected false, 0.0 and 1.0 below. The mode is
    // different: its stored 2.0 is applied and reads back as ModeBypass.
    preset.getRecord(ParamRandomize).boolValue = true;
    preset.getRecord(ParamMutate).boolValue = true;
    preset.getRecord(ParamOpenUI).boolValue = true;
    preset.getRecord(ParamSyncSource).doubleValue = 3.0;
    preset.getRecord(ParamNumColumns).doubleValue = 4.0;
    preset.getRecord(ParamMode).doubleValue = 2.0;

    module.recallPreset(0);
    EXPECT_EQ(module.levelValue(), 0.25);
    EXPECT_TRUE(test::truthOf(strict));
    EXPECT_EQ(module.valueOf(levelFollower), 0.25);
    EXPECT_FALSE(test::truthOf(triggerFollower));
    EXPECT_EQ(module.getRequestedMode(), ModeBypass);
    EXPECT_FALSE(test::truthOf(module.getParameter(ParamRandomize)));
    EXPECT_FALSE(test::truthOf(module.getParameter(ParamMutate)));
    EXPECT_FALSE(test::truthOf(module.getParameter(ParamOpenUI)));
    EXPECT_EQ(module.valueOf(module.getParameter(ParamSyncSource)), 0.0);
    EXPECT_EQ(module.valueOf(module.getParameter(ParamNumColumns)), 1.0);
    EXPECT_EQ(context.countOf(OpenUI), 0u);
    // The followers belong to a local source that dies before the fixture's module, so the links
    // have to go first.
    module.removeLink(0, levelFollower);
    module.removeLink(7, triggerFollower);
}

TEST_F(VorbelPresetTest, RecallReplacesTheAttributesWholesale) {
    module.addPreset(true, false);
    module.setPresetAttribute(0, "kept", "yes");
    // Only preset 0 exists, so index 4 is ignored.
    module.setPresetAttribute(4, "ignored", "yes");
    module.setAttribute("gone", "soon");
    module.recallPreset(0);
    EXPECT_EQ(module.getAttributeNames(), std::vector<std::string>{"kept"});
    // Recalling a position outside the bank leaves the current preset as it was.
    module.recallPreset(1);
    EXPECT_EQ(module.current(), 0);
}

TEST_F(VorbelPresetTest, RemovingTheCurrentPresetSelectsItsNeighbour) {
    addNamed({"A", "B", "C"});
    module.getPresets()[2]->getRecord(0).doubleValue = 0.3;
    module.getPresets()[1]->getRecord(0).doubleValue = 0.2;
    select(2);
    // The last preset has no successor, so the one before it takes over: index 2 becomes 1 and B's
    // 0.2 goes live.
    module.removePreset(2);
    expectBank({"A", "B"});
    EXPECT_EQ(module.current(), 1);
    EXPECT_EQ(module.levelValue(), 0.2);

    select(0);
    // Here the successor moves into position 0, so the index stays the same while the preset
    // behind it changes from A to B.
    module.removePreset(0);
    expectBank({"B"});
    EXPECT_EQ(module.current(), 0);

    // One preset is left, so position 3 is out of range and only the next call empties the bank.
    module.removePreset(3);
    module.removePreset(0);
    expectBank({});
    EXPECT_EQ(module.current(), -1);
    EXPECT_FALSE(number()->isExported());
}

// The current preset is followed when an earlier one goes: its later edits
// must land in it, not in the preset that took its position.
TEST_F(VorbelPresetTest, RemovingAnEarlierPresetKeepsTheCurrentOne) {
    addNamed({"A", "B", "C"});
    select(1);
    // B slides from position 1 to 0, and both the current index and the parameter have to follow
    // it.
    module.removePreset(0);
    expectBank({"B", "C"});
    EXPECT_EQ(module.current(), 0);
    EXPECT_EQ(test::integerOf(number()), 0);

    module.setParameter(module.level, 0.9);
    module.removePreset(1);
    // Position 0 is current already. The edit must have reached its record before the recall, or
    // the level would fall back from 0.9 to 0.5.
    select(0);
    EXPECT_EQ(storedLevel(0), 0.9);
    EXPECT_EQ(module.levelValue(), 0.9);
}

TEST_F(VorbelPresetTest, ReorderRecallsThePositionWithoutStoringAndDropsWhatIsLeftOut) {
    test::FakeModuleWindows windows;
    module.openUI(nullptr);
    addNamed({"A", "B", "C", "D"});
    for (std::size_t i = 0; i < 4; ++i)
        module.getPresets()[i]->getRecord(0).doubleValue = 0.1 * static_cast<double>(i + 1);
    select(1);
    module.setParameter(module.level, 0.95);
    // Drops the events caused by the setup, so that the count below covers the reorder alone.
    context.events.clear();
    context.kinds.clear();

    // The first list gives old positions in their new order, so D, B and A remain and C, at 2, is
    // dropped. The flags are keyed by old position as well: 0 is A, which ends up read-only at its
    // new position 2.
    module.reorderPresets({3, 1, 0}, {{0, true}, {3, false}});
    expectBank({"D", "B", "A"});
    EXPECT_FALSE(module.getPresets()[0]->readOnly);
    EXPECT_FALSE(module.getPresets()[1]->readOnly);
    EXPECT_TRUE(module.getPresets()[2]->readOnly);
    EXPECT_EQ(windows.last()->presetListRebuilds, 1);
    // B was current: it took the edit first, and is recalled where it now is.
    EXPECT_EQ(module.current(), 1);
    EXPECT_EQ(module.levelValue(), 0.95);
    EXPECT_EQ(storedLevel(1), 0.95);
    const auto commands = test::eventsOf(context, ModuleCommand);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_STREQ(commands[0].payload.texts.first, "UI_CONTAINED_choice_reset");
    EXPECT_STREQ(commands[0].payload.texts.second, "-5");

    // Storing works again afterwards.
    module.setParameter(module.level, 0.55);
    select(0);
    EXPECT_EQ(storedLevel(1), 0.55);
}

TEST_F(VorbelPresetTest, ReorderSkipsRepeatedAndMissingPositions) {
    test::LogCapture log;
    addNamed({"A", "B"});
    // The first 1 keeps B. The second repeats it, and 5 and -1 name no preset, so all three are
    // skipped and logged. A goes because position 0 is not listed.
    module.reorderPresets({1, 1, 5, -1}, {});
    expectBank({"B"});
    EXPECT_TRUE(log.containsError("Vorbel::reorderPresets " + module.getUID() + ": preset 1 skipped"));
    EXPECT_TRUE(log.containsError("Vorbel::reorderPresets " + module.getUID() + ": preset 5 skipped"));
    EXPECT_TRUE(log.containsError("Vorbel::reorderPresets " + module.getUID() + ": preset -1 skipped"));
}

TEST_F(VorbelPresetTest, ResetReturnsRecordsToTheParameterDefaults) {
    module.addPreset(false, false);
    Preset& preset = *module.getPresets()[0];
    preset.attributes["x"] = "1";
    // The reference is taken before the reset and read after it, so the reset has to rewrite the
    // record in place rather than replace it.
    ParameterPresetRecord& level = preset.getRecord(0);
    level.doubleValue = 0.9;
    level.userMin = 0.3;
    level.hasUserMin = true;
    level.mutationFactor = 0.5;
    level.lockedForRandom = true;
    preset.getRecord(3).stringValue = "changed";
    module.resetPreset(0);
    module.resetPreset(1);
    EXPECT_EQ(level.doubleValue, 0.5);
    EXPECT_EQ(level.userMin, 0.0);
    EXPECT_EQ(level.userMax, 1.0);
    // The flag stays set; it is the limit that returns from 0.3 to 0.0.
    EXPECT_TRUE(level.hasUserMin);
    EXPECT_EQ(level.mutationFactor, module.level->getDefaultMutationFactor());
    EXPECT_FALSE(level.lockedForRandom);
    EXPECT_EQ(preset.getRecord(3).stringValue, "hello");
    EXPECT_TRUE(preset.attributes.empty());
}

TEST_F(VorbelPresetTest, RangesAreSetInOnePresetOrInAll) {
    module.addPreset(false, false);
    module.addPreset(false, false);
    // Without a level record in preset 1, the range calls must skip it and not create one.
    module.getPresets()[1]->records.erase(0);

    // The text "0.75" becomes the stored value and true locks the parameter against randomizing. A
    // minimum of 0.0 leaves hasUserMin false, while the maximum of 0.8 sets hasUserMax.
    module.setPresetParameterRange(0, 0, module.level, "0.75", true, 0.0, 0.8, 0.2);
    const ParameterPresetRecord& first = module.getPresets()[0]->getRecord(0);
    EXPECT_DOUBLE_EQ(first.doubleValue, 0.75);
    EXPECT_FALSE(first.hasUserMin);
    EXPECT_TRUE(first.hasUserMax);
    EXPECT_EQ(first.userMax, 0.8);
    EXPECT_TRUE(first.lockedForRandom);
    EXPECT_EQ(first.mutationFactor, 0.2);
    module.setPresetParameterRange(1, 0, module.level, "0.1", true, 0.1, 0.8, 0.2);
    EXPECT_FALSE(module.getPresets()[1]->hasRecord(0));
    module.setPresetParameterRange(5, 0, module.level, "0.1", true, 0.1, 0.8, 0.2);

    // This call takes no value, so the stored 0.75 stays while limits, lock and mutation factor
    // change. The upper limit remains flagged even at 1.0.
    module.setParameterRangeInAllPresets(0, false, 0.1, 1.0, 0.3);
    EXPECT_DOUBLE_EQ(first.doubleValue, 0.75);
    EXPECT_TRUE(first.hasUserMin);
    EXPECT_TRUE(first.hasUserMax);
    EXPECT_EQ(first.userMin, 0.1);
    EXPECT_EQ(first.userMax, 1.0);
    EXPECT_FALSE(first.lockedForRandom);
    EXPECT_EQ(first.mutationFactor, 0.3);
    EXPECT_FALSE(module.getPresets()[1]->hasRecord(0));
}

TEST_F(VorbelPresetTest, ClearingEmptiesTheBankAndTheChoices) {
    addNamed({"A", "B"});
    select(1);
    module.clearPresets();
    expectBank({});
    EXPECT_EQ(module.current(), -1);
    // Unlike removing the last preset one by one, clearing the bank leaves "Preset Number"
    // exported.
    EXPECT_TRUE(number()->isExported());
}

} // namespace vorbel_presets_test
} // namespace kestro
