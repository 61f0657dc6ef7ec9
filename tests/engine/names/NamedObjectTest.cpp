/*
 * Tests how a rename travels from NamedObject::setName through the single NameChangeBroadcaster to
 * the registered listeners. The broadcaster is shared by the whole process, so the fixture
 * releases it around each test. Listeners are registered as plain pointers to objects on the
 * test's stack.
 */
#include "engine/names/NameChangeBroadcaster.h"
#include "engine/names/NameChangeListener.h"
#include "engine/names/NamedObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace named_object_test {

// Keeps copies of both names, so the calls can be compared after the object has been renamed
// again.
class RecordingListener : public NameChangeListener {
public:
    void nameChanged(NamedObject* object, const std::string& oldName, const std::string& newName) override {
        calls.push_back({object, oldName, newName});
    }
    struct Call {
        NamedObject* object;
        std::string oldName;
        std::string newName;
    };
    std::vector<Call> calls;
};

// Most tests end with their listeners still registered. Without the release in TearDown, a rename
// in a later test would call a destroyed object.
class NameChangeTest : public ::testing::Test {
protected:
    void SetUp() override { NameChangeBroadcaster::release(); }
    void TearDown() override { NameChangeBroadcaster::release(); }
};

TEST_F(NameChangeTest, RenameReachesListenersWithOldAndNewName) {
    RecordingListener first;
    RecordingListener second;
    NameChangeBroadcaster::instance().addListener(&first);
    NameChangeBroadcaster::instance().addListener(&second);
    NamedObject object;
    object.setName("Gain");      // from the empty name
    object.setName("Gain");      // the same name is silent
    object.setName("Main Gain");
    for (const auto* l : {&first, &second}) {
        // Three setName calls but two notices, as the repeated name makes none. The ASSERT guards
        // the indexing below.
        ASSERT_EQ(l->calls.size(), 2u);
        EXPECT_EQ(l->calls[0].object, &object);
        EXPECT_EQ(l->calls[0].oldName, "");
        EXPECT_EQ(l->calls[0].newName, "Gain");
        EXPECT_EQ(l->calls[1].oldName, "Gain");
        EXPECT_EQ(l->calls[1].newName, "Main Gain");
    }
    EXPECT_EQ(object.getName(), "Main Gain");
}

TEST_F(NameChangeTest, ListenerEntriesCountSeparately) {
    RecordingListener twice;
    RecordingListener never;
    auto& b = NameChangeBroadcaster::instance();
    b.addListener(&twice);
    b.addListener(&twice);
    b.addListener(nullptr);
    b.removeListener(&never); // never added: nothing changes
    // Two entries for the same listener; the null pointer was not added.
    EXPECT_EQ(b.listenerCount(), 2u);

    NamedObject object;
    object.setName("a");
    EXPECT_EQ(twice.calls.size(), 2u);

    b.removeListener(&twice); // one of the two entries
    object.setName("b");
    // The first rename made two calls and the second only one, since removal took away a single
    // entry: 2 + 1 = 3.
    EXPECT_EQ(twice.calls.size(), 3u);
}

TEST_F(NameChangeTest, ListenerRemovingItselfDoesNotRunPastTheList) {
    // Removes itself while the broadcaster is in the middle of notifying, so the list shrinks
    // under the running loop.
    struct SelfRemover : NameChangeListener {
        void nameChanged(NamedObject*, const std::string&, const std::string&) override {
            ++calls;
            NameChangeBroadcaster::instance().removeListener(this);
        }
        int calls = 0;
    } remover;
    NameChangeBroadcaster::instance().addListener(&remover);
    NamedObject object;
    object.setName("x");
    object.setName("y");
    // The call for "x" removed the only entry, so "y" reaches nobody.
    EXPECT_EQ(remover.calls, 1);
}

} // namespace named_object_test
} // namespace kestro
