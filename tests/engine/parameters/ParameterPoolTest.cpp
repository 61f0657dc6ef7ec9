/*
 * Checks how the pool registers sources, parameters and groups, and how it makes, refuses and
 * drops links between parameters. The recording registry and windows turn the pool's calls into
 * text lines, which the tests compare in order. A link made through the pool is also stored in the
 * owner of its source parameter, so tests look at both getLinks() and linkCount(). The pool is one
 * shared instance, which the fixture releases before and after each test. Windows and sources
 * local to a test must leave the pool before they go out of scope.
 */
#include "engine/parameters/ParameterPool.h"

#include "engine/osc/OSCCallback.h"
#include "engine/osc/OSCRegistry.h"
#include "engine/parameters/ParameterPoolGroup.h"
#include "engine/parameters/VirtualParameter.h"

#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/RecordingParameterSource.h"

#include <gtest/gtest.h>

#include <thread>

namespace kestro {
namespace parameter_pool_test {

using test::label;
using test::RecordingPoolWindow;
using test::RecordingSource;
using Calls = std::vector<std::string>;

// Installs itself as the registry for as long as it lives, so the pool's OSC calls end up in
// calls. The destructor installs null, which keeps later code from reaching a destroyed object.
class RecordingRegistry : public OSCRegistry {
public:
    RecordingRegistry() { install(this); }
    ~RecordingRegistry() override { install(nullptr); }
    void addParameter(Parameter* p) override { calls.push_back("addParameter " + label(p)); }
    void removeParameter(Parameter* p) override { calls.push_back("removeParameter " + label(p)); }
    bool addMethod(const std::string& uid, const std::string& name, OSCCallback*) override {
        calls.push_back("addMethod " + uid + " " + name);
        return true;
    }
    bool removeMethod(const std::string& uid, const std::string& name) override {
        calls.push_back("removeMethod " + uid + " " + name);
        return true;
    }
    void removeVorbel(ParameterSource* source) override {
        // The source is null when the lookup by UID finds nothing, so that case gets a text of its
        // own.
        calls.push_back("removeVorbel " + (source ? source->getName() : std::string("<none>")));
    }
    bool addMethodAtPath(const std::string&, OSCCallback*) override { return false; }
    bool removeMethodAtPath(const std::string&, OSCCallback*) override { return false; }
    Calls calls;
};

// A source with OSC methods, as every module has.
class ModuleSource : public RecordingSource, public OSCCallback {
public:
    using RecordingSource::RecordingSource;
    // The order of these names is the order in which the tests expect the addMethod and
    // removeMethod lines.
    void getOSCMethods(std::vector<std::string>& names) override {
        names.push_back("monitor");
        names.push_back("name_set");
    }
    bool getOSCMethodHelp(const std::string&, std::string&) override { return false; }
    void handleOSCMessage(const std::string&, const std::vector<OSCArgument>&) override {}
};

// A group whose own parameters are proxies of its members.
class GroupSource : public RecordingSource, public ParameterPoolGroup {
public:
    // hasParent decides whether the group's own proxies are registered: the nested group passes
    // true and gets its proxy into the pool, the top group passes false and does not.
    GroupSource(const std::string& uid, bool hasParent) : RecordingSource(uid), hasParent_(hasParent) {}
    ParameterSource* getGroupSource() override { return this; }
    bool hasParentGroup() const override { return hasParent_; }
    // Appends to out, so entries the caller has already gathered stay in place.
    void getChildSources(std::vector<ParameterSource*>& out) override {
        out.insert(out.end(), children.begin(), children.end());
    }
    std::vector<ParameterSource*> children;

private:
    bool hasParent_;
};

class PoolTest : public ::testing::Test {
protected:
    // The finder is set apart from the pool instance, so it is cleared here too; otherwise a test
    // could start with a lookup set by an earlier one.
    void SetUp() override {
        ParameterPool::release();
        ParameterPool::setSourceFinder(nullptr);
    }
    // TearDown runs before the fixture's members are destroyed, so the pool is released while the
    // sources and the registry still exist.
    void TearDown() override { ParameterPool::release(); }

    ParameterPool& pool() { return ParameterPool::instance(); }

    test::LogCapture log;
    RecordingRegistry osc;
    RecordingSource a{"A"};
    RecordingSource b{"B"};
    RecordingSource c{"C"};
    // These initialisers call the sources, so they must stay declared after them. The ranges end
    // at 1, 10 and 100, which makes one normalised position show up as a different plain value in
    // each parameter.
    Parameter* pa = a.addDouble(1, "a", 0.0, 0, 1);
    Parameter* pb = b.addDouble(1, "b", 0.0, 0, 10);
    Parameter* pc = c.addDouble(1, "c", 0.0, 0, 100);
};

TEST_F(PoolTest, RefusesLoopsAndDuplicatesWithTheirMessages) {
    // A parameter linked to itself counts as the shortest loop.
    EXPECT_FALSE(pool().linkParameters(pa, pa, nullptr, false));
    EXPECT_TRUE(log.containsError("Circular link detected\nWill not link parameters"));

    log.clear();
    ASSERT_TRUE(pool().linkParameters(pa, pb, nullptr, false));
    // The reverse of an existing link would close a loop. The last argument silences the message
    // but not the refusal.
    EXPECT_FALSE(pool().linkParameters(pb, pa, nullptr, true));
    EXPECT_TRUE(log.entries().empty()); // quiet
    EXPECT_FALSE(pool().linkParameters(pa, pb, nullptr, false));
    EXPECT_TRUE(log.containsError("Already linked\nA.a to B.b"));
    EXPECT_EQ(pool().getLinks().size(), 1u);
    // The link is kept by A, the owner of the source parameter; B, as the target's owner, stores
    // nothing.
    EXPECT_EQ(a.linkCount(), 1u);
    EXPECT_EQ(b.linkCount(), 0u);
}

TEST_F(PoolTest, LoopsOverSeveralHopsAreRefusedButTwoPathsAreFine) {
    ASSERT_TRUE(pool().linkParameters(pa, pb, nullptr, true));
    ASSERT_TRUE(pool().linkParameters(pb, pc, nullptr, true));
    EXPECT_TRUE(pool().isLinkedTo(pa, pc));
    EXPECT_FALSE(pool().isLinkedTo(pc, pa));
    EXPECT_FALSE(pool().linkParameters(pc, pa, nullptr, false));
    EXPECT_TRUE(log.containsError("Circular link detected\nWill not link parameters"));
    // A second path from pa to pc is no loop, because nothing leads from pc back to pa.
    EXPECT_TRUE(pool().linkParameters(pa, pc, nullptr, false));
}

TEST_F(PoolTest, LinksWithoutOwnersAreRefused) {
    Parameter loose(nullptr, 4, "loose", true, GuiCheckbox, true);
    EXPECT_FALSE(pool().linkParameters(pa, &loose, nullptr, true));
    EXPECT_FALSE(pool().linkParameters(&loose, pa, nullptr, true));
    EXPECT_FALSE(pool().linkParameters(pa, nullptr, nullptr, true));
    // This refusal is logged although the calls asked for quiet, unlike the refusal of a loop.
    EXPECT_TRUE(log.containsError("ParameterPool::linkParameters refused: both parameters need an owner"));
    EXPECT_TRUE(pool().getLinks().empty());
}

TEST_F(PoolTest, PoolLinksCarryLaterChangesOnly) {
    pa->setValue(0.5);
    ASSERT_TRUE(pool().linkParameters(pa, pb, nullptr, true));
    ASSERT_TRUE(pool().linkParameters(pb, pc, nullptr, true));
    EXPECT_EQ(test::label(pb), "B.b");
    double v = -1;
    pb->getValue(v);
    EXPECT_EQ(v, 0.0); // making a link copies nothing
    a.fireParameterUpdate(pa, true);
    pc->getValue(v);
    // The position is carried, not the number: 0.5 in 0..1 becomes 5 in 0..10 and then 50 in
    // 0..100.
    EXPECT_EQ(v, 50.0);
    pool().unlinkParameters(pb, pc, nullptr);
    pa->setValue(1.0);
    a.fireParameterUpdate(pa, true);
    pc->getValue(v);
    // With the second hop gone pc keeps 50; had the link still been there, pa at 1.0 would have
    // moved it to 100.
    EXPECT_EQ(v, 50.0);
}

TEST_F(PoolTest, RemovingASourceDropsEveryLinkThroughIt) {
    Parameter* pa2 = a.addDouble(2, "a2", 0.0, 0, 1);
    ASSERT_TRUE(pool().linkParameters(pa, pb, nullptr, true));
    ASSERT_TRUE(pool().linkParameters(pb, pc, nullptr, true));
    ASSERT_TRUE(pool().linkParameters(pa2, pc, nullptr, true));
    pool().addSource(&b);
    // B owns the target of the first link and the source of the second, so both go. The link from
    // pa2 to pc does not touch B and stays.
    pool().removeSource(&b);
    EXPECT_EQ(a.linkCount(), 1u);
    EXPECT_EQ(b.linkCount(), 0u);
    EXPECT_EQ(pool().getLinks(), (ParameterLinkList{{pa2, pc}}));
}

TEST_F(PoolTest, RemovingAParameterDropsOnlyItsLinks) {
    Parameter* pb2 = b.addDouble(2, "b2", 0.0, 0, 1);
    RecordingPoolWindow window;
    pool().addSource(&b);
    ASSERT_TRUE(pool().linkParameters(pa, pb, nullptr, true));
    ASSERT_TRUE(pool().linkParameters(pb, pc, nullptr, true));
    ASSERT_TRUE(pool().linkParameters(pa, pb2, nullptr, true));
    pool().addGUI(&window);
    // A new window is sent the existing links at once, so those lines are cleared before the call
    // under test.
    window.calls.clear();
    osc.calls.clear();
    pool().removeParameter(pb);
    EXPECT_EQ(pool().getLinks(), (ParameterLinkList{{pa, pb2}}));
    EXPECT_EQ(a.linkCount(), 1u);
    EXPECT_EQ(b.linkCount(), 0u);
    EXPECT_FALSE(pool().isRegistered(pb));
    EXPECT_TRUE(pool().isRegistered(pb2));
    // Two links vanish with the parameter, yet the window gets one removeParameter line and no
    // linkRemoved lines. A window has to drop the links of a removed parameter by itself.
    EXPECT_EQ(window.calls, Calls{"removeParameter B.b items"});
    EXPECT_EQ(osc.calls, Calls{"removeParameter B.b"});
}

TEST_F(PoolTest, WindowsGetTheLinksAndEveryChangeExceptTheirOwn) {
    ASSERT_TRUE(pool().linkParameters(pa, pb, nullptr, true));
    ASSERT_TRUE(pool().linkParameters(pb, pc, nullptr, true));
    ASSERT_TRUE(pool().linkParameters(pa, pc, nullptr, true));
    RecordingPoolWindow first;
    RecordingPoolWindow second;
    EXPECT_EQ(pool().addGUI(&first), 1);
    // The replay follows the order in which the links were made, not the order of their source
    // parameters.
    EXPECT_EQ(first.calls, (Calls{"linkAdded A.a B.b", "linkAdded B.b C.c", "linkAdded A.a C.c"}));
    pool().removeGUI(&first);
    // Window ids are not reused: first is gone, yet second gets 2 rather than 1.
    EXPECT_EQ(pool().addGUI(&second), 2);
    RecordingPoolWindow third;
    EXPECT_EQ(pool().addGUI(&third), 3);
    second.calls.clear();
    third.calls.clear();
    first.calls.clear();

    // The last argument names the window that made the change. It is left out of the notification,
    // since it already knows.
    pool().unlinkParameters(pa, pc, &second);
    EXPECT_TRUE(second.calls.empty());
    EXPECT_EQ(third.calls, Calls{"linkRemoved A.a C.c"});
    EXPECT_TRUE(first.calls.empty());
    Parameter* pc2 = c.addBool(2, "c2", false);
    ASSERT_TRUE(pool().linkParameters(pa, pc2, &third, true));
    EXPECT_EQ(second.calls, Calls{"linkAdded A.a C.c2"});
    // The single line is still the linkRemoved from before; third heard nothing of the link it
    // made itself.
    EXPECT_EQ(third.calls.size(), 1u);
    pool().removeGUI(&second);
    pool().removeGUI(&third);
}

TEST_F(PoolTest, RegistrationTellsWindowsAndOSC) {
    ModuleSource module("UID_7");
    Parameter* p1 = module.addDouble(1, "Cutoff", 0, 0, 1);
    // This parameter is not exported, so it must turn up in none of the lines below.
    module.addDouble(2, "Hidden", 0, 0, 1)->setExported(false);
    RecordingPoolWindow window;
    pool().addGUI(&window);

    pool().addSource(&module);
    pool().addSource(&module); // windows skip it, OSC registers again
    EXPECT_EQ(window.calls, (Calls{"addSource UID_7.Cutoff", "addTarget UID_7.Cutoff"}));
    EXPECT_EQ(osc.calls, (Calls{"addParameter UID_7.Cutoff", "addMethod UID_7 monitor", "addMethod UID_7 name_set",
                                "addParameter UID_7.Cutoff", "addMethod UID_7 monitor", "addMethod UID_7 name_set"}));
    EXPECT_TRUE(pool().isSourceRegistered(&module));

    window.calls.clear();
    osc.calls.clear();
    pool().removeSource(&module);
    // Removing a source gives windows one line for the whole source, not one for each parameter.
    // OSC likewise gets its methods removed one by one and then a single removeVorbel.
    EXPECT_EQ(window.calls, Calls{"removeSource UID_7"});
    EXPECT_EQ(osc.calls, (Calls{"removeMethod UID_7 monitor", "removeMethod UID_7 name_set", "removeVorbel UID_7"}));
    EXPECT_FALSE(pool().isRegistered(p1));

    window.calls.clear();
    osc.calls.clear();
    pool().addParameter(p1);
    pool().addParameter(p1);
    // Adding the same parameter twice reaches windows and OSC once, whereas a repeated addSource
    // registers with OSC again.
    EXPECT_EQ(window.calls, (Calls{"addSource UID_7.Cutoff single", "addTarget UID_7.Cutoff single"}));
    EXPECT_EQ(osc.calls, Calls{"addParameter UID_7.Cutoff"});
    pool().removeGUI(&window);
    pool().removeSource(&module);
}

TEST_F(PoolTest, RemovedModulesAreLookedUpByUID) {
    // Static, so that the lambda below can use it without a capture.
    static RecordingSource* found = nullptr;
    RecordingSource other("A");
    other.setName("Other");
    found = &other;
    ParameterPool::setSourceFinder([](const std::string& uid) -> ParameterSource* {
        return uid == "A" ? found : nullptr;
    });
    pool().addSource(&a);
    pool().removeSource(&a);
    // The registry gets what the finder returns for UID A, not the object passed to removeSource;
    // the different name of the found source shows it.
    EXPECT_EQ(osc.calls.back(), "removeVorbel Other");
    ParameterPool::setSourceFinder([](const std::string&) -> ParameterSource* { return nullptr; });
    pool().addSource(&a);
    pool().removeSource(&a);
    // A finder that returns null does not stop the call; the registry is told with a null source.
    EXPECT_EQ(osc.calls.back(), "removeVorbel <none>");
    ParameterPool::setSourceFinder(nullptr);
}

TEST_F(PoolTest, SourceExportingNothingIsNotRegistered) {
    RecordingSource quiet("Q");
    quiet.addDouble(1, "x", 0, 0, 1)->setExported(false);
    pool().addSource(&quiet);
    // A source counts as registered through its exported parameters, so one without any leaves no
    // trace.
    EXPECT_FALSE(pool().isSourceRegistered(&quiet));
    EXPECT_FALSE(pool().isSourceRegistered(nullptr));
}

TEST_F(PoolTest, EqualUIDsAndIdsAreOneEntryButRemovalTouchesOnlyTheObject) {
    RecordingSource twin("A"); // same UID as a, as two pasted modules can have
    Parameter* twinParam = twin.addDouble(1, "a", 0, 0, 1);
    Parameter* twinOther = twin.addDouble(2, "other", 0, 0, 1);
    pool().addSource(&a);
    pool().addSource(&twin);
    EXPECT_TRUE(pool().isRegistered(pa));
    // Its UID and id equal those of pa, which came first, so the pool takes it as present already
    // and keeps pa.
    EXPECT_FALSE(pool().isRegistered(twinParam));
    EXPECT_TRUE(pool().isRegistered(twinOther));
    pool().removeSource(&twin);
    // Removal compares objects, so taking out twin leaves pa alone although both share UID A and
    // id 1.
    EXPECT_TRUE(pool().isRegistered(pa));
    EXPECT_FALSE(pool().isRegistered(twinOther));
}

TEST_F(PoolTest, LinksOfAParameterMatchOwnerUIDAndId) {
    RecordingSource twin("B");
    Parameter* twinParam = twin.addDouble(1, "b", 0, 0, 1);
    ASSERT_TRUE(pool().linkParameters(pa, pb, nullptr, true));
    ASSERT_TRUE(pool().linkParameters(pb, pc, nullptr, true));
    ParameterLinkList links;
    pool().getLinksOfParameter(twinParam, links);
    // twinParam is in no link itself. It matches pb by owner UID B and id 1, and so finds the link
    // into pb as well as the one out of it.
    EXPECT_EQ(links.size(), 2u);
    links.clear();
    pool().getLinksOfSource(&c, links);
    EXPECT_EQ(links, (ParameterLinkList{{pb, pc}}));
}

TEST_F(PoolTest, GroupsRegisterNestedProxiesButNotTheTopGroup) {
    GroupSource top("Top", false);
    GroupSource inner("Inner", true);
    top.addParameter(std::make_unique<VirtualParameter>(&top, 1, pa));
    Parameter* innerProxy = inner.addParameter(std::make_unique<VirtualParameter>(&inner, 1, pb));
    top.children = {&a, &inner};
    inner.children = {&b};

    // Tries the pool's mutex from a second thread during the callback, because only another thread
    // can tell whether the lock keeps others out. The join ends the attempt before the callback
    // goes on, and the flag keeps the result of the latest call.
    struct LockProbe : RecordingPoolWindow {
        void addParameterItem(Tree tree, Parameter* p, bool single) override {
            std::thread([&] {
                MutexOLD& m = ParameterPool::instance().mutex();
                heldElsewhere = !m.tryLock();
                // A lock that was obtained must be given back by the thread that took it.
                if (!heldElsewhere)
                    m.unlock();
            }).join();
            RecordingPoolWindow::addParameterItem(tree, p, single);
        }
        bool heldElsewhere = false;
    } window;
    pool().addGUI(&window);
    pool().addGroup(&top, true);
    EXPECT_TRUE(window.heldElsewhere);
    EXPECT_TRUE(pool().isRegistered(pa));
    EXPECT_TRUE(pool().isRegistered(pb));
    EXPECT_TRUE(pool().isRegistered(innerProxy));
    EXPECT_FALSE(pool().isRegistered(top.getParameter(1)));

    // Linking to a proxy puts a link in the pool that has to disappear together with the group.
    ASSERT_TRUE(pool().linkParameters(pa, innerProxy, nullptr, true));
    pool().removeGroup(&top, false, false);
    EXPECT_FALSE(pool().isRegistered(pa));
    EXPECT_FALSE(pool().isRegistered(innerProxy));
    EXPECT_TRUE(pool().getLinks().empty());
    pool().removeGUI(&window);
    inner.deleteParameter(1);
    top.deleteParameter(1);
}

} // namespace parameter_pool_test
} // namespace kestro
