/*
 * Checks how a VorbelGroup owns its child modules, combines their capabilities and activity, and
 * hands modes, stops and sync information down to them. The tests share a fixture in which a fake
 * engine context collects events and sync sources, and a group without a parent stands at the top
 * of the layout. Modules go in through addModule, addGroup or addChild and come out through
 * removeChild, whose result owns the removed module. TracedModule counts deletions and Recorder
 * keeps listener events, so ownership and notifications can be checked from outside the group.
 */
#include "engine/group/VorbelGroup.h"

#include "engine/instance/InstanceEvent.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"

#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestro {
namespace vorbel_group_test {

using test::addGroup;
using test::addModule;
using test::cable;
using test::FakeEngineContext;
using test::GainModule;
using test::LogCapture;
using test::makeGroup;
using test::PortCounts;
using test::ProbeModule;
using test::RampSource;
using test::SinkModule;

constexpr std::int32_t kBlock = 64;

// Counts its deletion, so a test sees what a group deletes.
class TracedModule : public ProbeModule {
public:
    TracedModule(int* deleted, std::int32_t capabilityBits, const PortCounts& counts = {.sampleOut = 1})
        : ProbeModule(counts), deleted_(deleted) {
        setCapabilities(capabilityBits);
    }
    ~TracedModule() override {
        if (deleted_)
            ++*deleted_;
    }

private:
    // Not owned. The destructor writes through it, so the counter has to outlive the module; null
    // turns the counting off.
    int* deleted_;
};

// Leaves out CapSampleMode and CapSyncFollower on purpose for the callers: a test that needs one
// of them adds it with |, and its absence is what switches sample mode off for a group.
constexpr std::int32_t kDefaultBits = CapMIDIControl | CapProcessingMode | CapRandomize | CapPresets | CapOffline;

// Entries hold plain addresses and compare by address, so a recorded event can still be matched
// after the module has left the group.
struct Recorder : VorbelGroupListener {
    void groupChanged(const VorbelGroupEvent& e) override { seen.push_back({e.kind, e.module, e.group}); }
    struct Entry {
        int kind;
        Vorbel* module;
        VorbelGroup* group;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> seen;
};

class GroupTest : public ::testing::Test {
protected:
    // The order of the result is not something to rely on: the test that expects two sources sorts
    // both lists before comparing them.
    std::vector<SyncSource*> registeredSources() {
        std::vector<SyncSource*> out;
        context.syncSources.getSources(out);
        return out;
    }

    // Counts deletions of TracedModules; outlives the layout.
    int deleted = 0;
    // Declared before top, so it is destroyed after it: the groups and modules can still reach the
    // context while they are being torn down.
    FakeEngineContext context{kBlock};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
};

// The group is built directly with a parent, not through addGroup, and no ports are requested,
// which is why both connectors are null and the channel list is empty.
TEST_F(GroupTest, NewGroupHasItsOwnParametersAndNoWindowOrPorts) {
    VorbelGroup group(top.get());
    EXPECT_EQ(group.getParentGroup(), top.get());
    EXPECT_EQ(group.getGuiState(), 2);
    EXPECT_EQ(group.getInputConnector(), nullptr);
    EXPECT_EQ(group.getOutputConnector(), nullptr);
    EXPECT_TRUE(group.getChannels(DirectionInput).empty());
    EXPECT_EQ(group.getZoom(), 1.0);
    EXPECT_EQ(group.getVersionMajor(), 1);
    EXPECT_EQ(group.getVersionMinor(), 0);
    EXPECT_EQ(*group.getGeometry(0), Geometry{});
    EXPECT_NE(group.getParameter(ParamOpenUI), nullptr);

    Parameter* current = group.getParameter(VorbelGroup::kSetAsCurrent);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->getName(), "Set As Current");
    EXPECT_EQ(current->getType(), TypeBool);
    EXPECT_EQ(current->getGuiKind(), GuiNone);
    EXPECT_TRUE(current->isExported());
    EXPECT_TRUE(current->getFlagB());
    EXPECT_FALSE(current->isSaveable());
    EXPECT_TRUE(current->isStrict());
    Parameter* readOnly = group.getParameter(VorbelGroup::kReadOnly);
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(readOnly->getName(), "Read Only");
    EXPECT_FALSE(readOnly->isExported());
}

TEST_F(GroupTest, AddingAChildOwnsItAndTellsEverybody) {
    Recorder recorder;
    top->addGroupListener(&recorder);
    // Registering the same listener twice must have no effect; a second registration would double
    // the single ModuleAdded entry expected below.
    top->addGroupListener(&recorder);
    const std::size_t modifiedBefore = context.countOf(LayoutModified);
    auto* ramp = addModule<RampSource>(*top, context);

    EXPECT_EQ(top->findChild(ramp->getUID()), ramp);
    EXPECT_EQ(ramp->getParentGroup(), top.get());
    EXPECT_EQ(context.countOf(LayoutModified), modifiedBefore + 1);
    EXPECT_EQ(recorder.seen, (std::vector<Recorder::Entry>{{VorbelGroupEvent::ModuleAdded, ramp, top.get()}}));
    // A null child is refused through the return value, with no crash.
    EXPECT_FALSE(top->addChild(nullptr));

    // The returned owner is kept, so ramp stays alive for the checks that follow.
    std::unique_ptr<Vorbel> back(top->removeChild(ramp->getUID(), true, true));
    EXPECT_EQ(back.get(), ramp);
    EXPECT_EQ(ramp->getParentGroup(), nullptr);
    EXPECT_EQ(recorder.seen.back(), (Recorder::Entry{VorbelGroupEvent::ModuleRemoved, ramp, top.get()}));
    EXPECT_EQ(context.countOf(LayoutModified), modifiedBefore + 2);
    top->removeGroupListener(&recorder);
    addModule<RampSource>(*top, context);
    // The count stays at 2, one add and one removal, because the listener was taken off before the
    // last module went in.
    EXPECT_EQ(recorder.seen.size(), 2u);
}

// A second module under a UID that is taken is refused: replacing the
// pointer would orphan the first child, still registered everywhere.
TEST_F(GroupTest, ChildWithATakenUIDIsRefused) {
    // Both modules follow a sync source so that the group's follower count can reveal a child that
    // was counted twice.
    auto* first = addModule<TracedModule>(*top, context, &deleted, kDefaultBits | CapSyncFollower);
    std::unique_ptr<Vorbel> second = std::make_unique<TracedModule>(&deleted, kDefaultBits | CapSyncFollower);
    const std::string originalUID = second->getUID();
    second->setUID(first->getUID());
    Recorder recorder;
    top->addGroupListener(&recorder);
    LogCapture log;

    // A refused call must leave the module with the caller: second is read, renamed and reset
    // further down, in spite of the std::move.
    EXPECT_FALSE(top->addChild(std::move(second)));
    EXPECT_TRUE(log.containsError("VorbelGroup::addChild refused: " + first->getUID() + " is already a child of " +
                                  top->getName()));
    EXPECT_EQ(top->findChild(first->getUID()), first);
    EXPECT_EQ(second->getParentGroup(), nullptr);
    EXPECT_TRUE(recorder.seen.empty());
    // The same module again changes nothing, and counts once.
    EXPECT_TRUE(top->addChild(std::unique_ptr<Vorbel>(first)));
    EXPECT_TRUE(recorder.seen.empty());
    std::unique_ptr<Vorbel> back(top->removeChild(first->getUID(), true, true));
    // Shows that first was counted once. Had the repeated add raised the count to 2, one removal
    // would leave 1 and the group would still report the capability.
    EXPECT_FALSE(top->hasCapabilities(CapSyncFollower));

    // second gets its own UID back before it is deleted, so it does not go away under the UID that
    // first still carries.
    second->setUID(originalUID);
    second.reset();
    back.reset();
    EXPECT_EQ(deleted, 2);
}

TEST_F(GroupTest, ChildrenAreKeptInByteOrderOfTheirUIDs) {
    auto* a = addModule<RampSource>(*top, context);
    auto* b = addModule<RampSource>(*top, context);
    auto* c = addModule<RampSource>(*top, context);
    // The modules are taken out before their UIDs change, since the group finds and orders its
    // children by UID.
    std::unique_ptr<Vorbel> ra(top->removeChild(a->getUID(), true, true));
    std::unique_ptr<Vorbel> rb(top->removeChild(b->getUID(), true, true));
    std::unique_ptr<Vorbel> rc(top->removeChild(c->getUID(), true, true));
    a->setUID("UID_99910");
    b->setUID("UID_9999");
    c->setUID("UID_99911");
    // Added in the order b, c, a, so the sorted result cannot come from the order of insertion.
    for (Vorbel* m : {b, c, a})
        ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(m)));
    // top owns the modules now, so the earlier owners let go without deleting; otherwise each
    // module would be deleted twice.
    ra.release();
    rb.release();
    rc.release();

    std::vector<std::string> ids{"before"};
    top->getChildIds(ids);
    // Bytes decide, not numbers: at the fourth digit "UID_99910" has 1 and "UID_9999" has 9, so
    // 99910 and 99911 come before 9999. The leading "before" shows that getChildIds appends to the
    // vector and does not clear it.
    EXPECT_EQ(ids, (std::vector<std::string>{"before", "UID_99910", "UID_99911", "UID_9999"}));
}

TEST_F(GroupTest, SearchesReachIntoNestedGroups) {
    top->applyName("Top");
    VorbelGroup* outer = addGroup(*top, context);
    outer->applyName("Outer");
    VorbelGroup* inner = addGroup(*outer, context);
    inner->applyName("Inner");
    auto* deep = addModule<RampSource>(*inner, context);
    deep->applyName("Deep Ramp");
    auto* shallow = addModule<GainModule>(*top, context, 1.0);

    EXPECT_TRUE(top->containsChild(shallow->getUID(), false));
    EXPECT_FALSE(top->containsChild(deep->getUID(), false));
    EXPECT_TRUE(top->containsChild(deep->getUID(), true));
    EXPECT_FALSE(inner->containsChild(shallow->getUID(), true));

    // The cases fix the search rules: empty text matches, part of a name is enough, case matters,
    // and the search goes down from the group, so outer does not find its parent "Top".
    struct Case {
        VorbelGroup* in;
        const char* text;
        bool found;
    } cases[] = {
        {top.get(), "", true}, {inner, "", true},      {top.get(), "Deep", true},
        {top.get(), "Inn", true}, {outer, "Top", false}, {top.get(), "deep", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.in->findByName(c.text), c.found) << c.in->getName() << " / '" << c.text << "'";

    std::vector<Vorbel*> all;
    collectGroupVorbels(top.get(), all);
    // Five entries: top, outer, inner, deep and shallow. The starting group is part of the result,
    // and a group comes before what it contains.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], top.get());
    const auto at = [&](Vorbel* m) { return std::find(all.begin(), all.end(), m) - all.begin(); };
    EXPECT_LT(at(outer), at(inner));
    EXPECT_LT(at(inner), at(deep));
    // at gives the distance to end, 5 here, for a module that was not found, so this checks that
    // shallow is present.
    EXPECT_NE(at(shallow), 5);
}

TEST_F(GroupTest, CapabilitiesFollowTheChildren) {
    // A group without children reports both capabilities. After that one child lacking a
    // capability is enough to take it from the group, and removing that child brings it back.
    EXPECT_TRUE(top->hasCapabilities(CapOffline));
    EXPECT_TRUE(top->hasCapabilities(CapSampleMode));
    auto* both = addModule<TracedModule>(*top, context, &deleted, kDefaultBits | CapSampleMode);
    EXPECT_TRUE(top->hasCapabilities(CapSampleMode));
    auto* blockOnly = addModule<TracedModule>(*top, context, &deleted, kDefaultBits);
    EXPECT_FALSE(top->hasCapabilities(CapSampleMode));
    EXPECT_TRUE(top->hasCapabilities(CapOffline));
    // online has neither CapOffline nor CapSampleMode, so it has to go as well as blockOnly before
    // sample mode returns.
    auto* online = addModule<TracedModule>(*top, context, &deleted, CapMIDIControl);
    EXPECT_FALSE(top->hasCapabilities(CapOffline));
    (void)both;
    top->removeChild(online->getUID(), true, true);
    top->removeChild(blockOnly->getUID(), true, true);
    EXPECT_TRUE(top->hasCapabilities(CapOffline));
    EXPECT_TRUE(top->hasCapabilities(CapSampleMode));
    // The results of the two removeChild calls were dropped, which deleted online and blockOnly;
    // both is still in the group.
    EXPECT_EQ(deleted, 2);
}

// Followers counted per group; a group with followers follows and is
// registered as a relay, once, as long as it has a parent.
TEST_F(GroupTest, SyncFollowersRegisterTheirGroupsAlongTheParentChain) {
    VorbelGroup* outer = addGroup(*top, context);
    VorbelGroup* inner = addGroup(*outer, context);
    auto* first = addModule<TracedModule>(*inner, context, &deleted, kDefaultBits | CapSyncFollower);
    auto* second = addModule<TracedModule>(*inner, context, &deleted, kDefaultBits | CapSyncFollower);

    for (VorbelGroup* g : {inner, outer, top.get()})
        EXPECT_TRUE(g->hasCapabilities(CapSyncFollower));
    // top follows too but is not expected here, because it has no parent. inner appears once
    // although it holds two followers.
    const std::vector<SyncSource*> relays{inner, outer};
    std::vector<SyncSource*> registered = registeredSources();
    std::sort(registered.begin(), registered.end());
    std::vector<SyncSource*> expected = relays;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(registered, expected);

    // inner goes from two followers to one, so the whole chain keeps following. The next removal
    // brings it to zero, and both relays are unregistered.
    inner->removeChild(first->getUID(), true, true);
    EXPECT_TRUE(outer->hasCapabilities(CapSyncFollower));
    EXPECT_EQ(registeredSources().size(), 2u);
    inner->removeChild(second->getUID(), true, true);
    for (VorbelGroup* g : {inner, outer, top.get()})
        EXPECT_FALSE(g->hasCapabilities(CapSyncFollower));
    EXPECT_TRUE(registeredSources().empty());
    // One call too many, with no follower left. The count must not drop below zero, or a follower
    // added later would not be noticed.
    inner->removeSyncFollowerChild();
    EXPECT_FALSE(outer->hasCapabilities(CapSyncFollower));
}

// A module that starts following a sync source after it was placed tells
// its group with a command; one that does not follow, or has no group,
// changes nothing.
TEST_F(GroupTest, SyncableStateChangeCommandCountsTheModuleInItsGroup) {
    VorbelGroup* inner = addGroup(*top, context);
    auto* late = addModule<TracedModule>(*inner, context, &deleted, kDefaultBits);
    // The null counter keeps this module, which lives on the stack and has no group, out of the
    // deletion count.
    TracedModule loose(nullptr, kDefaultBits | CapSyncFollower);

    EXPECT_FALSE(late->executeCommand("VOR_syncable_state_change", ""));
    EXPECT_FALSE(inner->hasCapabilities(CapSyncFollower));
    EXPECT_FALSE(loose.executeCommand("VOR_syncable_state_change", ""));

    late->setCapabilities(kDefaultBits | CapSyncFollower);
    // The command returns false here as well, where it does take effect, so its return value does
    // not tell whether the module was counted.
    EXPECT_FALSE(late->executeCommand("VOR_syncable_state_change", ""));
    EXPECT_TRUE(inner->hasCapabilities(CapSyncFollower));
    EXPECT_TRUE(top->hasCapabilities(CapSyncFollower));
    EXPECT_EQ(registeredSources(), std::vector<SyncSource*>{inner});

    // A module counted through the command is uncounted by a normal removal, just like one that
    // followed from the start.
    inner->removeChild(late->getUID(), true, true);
    EXPECT_FALSE(inner->hasCapabilities(CapSyncFollower));
    EXPECT_TRUE(registeredSources().empty());
}

TEST_F(GroupTest, DeletingAGroupLeavesTheSyncSources) {
    VorbelGroup* outer = addGroup(*top, context);
    addModule<TracedModule>(*outer, context, &deleted, kDefaultBits | CapSyncFollower);
    ASSERT_EQ(registeredSources().size(), 1u);
    // The dropped result deletes outer with its follower inside. Both the relay registration and
    // the follower count of top have to go with it.
    top->removeChild(outer->getUID(), true, true);
    EXPECT_TRUE(registeredSources().empty());
    EXPECT_FALSE(top->hasCapabilities(CapSyncFollower));
    EXPECT_EQ(deleted, 1);
}

// The mode reaches nested groups and the sinks in them, not modules with
// outputs.
TEST_F(GroupTest, ProcessingModeReachesNestedGroupsAndSinksOnly) {
    VorbelGroup* nested = addGroup(*top, context, {.sampleIn = 1});
    auto* nestedSink = addModule<SinkModule>(*nested, context, PortCounts{.sampleIn = 1});
    auto* nestedGain = addModule<GainModule>(*nested, context, 1.0);
    auto* sink = addModule<SinkModule>(*top, context, PortCounts{.sampleIn = 1});
    auto* source = addModule<RampSource>(*top, context);

    top->setProcessingMode(ModeBypass, false);
    EXPECT_EQ(nested->getRequestedMode(), ModeBypass);
    EXPECT_EQ(nestedSink->getRequestedMode(), ModeBypass);
    EXPECT_EQ(sink->getRequestedMode(), ModeBypass);
    EXPECT_EQ(nestedGain->getRequestedMode(), ModeProcess);
    EXPECT_EQ(source->getRequestedMode(), ModeProcess);

    // processSinks and bypassSinks change the sinks, also those in nested groups, but not the
    // nested group itself: nested still asks for ModeBypass while its sink is back at ModeProcess.
    top->processSinks();
    EXPECT_EQ(nestedSink->getRequestedMode(), ModeProcess);
    EXPECT_EQ(sink->getRequestedMode(), ModeProcess);
    EXPECT_EQ(nested->getRequestedMode(), ModeBypass);
    top->bypassSinks();
    EXPECT_EQ(nestedSink->getRequestedMode(), ModeBypass);
    EXPECT_EQ(nestedGain->getRequestedMode(), ModeProcess);
}

TEST_F(GroupTest, ActivityIsTheChildrensAndReachesTheConnectors) {
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    // An empty group counts as active. With children, its state is read from them, while setActive
    // writes to the children and to both connectors.
    EXPECT_TRUE(group->isActive());
    auto* gain = addModule<GainModule>(*group, context, 1.0);
    gain->setActive(false);
    EXPECT_FALSE(group->isActive());
    group->setActive(true);
    EXPECT_TRUE(gain->isActive());
    group->setActive(false);
    EXPECT_FALSE(group->getInputConnector()->isActive());
    EXPECT_FALSE(group->getOutputConnector()->isActive());
}

TEST_F(GroupTest, StopClearsTheOutputs) {
    auto* ramp = addModule<RampSource>(*top, context, 1.0);
    VorbelGroup* group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *group, 0), true));
    // Both ends name the group itself, which wires its input 0 straight to its output 0, so the
    // ramp passes through unchanged.
    ASSERT_TRUE(group->linkVorbels({group->getUID(), 0, group->getUID(), 0}, true));
    Sample* out = test::pullSampleBlock(*group, 0, 0);
    // With a step of 1.0 the ramp starts at 1, so index 5 holds 6. The same pointer is read again
    // after stop, which shows that the buffer itself was zeroed.
    EXPECT_EQ(out[5], 6.0);
    top->stop();
    EXPECT_EQ(out[5], 0.0);
    EXPECT_EQ(ramp->out(0)[5], 0.0);
}

TEST_F(GroupTest, SetAsCurrentEntersAndLeavesTheGroup) {
    VorbelGroup* group = addGroup(*top, context);
    Parameter* current = group->getParameter(VorbelGroup::kSetAsCurrent);
    // Building the layout may already have recorded events; clearing both lists leaves index 0 and
    // 1 for the two updates below.
    context.events.clear();
    context.kinds.clear();

    group->setParameter(current, true);
    group->fireParameterUpdate(current, true);
    group->setParameter(current, false);
    group->fireParameterUpdate(current, true);

    ASSERT_EQ(context.kinds, (std::vector<int>{EnterGroup, LeaveGroup}));
    EXPECT_STREQ(context.events[0].uid, group->getUID().c_str());
    const InstanceEvent zero{};
    // The whole field is compared, not just the text up to the first zero byte, so leftovers of an
    // earlier UID behind an empty string would fail.
    EXPECT_EQ(std::memcmp(context.events[1].uid, zero.uid, sizeof zero.uid), 0);
    EXPECT_EQ(std::memcmp(&context.events[1].payload, &zero.payload, sizeof zero.payload), 0);
}

// A group relays the sync source it follows to the modules that follow the
// group, and publishes nothing of its own.
TEST_F(GroupTest, GroupRelaysTheSourceItFollows) {
    struct Source : SyncSource {
        std::string getSourceUID() const override { return "UID_source"; }
    } source;
    // A layout of its own, declared after source, is destroyed before it, so the group never
    // outlives the source it follows. The fixture's top would.
    auto layout = makeGroup(context, nullptr);
    VorbelGroup* group = addGroup(*layout, context);
    auto* child = addModule<RampSource>(*group, context);
    EXPECT_EQ(group->getSourceUID(), group->getUID());
    child->setSyncSource(group);
    group->addListener(child);

    // Without a source to follow, the group has nothing to relay and the child keeps a null sync
    // info.
    group->connectListeners();
    EXPECT_EQ(child->getSyncInfo(), nullptr);
    group->setSyncSource(&source);
    source.addListener(group);
    // Connecting the source reaches the group, which passes the source's own info object on to
    // child in the same call. The pointer is compared, so a copy would fail.
    source.connectListeners();
    EXPECT_EQ(child->getSyncInfo(), &source.getSourceSyncInfo());
    group->connectListeners();
    EXPECT_EQ(child->getSyncInfo(), &source.getSourceSyncInfo());
    EXPECT_EQ(group->getSyncInfo(), &source.getSourceSyncInfo());
}

TEST_F(GroupTest, GeometryZeroIsTheBoxWhenThereIsOne) {
    VorbelGroup* group = addGroup(*top, context);
    group->getInnerGeometry() = Geometry{1, 2, 3, 4};
    // Without an added geometry, index 0 falls back to the inner one. Adding a box moves the inner
    // geometry to index 1.
    EXPECT_EQ(*group->getGeometry(0), (Geometry{1, 2, 3, 4}));
    group->addGeometry(Geometry{5, 6, 7, 8});
    EXPECT_EQ(*group->getGeometry(0), (Geometry{5, 6, 7, 8}));
    EXPECT_EQ(*group->getGeometry(1), (Geometry{1, 2, 3, 4}));
}

// Destruction: logged, every child deleted (nested groups with their
// insides), the group gone from the pool.
TEST_F(GroupTest, DeletingAGroupDeletesEverythingInside) {
    auto outer = makeGroup(context, nullptr, {.sampleIn = 1, .sampleOut = 1});
    outer->applyName("Outer");
    VorbelGroup* nested = addGroup(*outer, context, {.sampleIn = 1, .sampleOut = 1});
    auto* a = addModule<TracedModule>(*outer, context, &deleted, kDefaultBits, PortCounts{.sampleIn = 1, .sampleOut = 1});
    auto* b = addModule<TracedModule>(*nested, context, &deleted, kDefaultBits, PortCounts{.sampleIn = 1});
    ASSERT_TRUE(outer->linkVorbels({outer->getUID(), 0, a->getUID(), 0}, true));
    ASSERT_TRUE(outer->linkVorbels(cable(*a, 0, *nested, 0), true));
    ASSERT_TRUE(nested->linkVorbels({nested->getUID(), 0, b->getUID(), 0}, true));
    ParameterPool::instance().addGroup(outer.get(), false);
    // Copied now because nested is destroyed together with outer.
    const std::string nestedUID = nested->getUID();

    // Capturing starts right before the deletion, so the first and last messages have to be the
    // destructor's own and everything logged by the children falls between them.
    LogCapture log;
    outer.reset();
    // One traced module sits directly in outer and one in nested, so 2 proves that the deletion
    // went down a level.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(findVorbelByUID(nestedUID), nullptr);
    const auto messages = log.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Group *Outer* dtor in");
    EXPECT_EQ(messages.back(), "Group *Outer* dtor out");
}

} // namespace vorbel_group_test
} // namespace kestro
