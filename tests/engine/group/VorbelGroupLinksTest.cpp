/*
 * Exercises linkVorbels, unlinkVorbels and removeChild on a small graph and checks that three
 * views of a cable agree: the record in the group's link list, the connection held by the
 * listener, and the connection counts on both ports. Inside a group its own UID stands for a
 * connector: as producer for the input connector, as listener for the output connector. The
 * numbers 1 to 4 at the end of log lines follow from this: 1 is group input to group output, 2
 * child to group output, 3 group input to child, 4 child to child. The fake context counts lock
 * calls and can be told to fail them.
 */
#include "engine/group/VorbelGroup.h"

#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace vorbel_group_links_test {

using test::addGroup;
using test::addModule;
using test::cable;
using test::EventSource;
using test::FakeEngineContext;
using test::FakeVorbelContext;
using test::GainModule;
using test::LogCapture;
using test::makeGroup;
using test::PortCounts;
using test::pullSampleBlock;
using test::RampSource;
using test::SinkModule;

constexpr std::int32_t kBlock = 64;

// A layout: top > {ramp, events, gain, sink, group G (1 sample in, 1
// sample out) > {inner gain}} and a module in no group.
class GroupLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ramp = addModule<RampSource>(*top, context);
        events = addModule<EventSource>(*top, context);
        gain = addModule<GainModule>(*top, context, 2.0);
        sink = addModule<SinkModule>(*top, context, PortCounts{.sampleIn = 1});
        group = addGroup(*top, context, {.sampleIn = 1, .sampleOut = 1});
        inner = addModule<GainModule>(*group, context, 3.0);
        // The stray module gets the same context but is never added to a group, so its UID is
        // known while no group lists it.
        ASSERT_TRUE(stray.init(&context, context.getDSPInfo()));
    }

    // Everything a failed link must leave alone.
    struct Snapshot {
        // Links are compared record by record, connections and port counts as totals over the
        // whole layout.
        std::vector<LinkInfo> topLinks, groupLinks;
        std::size_t connections = 0;
        std::int32_t counts = 0;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() {
        Snapshot s{top->getLinks(), group->getLinks()};
        // The connectors are listed by hand because they are not children of the group, yet cables
        // at the group's ports end at them on the inside.
        std::vector<Vorbel*> all{ramp, events, gain, sink, group, inner, &stray, group->getInputConnector(),
                                 group->getOutputConnector()};
        for (Vorbel* m : all) {
            s.connections += m->getConnections().size();
            for (int d : {DirectionInput, DirectionOutput})
                for (const ChannelInfo& port : m->getChannels(d))
                    s.counts += port.connectionCount;
        }
        return s;
    }

    // Declared first so that it is destroyed last: the groups and modules below were initialised
    // with its address. The raw pointers further down are owned by the group each module was added
    // to.
    FakeEngineContext context{kBlock};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    RampSource* ramp = nullptr;
    EventSource* events = nullptr;
    GainModule* gain = nullptr;
    SinkModule* sink = nullptr;
    VorbelGroup* group = nullptr;
    GainModule* inner = nullptr;
    GainModule stray{1.0};
};

// Every refusal changes nothing and logs exactly these lines (or none).
TEST_F(GroupLinksTest, RefusalsChangeNothingAndLogTheirReason) {
    const LinkInfo made = cable(*ramp, 0, *gain, 0);
    // This cable stays in place during the whole table: the duplicate case repeats it, and it
    // gives the snapshot something that a bad refusal could damage.
    ASSERT_TRUE(top->linkVorbels(made, true));
    const std::string G = group->getUID();
    const std::string I = inner->getUID();

    // The field in is the group asked to make the link, which decides what counts as a child. An
    // empty list of lines means that the refusal is silent, as for a listener outside the group.
    struct Case {
        const char* what;
        VorbelGroup* in;
        LinkInfo link;
        std::vector<std::string> lines;
    };
    // Each port list used in the index cases has one port, so the highest valid index is 0 and the
    // text reads "vs 0" for both ends; channels 1, 2, 3 and -1 are out of range. For a cable into
    // the group's own output, a producer that exists outside gets another message than a UID
    // nobody has. Between children both end in "no callee".
    const std::vector<Case> cases = {
        {"duplicate", top.get(), made, {"linkVorbels - link already exist"}},
        {"listener not in the group", top.get(), cable(*ramp, 0, *inner, 0), {}},
        {"producer not in the group", top.get(), cable(*inner, 0, *gain, 0), {"linkVorbels - no callee"}},
        {"producer unknown", top.get(), {"UID_nobody", 0, gain->getUID(), 0}, {"linkVorbels - no callee"}},
        {"into a group output from outside", group, {ramp->getUID(), 0, G, 0},
         {"attempted to link something outside of this to this?!"}},
        {"into a group output from a module in no group", group, {stray.getUID(), 0, G, 0},
         {"attempted to link something outside of this to this?!"}},
        {"into a group output from nobody", group, {"UID_nobody", 0, G, 0}, {"linkVorbels - no callee"}},
        {"input one past the last", top.get(), cable(*ramp, 0, *gain, 1),
         {"linkVorbels - invalid channel index 4", "src: " + ramp->getUID() + " dst: " + gain->getUID(),
          "src: 0vs 0", "dst: 1vs 0"}},
        {"output one past the last", top.get(), cable(*ramp, 1, *sink, 0),
         {"linkVorbels - invalid channel index 4", "src: " + ramp->getUID() + " dst: " + sink->getUID(),
          "src: 1vs 0", "dst: 0vs 0"}},
        {"negative channel", top.get(), cable(*ramp, -1, *sink, 0),
         {"linkVorbels - invalid channel index 4", "src: " + ramp->getUID() + " dst: " + sink->getUID(),
          "src: -1vs 0", "dst: 0vs 0"}},
        {"group input to group output, bad output", group, {G, 0, G, 1},
         {"linkVorbels - invalid channel index 1", "src: " + G + " dst: " + G, "src: 0vs 0", "dst: 1vs 0"}},
        {"into a group output, bad input", group, {I, 0, G, 2},
         {"linkVorbels - invalid channel index 2", "src: " + I + " dst: " + G, "src: 0vs 0", "dst: 2vs 0"}},
        {"from a group input, bad output", group, {G, 3, I, 0},
         {"linkVorbels - invalid channel index 3", "src: " + G + " dst: " + I, "src: 3vs 0", "dst: 0vs 0"}},
        {"MIDI output into a sample input", top.get(), cable(*events, 0, *gain, 0),
         {"linkVorbels - non-matching channel types 4", "src: 1 dst: 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Snapshot before = snapshot();
        // A new capture for each case, so that messages() holds the lines of this call alone and
        // an extra line fails the comparison.
        LogCapture log;
        EXPECT_FALSE(c.in->linkVorbels(c.link, true));
        EXPECT_EQ(log.messages(), c.lines);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.containsError(line)) << line;
        EXPECT_TRUE(snapshot() == before);
    }
}

// A group without inputs has no input connector and one without outputs
// no output connector: cables at those sides are refused.
TEST_F(GroupLinksTest, CableAtASideWithoutConnectorIsRefused) {
    // With only an output the group has no input connector, and with only an input it has no
    // output connector. Each cable below is aimed at the side that is missing.
    VorbelGroup* sourceOnly = addGroup(*top, context, {.sampleOut = 1});
    VorbelGroup* sinkOnly = addGroup(*top, context, {.sampleIn = 1});
    auto* a = addModule<GainModule>(*sourceOnly, context, 1.0);
    auto* b = addModule<GainModule>(*sinkOnly, context, 1.0);
    LogCapture log;
    EXPECT_FALSE(sourceOnly->linkVorbels({sourceOnly->getUID(), 0, a->getUID(), 0}, true));
    EXPECT_FALSE(sinkOnly->linkVorbels({b->getUID(), 0, sinkOnly->getUID(), 0}, true));
    EXPECT_TRUE(log.containsError("linkVorbels - invalid channel index 3"));
    EXPECT_TRUE(log.containsError("linkVorbels - invalid channel index 2"));
    EXPECT_TRUE(sourceOnly->getLinks().empty());
    EXPECT_TRUE(sinkOnly->getLinks().empty());
    // Unlinking such a cable has to come through as well, although there is no connector to look
    // up.
    sourceOnly->unlinkVorbels({sourceOnly->getUID(), 0, a->getUID(), 0}, true);
    sinkOnly->unlinkVorbels({b->getUID(), 0, sinkOnly->getUID(), 0}, true);
}

// When the graph lock cannot be taken the cable is not made: a render
// could be walking the very lists the link changes.
TEST_F(GroupLinksTest, LinkIsRefusedWhenTheGraphLockFails) {
    const std::string G = group->getUID();
    const std::string I = inner->getUID();
    struct Case {
        VorbelGroup* in;
        LinkInfo link;
        const char* line;
    };
    // One valid cable for each of the four link paths. They would be made if the lock worked, so
    // the refusal has no other cause.
    const Case cases[] = {
        {group, {G, 0, G, 0}, "linkVorbels mutex lock failed 1"},
        {group, {I, 0, G, 0}, "linkVorbels mutex lock failed 2"},
        {group, {G, 0, I, 0}, "linkVorbels mutex lock failed 3"},
        {top.get(), cable(*ramp, 0, *gain, 0), "linkVorbels mutex lock failed 4"},
    };
    context.failLock = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Snapshot before = snapshot();
        LogCapture log;
        EXPECT_FALSE(c.in->linkVorbels(c.link, true));
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.line});
        EXPECT_TRUE(snapshot() == before);
    }
    // Without asking for the lock the cable is made.
    EXPECT_TRUE(top->linkVorbels(cable(*ramp, 0, *gain, 0), false));
}

// A cable made: counted on both ports, the listener's connection names the
// connector for the group's own UID, the record kept as given; the lock is
// taken only when asked for.
TEST_F(GroupLinksTest, LinkCountsBothEndsAndKeepsTheRecordAsGiven) {
    const std::string G = group->getUID();
    GroupConnector* in = group->getInputConnector();
    GroupConnector* out = group->getOutputConnector();
    // The producer and listener are the modules that really carry the connection. For the group's
    // own UID that is a connector, while the link record goes on naming the group.
    struct Case {
        const char* what;
        VorbelGroup* owner;
        LinkInfo link;
        Vorbel* producer;
        Vorbel* listener;
        bool lockGraph;
    } cases[] = {
        {"group input to group output", group, {G, 0, G, 0}, in, out, true},
        {"child to group output", group, cable(*inner, 0, *group, 0), inner, out, false},
        {"group input to child", group, cable(*group, 0, *inner, 0), in, inner, true},
        {"child to child", top.get(), cable(*ramp, 0, *gain, 0), ramp, gain, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int locks = context.lockCalls;
        const std::size_t before = c.listener->getConnections().size();
        // Each pass removes its cable again at the end, so the port counts go 0, 1, 0 and the
        // cases do not depend on each other.
        ASSERT_TRUE(c.owner->linkVorbels(c.link, c.lockGraph));
        EXPECT_EQ(context.lockCalls - locks, c.lockGraph ? 1 : 0);
        // The lock must be released again by the time the call returns, or later renders would be
        // shut out.
        EXPECT_FALSE(context.held);
        EXPECT_EQ(c.owner->getLinks().back(), c.link);
        EXPECT_EQ(c.producer->getChannels(DirectionOutput)[0].connectionCount, 1);
        EXPECT_EQ(c.listener->getChannels(DirectionInput)[0].connectionCount, 1);
        ASSERT_EQ(c.listener->getConnections().size(), before + 1);
        const InputConnection& made = c.listener->getConnections().back();
        EXPECT_EQ(made.source, c.producer);
        // The connection stores addresses of elements in the port lists, so a list must not be
        // rebuilt while a cable still uses it.
        EXPECT_EQ(made.input, &c.listener->getChannels(DirectionInput)[0]);
        EXPECT_EQ(made.sourceOutput, &c.producer->getChannels(DirectionOutput)[0]);

        c.owner->unlinkVorbels(c.link, true);
        EXPECT_EQ(c.producer->getChannels(DirectionOutput)[0].connectionCount, 0);
        EXPECT_EQ(c.listener->getChannels(DirectionInput)[0].connectionCount, 0);
        EXPECT_EQ(c.listener->getConnections().size(), before);
        EXPECT_TRUE(c.owner->getLinks().empty() || c.owner->getLinks().back() != c.link);
    }
}

TEST_F(GroupLinksTest, ContextWithoutGraphLockStillLinks) {
    // This context offers no graph lock. That is logged, but unlike a lock that fails it does not
    // stop the cable from being made.
    FakeVorbelContext plain(kBlock);
    auto lone = makeGroup(plain, nullptr);
    auto* a = addModule<RampSource>(*lone, plain);
    auto* b = addModule<GainModule>(*lone, plain, 1.0);
    LogCapture log;
    EXPECT_TRUE(lone->linkVorbels(cable(*a, 0, *b, 0), true));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"linkVorbels - no instance!"});
    lone->unlinkVorbels(cable(*a, 0, *b, 0), true);
    EXPECT_EQ(b->getChannels(DirectionInput)[0].connectionCount, 0);
}

// Removing a cable into a module without outputs always takes the lock.
TEST_F(GroupLinksTest, UnlinkTakesTheLockForSinksEvenWhenNotAsked) {
    const LinkInfo intoSink = cable(*ramp, 0, *sink, 0);
    const LinkInfo intoGain = cable(*ramp, 0, *gain, 0);
    ASSERT_TRUE(top->linkVorbels(intoSink, false));
    ASSERT_TRUE(top->linkVorbels(intoGain, false));
    // The gain has an output and the sink has none: the first unlink leaves the lock count alone,
    // the second raises it by one, although both pass false.
    int locks = context.lockCalls;
    top->unlinkVorbels(intoGain, false);
    EXPECT_EQ(context.lockCalls, locks);
    top->unlinkVorbels(intoSink, false);
    EXPECT_EQ(context.lockCalls, locks + 1);
    EXPECT_FALSE(context.held);
    EXPECT_TRUE(top->getLinks().empty());
}

// A failed lock on unlinking is logged after the cable is removed anyway:
// the caller is about to delete one of the ends.
TEST_F(GroupLinksTest, UnlinkLockFailureIsLoggedAndTheCableStillGoes) {
    const std::string G = group->getUID();
    ASSERT_TRUE(group->linkVorbels({G, 0, inner->getUID(), 0}, true));
    // Set only after the link is made, as linking with a failing lock would be refused.
    context.failLock = true;
    LogCapture log;
    group->unlinkVorbels({G, 0, inner->getUID(), 0}, true);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"unlinkVorbels mutex lock failed 3"});
    EXPECT_TRUE(inner->getConnections().empty());
    EXPECT_TRUE(group->getLinks().empty());
}

TEST_F(GroupLinksTest, UnlinkLeavesTheRecordWhenAnEndIsGone) {
    auto* doomed = addModule<RampSource>(*top, context);
    const LinkInfo link = cable(*doomed, 0, *gain, 0);
    ASSERT_TRUE(top->linkVorbels(link, true));
    const std::string uid = doomed->getUID();
    // Taken out of the registry as if deleted, the cable still in place.
    unregisterVorbelUID(uid, doomed);
    // With the producer's UID unknown the unlink cannot find both ends and keeps the record, so
    // the same call can still finish the work later.
    top->unlinkVorbels(link, true);
    EXPECT_EQ(top->getLinks(), std::vector<LinkInfo>{link});
    // The module itself was alive all the time, as top owns it. Putting its UID back lets the
    // second unlink find it.
    registerVorbelUID(uid, doomed);
    top->unlinkVorbels(link, true);
    EXPECT_TRUE(top->getLinks().empty());
}

// Unlinking a record that was never made must not take the count of the
// real cable on the same port.
TEST_F(GroupLinksTest, UnlinkingACableThatIsNotThereKeepsTheOthers) {
    // Starts at 5 where ramp starts at 0, so the sample read at the end tells which source is
    // connected.
    auto* other = addModule<RampSource>(*top, context, 5.0);
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *gain, 0), true));
    LogCapture log;
    top->unlinkVorbels(cable(*other, 0, *gain, 0), true);
    EXPECT_EQ(gain->getChannels(DirectionInput)[0].connectionCount, 1);
    EXPECT_EQ(ramp->getChannels(DirectionOutput)[0].connectionCount, 1);
    EXPECT_EQ(other->getChannels(DirectionOutput)[0].connectionCount, 0);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(top->getLinks().size(), 1u);
    // Sample 3 of ramp is 3, which the gain doubles to 6. The other source would give 8 there, and
    // so 16.
    EXPECT_EQ(pullSampleBlock(*gain, 0, 0)[3], 6.0);
}

TEST_F(GroupLinksTest, RemovingAChildRemovesItsCables) {
    // Its cable shares the producer with one of gain's cables but does not touch gain, so it must
    // survive the removal.
    auto* second = addModule<GainModule>(*top, context, 1.0);
    const LinkInfo kept = cable(*ramp, 0, *second, 0);
    ASSERT_TRUE(top->linkVorbels(cable(*ramp, 0, *gain, 0), true));
    ASSERT_TRUE(top->linkVorbels(cable(*gain, 0, *sink, 0), true));
    ASSERT_TRUE(top->linkVorbels(kept, true));
    ASSERT_TRUE(top->linkVorbels(cable(*gain, 0, *group, 0), true));

    // removeChild hands the module over to the caller, so the unique_ptr takes it and gain stays
    // usable until the end of the test.
    std::unique_ptr<Vorbel> removed(top->removeChild(gain->getUID(), true, true));
    ASSERT_EQ(removed.get(), gain);
    EXPECT_EQ(top->getLinks(), std::vector<LinkInfo>{kept});
    EXPECT_TRUE(sink->getConnections().empty());
    EXPECT_TRUE(group->getConnections().empty());
    // ramp had two cables, to gain and to second, and keeps the one to second.
    EXPECT_EQ(ramp->getChannels(DirectionOutput)[0].connectionCount, 1);
    EXPECT_EQ(gain->getChannels(DirectionInput)[0].connectionCount, 0);
    EXPECT_EQ(gain->getParentGroup(), nullptr);
    EXPECT_EQ(top->findChild(gain->getUID()), nullptr);

}

// A UID that is no child (here the group's own) still loses its cables.
TEST_F(GroupLinksTest, RemovingAUIDThatIsNoChildRemovesItsCables) {
    const std::string G = group->getUID();
    // A cable from inner to itself does not name the group's UID, so it is the one record that
    // stays.
    const LinkInfo inside = cable(*inner, 0, *inner, 0);
    ASSERT_TRUE(group->linkVorbels({G, 0, inner->getUID(), 0}, true));
    ASSERT_TRUE(group->linkVorbels(inside, true));
    ASSERT_TRUE(group->linkVorbels({G, 0, G, 0}, true));
    // No child matches, so nothing is returned, but the two cables that name G are removed. The
    // input connector was the producer of both, so its count drops from 2 to 0.
    EXPECT_EQ(group->removeChild(G, true, true), nullptr);
    EXPECT_EQ(group->getLinks(), std::vector<LinkInfo>{inside});
    EXPECT_EQ(group->getInputConnector()->getChannels(DirectionOutput)[0].connectionCount, 0);
    EXPECT_TRUE(group->getOutputConnector()->getConnections().empty());
}

// The function goes by the UID strings alone, as these names belong to no module. A cable matches
// by either end, and the one from A to A is taken once, not twice.
TEST(CollectLinksOf, PicksTheCablesOfOneModuleInOrder) {
    const std::vector<LinkInfo> links = {
        {"A", 0, "B", 0}, {"C", 0, "D", 1}, {"B", 1, "A", 0}, {"A", 2, "A", 3}, {"E", 0, "F", 0}};
    // The list already holds an entry, to show that results are appended and earlier content
    // stays.
    std::vector<LinkInfo> out{{"X", 0, "Y", 0}};
    collectLinksOf(links, "A", out);
    EXPECT_EQ(out, (std::vector<LinkInfo>{{"X", 0, "Y", 0}, {"A", 0, "B", 0}, {"B", 1, "A", 0}, {"A", 2, "A", 3}}));
}

} // namespace vorbel_group_links_test
} // namespace kestro
