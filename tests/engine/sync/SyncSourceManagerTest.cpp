/*
 * Checks how the manager stores its sources, how it tells listeners about additions and removals,
 * and how a publish reaches the registered sources. Source counts the publish calls it gets, and
 * Window writes down each notice as text, so a test can compare a whole history, order included.
 */
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceListener.h"
#include "engine/sync/SyncSourceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace sync_source_manager_test {

struct Source : SyncSource {
    explicit Source(std::string uid) : uid(std::move(uid)) {}
    std::string getSourceUID() const override { return uid; }
    // Counts the call and then runs the base version, so the double still behaves as a real
    // source.
    void connectListeners() override {
        ++published;
        SyncSource::connectListeners();
    }
    std::string uid;
    int published = 0;
};

struct Window : SyncSourceListener {
    void syncSourceAdded(SyncSource* s) override { events.push_back("+" + s->getSourceUID()); }
    void syncSourceRemoved(SyncSource* s) override { events.push_back("-" + s->getSourceUID()); }
    std::vector<std::string> events;
};

TEST(SyncSourceManager, KeepsSourcesOnceInRegistrationOrderAndTellsListeners) {
    SyncSourceManager manager;
    Source a("A"), b("B"), c("C");
    Window window;
    manager.addListener(&window);
    manager.addSource(&b);
    manager.addSource(&a);
    // Adding b again and adding null must change nothing, so neither shows up in the events.
    manager.addSource(&b);
    manager.addSource(nullptr);
    manager.addSource(&c);
    manager.removeSource(&a);
    manager.removeSource(&a);
    manager.removeSource(nullptr);
    EXPECT_EQ(window.events, (std::vector<std::string>{"+B", "+A", "+C", "-A"}));

    // The vector already holds a, which is no longer registered, so the expected a, b, c shows
    // that getSources appends to what it is given.
    std::vector<SyncSource*> sources{&a};
    manager.getSources(sources);
    EXPECT_EQ(sources, (std::vector<SyncSource*>{&a, &b, &c}));
}

TEST(SyncSourceManager, ListenersAreKeptAsAddedAndRemovedOneAtATime) {
    SyncSourceManager manager;
    Source a("A");
    Window window, other;
    manager.addListener(&window);
    manager.addListener(&window);
    manager.addListener(nullptr);
    manager.addListener(&other);
    manager.addSource(&a);
    EXPECT_EQ(window.events, (std::vector<std::string>{"+A", "+A"}));

    // Each call takes off one of the two entries for window, so the third finds none and returns
    // false.
    EXPECT_TRUE(manager.removeListener(&window));
    EXPECT_TRUE(manager.removeListener(&window));
    EXPECT_FALSE(manager.removeListener(&window));
    EXPECT_FALSE(manager.removeListener(nullptr));
    manager.removeSource(&a);
    EXPECT_EQ(window.events.size(), 2u);
    EXPECT_EQ(other.events, (std::vector<std::string>{"+A", "-A"}));
}

TEST(SyncSourceManager, PublishCallsEveryRegisteredSourceOnce) {
    SyncSourceManager manager;
    Source a("A"), b("B"), unregistered("U");
    manager.addSource(&a);
    manager.addSource(&b);
    manager.publish();
    manager.publish();
    // Here a leaves after two publishes while b stays for the third, hence 2 and 3.
    manager.removeSource(&a);
    manager.publish();
    EXPECT_EQ(a.published, 2);
    EXPECT_EQ(b.published, 3);
    EXPECT_EQ(unregistered.published, 0);
}

} // namespace sync_source_manager_test
} // namespace kestro
