#include "engine/idle/GuiIdleGroup.h"
#include "tests/engine/idle/IdleTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestro {
namespace gui_idle_group_test {

using test::JournalListener;
using test::kMs;
using test::kStart;
using test::seconds;
using Journal = std::vector<std::string>;

TEST(GuiIdleGroup, SixtyPerSecondFiresOnceTwentyMsHavePassed) {
    Journal journal;
    JournalListener a("A", journal), b("B", journal);
    GuiIdleGroup group(60.0, seconds(kStart));
    group.addListener(&a);
    group.addListener(&b);

    group.tickAt(seconds(kStart + 10 * kMs));
    EXPECT_TRUE(journal.empty());
    group.tickAt(seconds(kStart + 20 * kMs));
    EXPECT_EQ(journal, (Journal{"A", "B"}));
    EXPECT_NEAR(a.lastMs, 20.0, 1e-6);
    EXPECT_NEAR(b.lastMs, 20.0, 1e-6);
}

TEST(GuiIdleGroup, ExtraListenerFirstThenListInOrderWithDuplicates) {
    Journal journal;
    JournalListener extra("X", journal), a("A", journal), b("B", journal);
    GuiIdleGroup group(60.0, seconds(kStart));
    group.addListener(&a);
    group.addListener(&b);
    group.addListener(&a);
    group.addListener(nullptr);
    group.setExtraListener(&extra);
    EXPECT_EQ(group.listenerCount(), 3u);

    group.tickAt(seconds(kStart + 20 * kMs));
    EXPECT_EQ(journal, (Journal{"X", "A", "B", "A"}));

    journal.clear();
    EXPECT_TRUE(group.removeListener(&a)); // the first entry only
    group.setExtraListener(nullptr);
    group.tickAt(seconds(kStart + 40 * kMs));
    EXPECT_EQ(journal, (Journal{"B", "A"}));
}

TEST(GuiIdleGroup, RemovingWhatIsNotThereChangesNothing) {
    Journal journal;
    JournalListener a("A", journal), b("B", journal);
    GuiIdleGroup group(60.0, seconds(kStart));
    group.addListener(&a);
    EXPECT_FALSE(group.removeListener(&b));
    EXPECT_FALSE(group.removeListener(nullptr));
    EXPECT_EQ(group.listenerCount(), 1u);
    group.tickAt(seconds(kStart + 20 * kMs));
    EXPECT_EQ(journal, (Journal{"A"}));
}

// A listener of the list [A, B, C, D] changes the group from its OnIdle on
// the first fire; the rest of that fire and the next one call what is left,
// each entry once.
TEST(GuiIdleGroup, ListChangedDuringATick) {
    struct Case {
        const char* what;
        int actor;       // index of the listener that acts
        int removed;     // index of the listener it removes, -1 for none
        bool addsE;      // it adds a new listener E
        Journal first;
        Journal second;
    };
    const Case cases[] = {
        {"removes itself", 1, 1, false, {"A", "B", "C", "D"}, {"A", "C", "D"}},
        {"removes an earlier one", 2, 0, false, {"A", "B", "C", "D"}, {"B", "C", "D"}},
        {"removes a later one", 1, 2, false, {"A", "B", "D"}, {"A", "B", "D"}},
        {"removes the last", 0, 3, false, {"A", "B", "C"}, {"A", "B", "C"}},
        {"adds a listener", 1, -1, true, {"A", "B", "C", "D"}, {"A", "B", "C", "D", "E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Journal journal;
        std::vector<std::unique_ptr<JournalListener>> listeners;
        for (const char* name : {"A", "B", "C", "D", "E"})
            listeners.push_back(std::make_unique<JournalListener>(name, journal));
        GuiIdleGroup group(60.0, seconds(kStart));
        for (int i = 0; i < 4; ++i)
            group.addListener(listeners[i].get());

        JournalListener& actor = *listeners[c.actor];
        actor.action = [&] {
            if (actor.calls != 1)
                return;
            if (c.removed >= 0) {
                EXPECT_TRUE(group.removeListener(listeners[c.removed].get()));
            }
            if (c.addsE)
                group.addListener(listeners[4].get());
        };

        group.tickAt(seconds(kStart + 20 * kMs));
        EXPECT_EQ(journal, c.first);
        journal.clear();
        group.tickAt(seconds(kStart + 40 * kMs));
        EXPECT_EQ(journal, c.second);
    }
}

// A modal dialog opened from A ticks the same group; B leaves inside that
// nested fire. The outer fire goes on with C and does not call B again.
TEST(GuiIdleGroup, RemovalInsideANestedTickKeepsTheOuterTickRight) {
    Journal journal;
    JournalListener a("A", journal), b("B", journal), c("C", journal);
    GuiIdleGroup group(60.0, seconds(kStart));
    group.addListener(&a);
    group.addListener(&b);
    group.addListener(&c);
    a.action = [&] {
        if (a.calls == 1)
            group.tickAt(seconds(kStart + 40 * kMs));
    };
    b.action = [&] { group.removeListener(&b); };

    group.tickAt(seconds(kStart + 20 * kMs));
    EXPECT_EQ(journal, (Journal{"A", "A", "B", "C", "C"}));
}

// A listener that throws (a preset file that turned out to be a folder)
// neither escapes the tick nor stops the others; the group stays usable,
// removals after it included.
TEST(GuiIdleGroup, AThrowingListenerIsContainedAndTheGroupStaysWhole) {
    for (const bool asExtra : {false, true}) {
        SCOPED_TRACE(asExtra ? "extra listener" : "list entry");
        Journal journal;
        JournalListener a("A", journal), b("B", journal), c("C", journal);
        b.action = [] { throw std::runtime_error("Is a directory"); };
        GuiIdleGroup group(60.0, seconds(kStart));
        group.addListener(&a);
        if (asExtra)
            group.setExtraListener(&b);
        else
            group.addListener(&b);
        group.addListener(&c);

        EXPECT_NO_THROW(group.tickAt(seconds(kStart + 20 * kMs)));
        EXPECT_EQ(journal, asExtra ? (Journal{"B", "A", "C"}) : (Journal{"A", "B", "C"}));

        journal.clear();
        EXPECT_TRUE(group.removeListener(&a));
        group.setExtraListener(nullptr);
        EXPECT_NO_THROW(group.tickAt(seconds(kStart + 40 * kMs)));
        EXPECT_EQ(journal, asExtra ? (Journal{"C"}) : (Journal{"B", "C"}));
    }
}

} // namespace gui_idle_group_test
} // namespace kestro
