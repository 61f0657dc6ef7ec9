/*
 * Checks the link between a sync source and its followers. A link has two halves, the follower's
 * pointer to its source and the source's list of listeners, and follow() sets both. Publishing
 * hands followers a pointer to the source's record, and a group passes on the record it follows
 * instead of its own. The tests link, publish, switch, close cycles and destroy either end, and
 * check that followers drop a record once its source is left or gone.
 */
#include "engine/sync/SyncListener.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace sync_source_test {

// Two of these can be registered with one manager and both still publish, so equal UIDs do not
// make them the same source.
struct Source : SyncSource {
    std::string getSourceUID() const override { return "UID_1"; }
};

struct Module : SyncListener {};

// Both sides at once, publishing like a group: it relays what it follows to
// its children and hands them nothing while it follows nothing.
struct Group : SyncListener, SyncSource {
    // Tells each of the two base parts about the other. The children depend on it: they must lose
    // their record as soon as the group stops following, without waiting for a publish.
    Group() {
        setChainedSource(this);
        setOwnerListener(this);
    }
    std::string getSourceUID() const override { return "UID_G"; }
    void connectListeners() override {
        if (getSyncSource())
            SyncSource::connectListeners();
        else
            disconnectListeners();
    }
};

// Sets the follower's half first, which also takes it off the list of a source it followed before.
// Without the second call the listener knows its source but receives no record.
void follow(SyncListener& listener, SyncSource& source) {
    listener.setSyncSource(&source);
    source.addListener(&listener);
}

TEST(SyncSource, IdsAreConsecutiveAndTheRecordStartsAtItsDefaults) {
    Source a, b;
    // The numbering runs on across sources, and others may exist before this test, so two
    // neighbours are compared instead of fixed numbers.
    EXPECT_EQ(b.getSourceSyncInfo().sourceId, a.getSourceSyncInfo().sourceId + 1);
    const SyncInfo& info = a.getSourceSyncInfo();
    EXPECT_EQ(info.tempo, 120);
    EXPECT_EQ(info.numerator, 4);
    EXPECT_EQ(info.denominator, 4);
    EXPECT_EQ(info.samplesToBarStart, 9999999);
    EXPECT_EQ(info.barLength, 4);
    EXPECT_EQ(info.previousPpqPos, -1);
    EXPECT_FALSE(info.playing);
}

TEST(SyncSource, PublishingHandsEveryFollowerTheSameRecord) {
    SyncSourceManager manager;
    Source source;
    Module a, b;
    follow(a, source);
    follow(b, source);
    // Module a is already listed by follow(), so adding it again, like adding null, must leave the
    // count at two.
    source.addListener(&a);
    source.addListener(nullptr);
    EXPECT_EQ(source.listenerCount(), 2u);
    EXPECT_EQ(a.getSyncSource(), &source);

    // Nobody publishes an unregistered source.
    manager.publish();
    EXPECT_EQ(a.getSyncInfo(), nullptr);

    manager.addSource(&source);
    manager.publish();
    // These compare addresses: followers share the source's own record, and a copy with equal
    // contents would fail.
    EXPECT_EQ(a.getSyncInfo(), &source.getSourceSyncInfo());
    EXPECT_EQ(b.getSyncInfo(), &source.getSourceSyncInfo());
}

TEST(SyncSource, LeavingASourceDropsItsRecord) {
    SyncSourceManager manager;
    Source first, second;
    manager.addSource(&first);
    manager.addSource(&second);
    Module module;
    follow(module, first);
    manager.publish();
    ASSERT_EQ(module.getSyncInfo(), &first.getSourceSyncInfo());

    module.setSyncSource(&second); // not yet added to the second source
    EXPECT_EQ(first.listenerCount(), 0u);
    EXPECT_EQ(module.getSyncInfo(), nullptr);
    manager.publish();
    EXPECT_EQ(module.getSyncInfo(), nullptr);

    second.addListener(&module);
    manager.publish();
    EXPECT_EQ(module.getSyncInfo(), &second.getSourceSyncInfo());

    module.setSyncSource(nullptr);
    EXPECT_EQ(module.getSyncSource(), nullptr);
    EXPECT_EQ(second.listenerCount(), 0u);
    EXPECT_EQ(module.getSyncInfo(), nullptr);
}

TEST(SyncSource, GroupsRelayTheRecordTheyFollow) {
    SyncSourceManager manager;
    Source outer;
    Group group, inner;
    Module direct, nested;
    // The groups register first: order of publishing must not matter.
    manager.addSource(&group);
    manager.addSource(&inner);
    manager.addSource(&outer);
    // Builds outer -> group -> direct and inner, then inner -> nested. The record has to pass two
    // groups to reach nested, and a single publish must be enough.
    follow(group, outer);
    follow(direct, group);
    follow(inner, group);
    follow(nested, inner);

    manager.publish();
    EXPECT_EQ(group.getSyncInfo(), &outer.getSourceSyncInfo());
    EXPECT_EQ(direct.getSyncInfo(), &outer.getSourceSyncInfo());
    EXPECT_EQ(nested.getSyncInfo(), &outer.getSourceSyncInfo());

    // A group that stops following leaves its children unsynced.
    group.setSyncSource(nullptr);
    // The drop passes through both levels at once. The publish below must not bring the record
    // back, although direct, inner and nested still keep their links.
    EXPECT_EQ(direct.getSyncInfo(), nullptr);
    EXPECT_EQ(nested.getSyncInfo(), nullptr);
    manager.publish();
    EXPECT_EQ(direct.getSyncInfo(), nullptr);
    EXPECT_EQ(nested.getSyncInfo(), nullptr);
    EXPECT_EQ(inner.getSyncInfo(), nullptr);
}

// Groups that follow each other (a layout file can link them so): leaving,
// publishing and destroying must end, each record dropped as usual.
TEST(SyncSource, ACycleOfGroupsCanBeUnlinkedAndDestroyed) {
    for (int length : {1, 2, 3}) {
        SCOPED_TRACE(length);
        SyncSourceManager manager;
        std::vector<std::unique_ptr<Group>> groups;
        for (int i = 0; i < length; ++i) {
            groups.push_back(std::make_unique<Group>());
            manager.addSource(groups.back().get());
        }
        Module child;
        follow(child, *groups[0]);
        // Closes the ring: with length 3, group 0 follows 1, 1 follows 2 and 2 follows 0. With
        // length 1 the group follows itself.
        for (int i = 0; i < length; ++i)
            follow(*groups[i], *groups[(i + 1) % length]);
        manager.publish();
        // No plain source feeds the ring, so there is no record to relay and the child outside it
        // gets none.
        EXPECT_EQ(child.getSyncInfo(), nullptr);

        groups[0]->setSyncSource(nullptr);
        EXPECT_EQ(groups[0]->getSyncSource(), nullptr);
        EXPECT_EQ(child.getSyncInfo(), nullptr);
        // Follow again, then destroy the cycle one by one.
        follow(*groups[0], *groups[1 % length]);
        // Each group is unregistered before it is destroyed, so the manager is not left with a
        // pointer to a dead one. With length 2 or 3 the remaining groups are still linked when
        // group 0 goes.
        for (auto& group : groups) {
            manager.removeSource(group.get());
            group.reset();
        }
        EXPECT_EQ(child.getSyncSource(), nullptr);
        EXPECT_EQ(child.getSyncInfo(), nullptr);
    }
}

TEST(SyncSource, ADestroyedSourceLeavesNoReferenceBehind) {
    SyncSourceManager manager;
    Group group;
    Module direct, nested;
    auto source = std::make_unique<Source>();
    manager.addSource(source.get());
    follow(direct, *source);
    follow(group, *source);
    follow(nested, group);
    manager.publish();
    ASSERT_EQ(nested.getSyncInfo(), &source->getSourceSyncInfo());

    manager.removeSource(source.get());
    source.reset();
    EXPECT_EQ(direct.getSyncSource(), nullptr);
    EXPECT_EQ(direct.getSyncInfo(), nullptr);
    EXPECT_EQ(group.getSyncSource(), nullptr);
    EXPECT_EQ(nested.getSyncInfo(), nullptr);
    // Just the links to the destroyed source are cut. The link from nested to group stays, now
    // without a record.
    EXPECT_EQ(nested.getSyncSource(), &group);
}

TEST(SyncSource, ADestroyedListenerLeavesItsSource) {
    Source source;
    Module stays;
    follow(stays, source);
    {
        Module goes;
        follow(goes, source);
        EXPECT_EQ(source.listenerCount(), 2u);
    }
    EXPECT_EQ(source.listenerCount(), 1u);
    // A group as listener: its source facet is gone before its listener facet.
    auto group = std::make_unique<Group>();
    follow(*group, source);
    group.reset();
    EXPECT_EQ(source.listenerCount(), 1u);
    // Publishes directly, without a manager. An entry left behind by goes or by the group would be
    // called here after its object is gone.
    source.connectListeners();
    EXPECT_EQ(stays.getSyncInfo(), &source.getSourceSyncInfo());
}

} // namespace sync_source_test
} // namespace kestro
