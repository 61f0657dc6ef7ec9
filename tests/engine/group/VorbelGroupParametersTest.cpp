/*
 * Follows parameters that a group exports from the modules inside it. An exported parameter is a
 * VirtualParameter stored in the group under an id and attached as a proxy to its target; the
 * target may itself be exported, so exports form chains through nested groups. The tests check
 * that the group's parameters, the target's proxy list, the pool, the preset records and the
 * exports of enclosing groups stay in step when an export is added, replaced or removed. Batches
 * of replacements go through a stash: clear it, replace, then delete it.
 */
#include "engine/group/VorbelGroup.h"

#include "engine/module/Preset.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"

#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kestro {
namespace vorbel_group_parameters_test {

using test::addGroup;
using test::addModule;
using test::FakeEngineContext;
using test::LogCapture;
using test::makeGroup;
using test::PortCounts;
using test::ProbeModule;

// These ids are local to the module. A group chooses its own id for an export, so the cutoff
// appears below under 0, 1 and 4.
constexpr std::int32_t kCutoff = 1;
constexpr std::int32_t kResonance = 2;

// A module with two parameters to export.
class FilterModule : public ProbeModule {
public:
    FilterModule() : ProbeModule(PortCounts{.sampleIn = 1, .sampleOut = 1}) {
        addParameter(std::make_unique<Parameter>(this, kCutoff, "Cutoff", GuiSlider, true, 0.5, 0.0, 1.0, 0.01,
                                                 "Hz", 2));
        addParameter(std::make_unique<Parameter>(this, kResonance, "Resonance", GuiKnob, true, 0.1, 0.0, 1.0,
                                                 0.01, "", 2));
    }
};

// top > A > B > C > filter.
class GroupParametersTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = addGroup(*top, context);
        b = addGroup(*a, context);
        c = addGroup(*b, context);
        filter = addModule<FilterModule>(*c, context);
    }

    // Exports target from group under id, registered with the pool as the
    // exported-parameters dialog does.
    static VirtualParameter* exportAs(VorbelGroup* group, std::int32_t id, Parameter* target) {
        // The proxy is made with new and handed to the group, which keeps it from then on; the
        // tests never delete one.
        auto* proxy = new VirtualParameter(group, id, target);
        ParameterPool::instance().addParameter(proxy);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(group->addVirtualParameter(proxy));
        return proxy;
    }
    // Gives null both when the id is free and when it belongs to a parameter of the group that is
    // not an exported one.
    static VirtualParameter* exported(VorbelGroup* group, std::int32_t id) {
        return dynamic_cast<VirtualParameter*>(group->getParameter(id));
    }
    // Asks the target's owner for the proxies and compares addresses only. The proxy itself is not
    // read, so a test can also ask about one that the group has already dropped.
    bool attachedTo(Parameter* target, Parameter* proxy) {
        ParameterList proxies;
        target->getOwner()->getProxies(target->getId(), proxies);
        return std::find(proxies.begin(), proxies.end(), proxy) != proxies.end();
    }
    // The preset bank of the module base; a group that cannot make presets
    // is a fault, so the callers assert on this.
    static bool makePresets(VorbelGroup* group, std::size_t count) {
        while (group->getPresets().size() < count) {
            // Stop as soon as a call adds nothing, or the loop would never end.
            const std::size_t before = group->getPresets().size();
            group->addPreset(false, false);
            if (group->getPresets().size() == before)
                return false;
        }
        return true;
    }
    Parameter* cutoff() { return filter->getParameter(kCutoff); }
    Parameter* resonance() { return filter->getParameter(kResonance); }

    FakeEngineContext context{64};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    VorbelGroup* a = nullptr;
    VorbelGroup* b = nullptr;
    VorbelGroup* c = nullptr;
    FilterModule* filter = nullptr;
};

TEST_F(GroupParametersTest, ExportedParameterStandsForItsTarget) {
    VirtualParameter* proxy = exportAs(c, 0, cutoff());
    EXPECT_EQ(c->getParameter(0), proxy);
    EXPECT_TRUE(attachedTo(cutoff(), proxy));
    EXPECT_TRUE(ParameterPool::instance().isRegistered(proxy));

    // The value set at the proxy arrives at the target, and the group's text for the proxy equals
    // the one the filter makes for its own parameter.
    proxy->setValue(0.25);
    double value = 0;
    cutoff()->getValue(value);
    EXPECT_DOUBLE_EQ(value, 0.25);
    std::string mine;
    std::string theirs;
    ASSERT_TRUE(c->getValueText(proxy, mine));
    ASSERT_TRUE(filter->getValueText(cutoff(), theirs));
    EXPECT_EQ(mine, theirs);
}

// The group gets a window once something exported has a control; the
// state is worked out again when the window is asked for.
TEST_F(GroupParametersTest, WindowStateFollowsTheExportedControls) {
    // 2 is the state without a window and 0 the state with one, as the steps below show.
    EXPECT_EQ(c->getGuiState(), 2);
    // Exported without a control, so it does not earn the group a window even after openUI has
    // worked out the state.
    auto* hidden = new VirtualParameter(c, 0, cutoff(), "Hidden", GuiNone);
    ASSERT_TRUE(c->addVirtualParameter(hidden));
    c->openUI(nullptr);
    EXPECT_EQ(c->getGuiState(), 2);
    exportAs(c, 1, resonance());
    // Still the old state: adding the export does not update it, the next openUI does.
    EXPECT_EQ(c->getGuiState(), 2);
    c->openUI(nullptr);
    EXPECT_EQ(c->getGuiState(), 0);
    // Leaves only the hidden export in the group, so the next openUI goes back to 2.
    c->removeVirtualParameter(1);
    c->openUI(nullptr);
    EXPECT_EQ(c->getGuiState(), 2);
}

// C exports the cutoff, B exports C's, A exports B's: removing at the
// bottom removes the chain up to the top.
TEST_F(GroupParametersTest, RemovingAnExportRemovesWhatEnclosingGroupsExportOfIt) {
    VirtualParameter* atC = exportAs(c, 0, cutoff());
    VirtualParameter* atB = exportAs(b, 5, atC);
    exportAs(a, 7, atB);
    // Exports the filter's parameter directly, past B and C, so it is no part of the chain and
    // must survive.
    exportAs(a, 8, resonance());

    // The removal climbs from proxy to proxy: C's id 0 takes B's id 5 with it, and that takes A's
    // id 7.
    c->removeVirtualParameter(0);
    EXPECT_EQ(c->getParameter(0), nullptr);
    EXPECT_EQ(b->getParameter(5), nullptr);
    EXPECT_EQ(a->getParameter(7), nullptr);
    EXPECT_NE(exported(a, 8), nullptr);
    EXPECT_FALSE(attachedTo(cutoff(), nullptr));
    ParameterList proxies;
    filter->getProxies(kCutoff, proxies);
    EXPECT_TRUE(proxies.empty());

    // Nothing there, or one of the group's own parameters: nothing happens.
    c->removeVirtualParameter(3);
    c->removeVirtualParameter(VorbelGroup::kSetAsCurrent);
    EXPECT_NE(c->getParameter(VorbelGroup::kSetAsCurrent), nullptr);
}

TEST_F(GroupParametersTest, RemovingAChildRemovesTheExportsOfItsParameters) {
    VirtualParameter* atC = exportAs(c, 0, cutoff());
    exportAs(b, 5, atC);
    auto* other = addModule<FilterModule>(*c, context);
    exportAs(c, 1, other->getParameter(kCutoff));

    // Without removeExported the exports stay (the module moves elsewhere).
    std::unique_ptr<Vorbel> moved(c->removeChild(filter->getUID(), true, false));
    // The proxy keeps its address and its target, which lives on in moved until the module is
    // added again.
    EXPECT_EQ(c->getParameter(0), atC);
    ASSERT_TRUE(c->addChild(std::move(moved)));

    // With removeExported the chain goes, C's id 0 and B's id 5. Id 1 stays because its target is
    // in the other filter.
    std::unique_ptr<Vorbel> removed(c->removeChild(filter->getUID(), true, true));
    EXPECT_EQ(c->getParameter(0), nullptr);
    EXPECT_EQ(b->getParameter(5), nullptr);
    EXPECT_NE(c->getParameter(1), nullptr);
}

TEST_F(GroupParametersTest, DeletingAGroupRemovesWhatItsParentExportsOfIt) {
    // Has a as its parent but is owned by the test and not added as a child, so that the reset
    // below runs the destructor at a known point.
    auto inner = std::make_unique<VorbelGroup>(a);
    inner->init(&context, context.getDSPInfo());
    auto* module = addModule<FilterModule>(*inner, context);
    VirtualParameter* atInner = exportAs(inner.get(), 0, module->getParameter(kCutoff));
    exportAs(a, 4, atInner);
    exportAs(a, 5, resonance());

    // The destructor has to clear the parent's export, or id 4 would go on standing for a
    // parameter that no longer exists. Id 5 targets the filter and stays.
    inner.reset();
    EXPECT_EQ(a->getParameter(4), nullptr);
    EXPECT_NE(a->getParameter(5), nullptr);
}

// Storing over an exported id drops the earlier proxy properly: it leaves
// its target, the pool and what enclosing groups export of it.
TEST_F(GroupParametersTest, ExportUnderATakenIdReplacesTheEarlierOne) {
    VirtualParameter* first = exportAs(c, 0, cutoff());
    exportAs(b, 2, first);

    auto* sameTarget = new VirtualParameter(c, 0, cutoff(), "Again", GuiKnob);
    ASSERT_TRUE(c->addVirtualParameter(sameTarget));
    EXPECT_EQ(c->getParameter(0), sameTarget);
    // Adding over a taken id counts as a removal and a new export, so B's proxy goes although the
    // target is the same. replaceVirtualParameter would have carried it over.
    EXPECT_EQ(b->getParameter(2), nullptr);
    ParameterList proxies;
    filter->getProxies(kCutoff, proxies);
    EXPECT_EQ(proxies, ParameterList{sameTarget});
    ParameterLinkList links;
    // The target's links must name the new proxy once, with no entry left from the first.
    filter->getLinksOf(kCutoff, links);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].second, sameTarget);

    auto* otherTarget = new VirtualParameter(c, 0, resonance());
    ASSERT_TRUE(c->addVirtualParameter(otherTarget));
    EXPECT_EQ(c->getParameter(0), otherTarget);
    EXPECT_FALSE(attachedTo(cutoff(), sameTarget));
    EXPECT_TRUE(attachedTo(resonance(), otherTarget));
}

TEST_F(GroupParametersTest, ExportWithANegativeIdIsRefused) {
    LogCapture log;
    // kSetAsCurrent is -10, the id of a parameter the group has of its own, which storing here
    // would overwrite. The refused proxy must not stay attached to the cutoff either.
    EXPECT_FALSE(c->addVirtualParameter(new VirtualParameter(c, VorbelGroup::kSetAsCurrent, cutoff())));
    EXPECT_TRUE(log.containsError("VorbelGroup::addVirtualParameter refused: id -10 of " + c->getName() +
                                  " is not free for an exported parameter"));
    EXPECT_EQ(c->getParameter(VorbelGroup::kSetAsCurrent)->getName(), "Set As Current");
    ParameterList proxies;
    filter->getProxies(kCutoff, proxies);
    EXPECT_TRUE(proxies.empty());
}

// A replacement for the same target takes the place of the old proxy, and
// the enclosing groups' proxies follow it.
TEST_F(GroupParametersTest, ReplacementForTheSameTargetTakesOverTheChain) {
    VirtualParameter* old = exportAs(c, 0, cutoff());
    exportAs(b, 2, old);
    // A name of its own, so that it can be seen to survive when B's export is made to follow the
    // replacement.
    b->getParameter(2)->setName("Outer Name");

    for (const std::int32_t newId : {0, 4}) {
        SCOPED_TRACE(newId);
        // Parameter 0 is there at the start of both passes, so the first pass replaces 0 by 0 in
        // place and the second moves 0 to 4.
        const std::int32_t oldId = c->getParameter(0) ? 0 : 4;
        auto* replacement = new VirtualParameter(c, newId, cutoff(), "Renamed", GuiKnob);
        ASSERT_TRUE(c->replaceVirtualParameter(oldId, replacement));
        EXPECT_EQ(c->getParameter(newId), replacement);
        if (newId != oldId) {
            EXPECT_EQ(c->getParameter(oldId), nullptr);
        }
        EXPECT_TRUE(attachedTo(cutoff(), replacement));
        // The test does not call addParameter for the replacement, unlike exportAs.
        EXPECT_TRUE(ParameterPool::instance().isRegistered(replacement));
        // Looked up again in each pass, because B's proxy may be a new object after the
        // replacement.
        VirtualParameter* outer = exported(b, 2);
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->getTarget(), replacement);
        EXPECT_EQ(outer->getName(), "Outer Name");
        EXPECT_TRUE(attachedTo(replacement, outer));
    }
    EXPECT_FALSE(c->hasStashed(0));
}

// Exchanging the ids of two exported parameters in one batch: the first
// replacement displaces the second parameter into the stash, the second
// replacement takes its place from there.
TEST_F(GroupParametersTest, SwappingIdsInABatchGoesThroughTheStash) {
    VirtualParameter* first = exportAs(c, 0, cutoff());
    VirtualParameter* second = exportAs(c, 1, resonance());
    ASSERT_TRUE(makePresets(c, 2)) << "the group made no presets";
    // Four different values: the first decimal tells the parameter and the second the preset, so
    // each can be followed to its new id.
    c->getPresets()[0]->records[0].doubleValue = 0.11;
    c->getPresets()[1]->records[0].doubleValue = 0.12;
    c->getPresets()[0]->records[1].doubleValue = 0.21;
    c->getPresets()[1]->records[1].doubleValue = 0.22;

    c->clearStash();
    auto* firstMoved = new VirtualParameter(c, 1, cutoff());
    // Id 1 is still taken by the resonance, so that proxy goes into the stash, and id 0 becomes
    // free.
    ASSERT_TRUE(c->replaceVirtualParameter(0, firstMoved));
    EXPECT_TRUE(c->hasStashed(1));
    EXPECT_EQ(c->getParameter(1), firstMoved);
    EXPECT_EQ(c->getParameter(0), nullptr);
    auto* secondMoved = new VirtualParameter(c, 0, resonance());
    // Old id 1 now means the stashed resonance and not the cutoff that has just moved to 1.
    // Looking among the current parameters first would replace the wrong one.
    ASSERT_TRUE(c->replaceVirtualParameter(1, secondMoved));
    EXPECT_EQ(c->getParameter(0), secondMoved);
    EXPECT_EQ(c->getParameter(1), firstMoved);
    EXPECT_TRUE(attachedTo(resonance(), second));  // alive in the stash
    // Ends the batch: the displaced proxy is now detached from the resonance, which keeps its
    // replacement.
    c->deleteStash();
    EXPECT_FALSE(c->hasStashed(1));
    EXPECT_FALSE(attachedTo(resonance(), second));
    EXPECT_TRUE(attachedTo(resonance(), secondMoved));
    EXPECT_TRUE(attachedTo(cutoff(), firstMoved));
    (void)first;

    // The values follow their targets: the cutoff's 0.11 went from record 0 to record 1, the
    // resonance's 0.21 from record 1 to record 0.
    EXPECT_DOUBLE_EQ(c->getPresets()[0]->records[1].doubleValue, 0.11);
    EXPECT_DOUBLE_EQ(c->getPresets()[1]->records[1].doubleValue, 0.12);
    EXPECT_DOUBLE_EQ(c->getPresets()[0]->records[0].doubleValue, 0.21);
    EXPECT_DOUBLE_EQ(c->getPresets()[1]->records[0].doubleValue, 0.22);
}

TEST_F(GroupParametersTest, ReplacingWhatIsNotThereChangesNothing) {
    exportAs(c, 0, cutoff());
    auto* replacement = new VirtualParameter(c, 3, resonance());
    // Id 2 is empty, so there is nothing to replace: the new proxy is neither stored under 3 nor
    // left attached to the resonance.
    EXPECT_FALSE(c->replaceVirtualParameter(2, replacement));
    EXPECT_EQ(c->getParameter(3), nullptr);
    ParameterList proxies;
    filter->getProxies(kResonance, proxies);
    EXPECT_TRUE(proxies.empty());
    EXPECT_NE(c->getParameter(0), nullptr);
}

TEST_F(GroupParametersTest, PresetsHoldARecordPerExportedParameter) {
    // The presets come first, so the export has to add a record to presets that already exist,
    // filled with the target's value at that time, 0.3.
    ASSERT_TRUE(makePresets(c, 2)) << "the group made no presets";
    cutoff()->setValue(0.3);
    VirtualParameter* proxy = exportAs(c, 0, cutoff());
    for (const std::unique_ptr<Preset>& preset : c->getPresets()) {
        // Checked before the value is read, because reading records[0] would itself add a missing
        // record.
        ASSERT_TRUE(preset->records.count(0));
        EXPECT_DOUBLE_EQ(preset->records[0].doubleValue, 0.3);
    }

    // Same target, same id: each preset keeps its value.
    c->getPresets()[0]->records[0].doubleValue = 0.4;
    // Two values, both unlike the current 0.3, show that each preset keeps its own instead of
    // being filled from the parameter again.
    c->getPresets()[1]->records[0].doubleValue = 0.6;
    ASSERT_TRUE(c->replaceVirtualParameter(0, new VirtualParameter(c, 0, cutoff(), "Cut", GuiKnob)));
    EXPECT_DOUBLE_EQ(c->getPresets()[0]->records[0].doubleValue, 0.4);
    EXPECT_DOUBLE_EQ(c->getPresets()[1]->records[0].doubleValue, 0.6);
    (void)proxy;

    c->removeVirtualParameter(0);
    for (const std::unique_ptr<Preset>& preset : c->getPresets())
        EXPECT_FALSE(preset->records.count(0));
}

} // namespace vorbel_group_parameters_test
} // namespace kestro
