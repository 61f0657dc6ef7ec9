/*
 * Checks how Factory keeps its registrations, listed records and alias rows in step with its
 * sub-factories, and what it tells its listeners. A test fills slots with fakes through provide(),
 * then calls build(), then adds, removes, rescans or creates. Calls that reach a fake show up as
 * text in the shared journal, while listener calls are kept by kind with their lists. Comparing
 * both with whole vectors checks order and number together, so a test clears them between steps
 * whenever earlier calls would get in the way.
 */
#include "engine/factory/Factory.h"

#include "tests/engine/factory/FactoryTestSupport.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestro {
namespace factory_registry_test {

using test::FakeSubFactory;
using test::NamedTestModule;

// The path is made from the name given here. Changing displayName on the finished record leaves
// the path as it was, which the rescan test relies on.
VorbelInfo entry(const std::string& typeId, const std::string& name, const std::string& altName = "") {
    return VorbelInfo(typeId, name, "Plugins\t" + name, altName, false);
}

// Keeps the order of the list, so comparisons with the result check the order of the records too.
std::vector<std::string> typeIds(const std::vector<VorbelInfo>& list) {
    std::vector<std::string> ids;
    for (const VorbelInfo& e : list)
        ids.push_back(e.typeId);
    return ids;
}

class FactoryRegistryTest : public test::FactoryTestBase {
protected:
    // The listener joins after the Factory is built and the journal is emptied last, so nothing
    // from the start-up shows in what a test compares.
    Factory& build() {
        Factory& factory = buildFactory();
        factory.addListener(&listener);
        journal.clear();
        return factory;
    }
};

TEST_F(FactoryRegistryTest, SingleTypesComeAndGoWithOneCallEach) {
    // The AU slot starts empty and serves as the new owner that takes over x.one below.
    provide(FactorySlot::VST, "vst", {entry("x.one", "One")});
    provide(FactorySlot::AU, "au", {});
    Factory& factory = build();
    // Counts are compared with this starting value, so the test does not depend on how many types
    // the Factory lists otherwise.
    const std::size_t count = factory.getTypeCount();

    // Equal key, other display name: the registration and the owner change,
    // the listed record keeps its name.
    factory.addType(fakes[FactorySlot::AU], entry("x.one", "Uno"));
    EXPECT_EQ(listed("x.one", "Plugins\tOne")->displayName, "One");
    // The single journal line shows that creation goes to the new owner alone and that the VST
    // fake is not asked.
    std::unique_ptr<Vorbel> module(factory.newInstance(&context, "x.one", ""));
    EXPECT_EQ(journal, std::vector<std::string>{"au create x.one"});
    journal.clear();
    // The registration used for creation holds the new name.
    module.reset(factory.newDeviceInstanceByName(&context, "Uno", "saved", ""));
    EXPECT_EQ(journal, std::vector<std::string>{"au createDeviceByName Uno saved"});
    EXPECT_EQ(factory.getTypeCount(), count);

    // Removing what is not registered changes nothing and is still told.
    factory.removeType(entry("x.none", "None"));
    EXPECT_EQ(factory.getTypeCount(), count);
    // The record passed in says "One" while the registration now says "Uno", and the type is still
    // removed.
    factory.removeType(entry("x.one", "One"));
    EXPECT_EQ(factory.getTypeCount(), count - 1);
    EXPECT_FALSE(listed("x.one", "Plugins\tOne"));

    ASSERT_EQ(listener.kinds(), (std::vector<std::string>{"added", "removed", "removed"}));
    // Listeners get the record as it was passed to addType(), not the listed one, which still says
    // "One".
    EXPECT_EQ(listener.calls[0].list[0].displayName, "Uno");
    EXPECT_EQ(typeIds(listener.calls[1].list), std::vector<std::string>{"x.none"});
    EXPECT_TRUE(listener.calls[2].list.size() == 1);
}

TEST_F(FactoryRegistryTest, WholeSubFactoriesComeAndGoWithOneCall) {
    provide(FactorySlot::VST, "vst", {entry("x.one", "One"), entry("x.two", "Two")});
    Factory& factory = build();
    const std::size_t count = factory.getTypeCount();
    FakeSubFactory* vst = fakes[FactorySlot::VST];

    factory.removeFactoryTypes(vst);
    EXPECT_EQ(factory.getTypeCount(), count - 2);
    vst->relist();
    factory.addFactoryTypes(vst);
    EXPECT_EQ(factory.getTypeCount(), count);
    // Two types leave and return, yet there is one call in each direction, carrying both records
    // in the order they were provided.
    ASSERT_EQ(listener.kinds(), (std::vector<std::string>{"removed", "added"}));
    EXPECT_EQ(typeIds(listener.calls[0].list), (std::vector<std::string>{"x.one", "x.two"}));
    EXPECT_EQ(typeIds(listener.calls[1].list), (std::vector<std::string>{"x.one", "x.two"}));
}

TEST_F(FactoryRegistryTest, RescansTellOnlyWhatChangedAndRenewTheAliasRows) {
    // Builds one row for each record the sub-factory lists when it is asked, so x.b yields
    // "old.x.b". After a rescan the rows can therefore show whether they were made again from the
    // new list.
    provide(FactorySlot::VST, "vst", {entry("x.a", "A"), entry("x.b", "B")}, [](VorbelFactory* f) {
        AliasMap rows;
        std::vector<VorbelInfo> list;
        f->getList(list);
        for (const VorbelInfo& e : list)
            rows["old." + e.typeId] = AliasTarget{e.typeId, f};
        return rows;
    });
    provide(FactorySlot::Group, "groups", {entry("g.one", "One")});
    Factory& factory = build();
    FakeSubFactory* vst = fakes[FactorySlot::VST];
    EXPECT_EQ(factory.getAliases().count("old.x.b"), 1u);

    // A changed display name alone is no change.
    vst->next = {entry("x.a", "A"), entry("x.c", "C")};
    vst->next[0].displayName = "A renamed";
    factory.rebuildPluginFactories();
    // Only the VST fake is asked; the group slot has its own rebuild call.
    EXPECT_EQ(journal, (std::vector<std::string>{"vst rebuild"}));
    // Removals are told before additions, and each list holds only the difference: going from x.a,
    // x.b to x.a, x.c reports x.b and then x.c.
    ASSERT_EQ(listener.kinds(), (std::vector<std::string>{"removed", "added"}));
    EXPECT_EQ(typeIds(listener.calls[0].list), std::vector<std::string>{"x.b"});
    EXPECT_EQ(typeIds(listener.calls[1].list), std::vector<std::string>{"x.c"});
    EXPECT_EQ(listed("x.a", "Plugins\tA")->displayName, "A");
    EXPECT_EQ(factory.getAliases().count("old.x.b"), 0u);
    EXPECT_EQ(factory.getAliases().count("old.x.c"), 1u);
    // This row does not come from the VST callback, so renewing the plug-in rows must not lose the
    // others.
    EXPECT_EQ(factory.getAliases().count("com.kestro.Mixer"), 1u);

    // Groups rescan on their own; the update asks every rescannable one and
    // leaves the alias rows alone.
    journal.clear();
    listener.calls.clear();
    fakes[FactorySlot::Group]->next = {entry("g.two", "Two")};
    factory.rebuildGroups();
    EXPECT_EQ(journal, std::vector<std::string>{"groups rebuild"});
    EXPECT_EQ(listener.kinds(), (std::vector<std::string>{"removed", "added"}));

    journal.clear();
    vst->next = {entry("x.d", "D")};
    factory.updateFactories();
    EXPECT_EQ(journal, (std::vector<std::string>{"vst internalUpdate", "groups internalUpdate"}));
    EXPECT_TRUE(listed("x.d", "Plugins\tD"));
    // The update applies the whole new list, so x.a leaves along with x.c when only x.d remains.
    EXPECT_FALSE(listed("x.a", "Plugins\tA"));
    // The row for x.c outlasts its type and x.d has none yet, since updateFactories() does not
    // renew the rows as rebuildPluginFactories() did above.
    EXPECT_EQ(factory.getAliases().count("old.x.c"), 1u);
    EXPECT_EQ(factory.getAliases().count("old.x.d"), 0u);
}

TEST_F(FactoryRegistryTest, DevicesAreFoundByDisplayNameFirstThenByAlternateName) {
    provide(FactorySlot::VST, "vst", {entry("dev.a", "Synth")});
    provide(FactorySlot::AU, "au", {entry("dev.b", "Other", "Synth")});
    Factory& factory = build();
    // Only the AU fake gets a device maker, so the VST attempt yields no module and the search has
    // to go on to the next match.
    fakes[FactorySlot::AU]->deviceMaker = [](const std::string&) {
        return new NamedTestModule("dev.b", "Other");
    };

    std::unique_ptr<Vorbel> module(factory.newDeviceInstance(&context, "Synth", "saved.id", "UID_dev", 3));
    ASSERT_NE(module, nullptr);
    // The VST type matches by display name and is tried first; the AU type has "Synth" only as its
    // alternate name and comes second. Both get the saved id and the number unchanged.
    EXPECT_EQ(journal, (std::vector<std::string>{"vst createDevice Synth saved.id 3", "au createDevice Synth saved.id 3"}));
    EXPECT_EQ(module->getUID(), "UID_dev");
    // One call for the module that was made, with the id of the type that made it. The failed VST
    // attempt is not told.
    ASSERT_EQ(listener.kinds(), std::vector<std::string>{"created"});
    EXPECT_EQ(listener.calls[0].typeId, "dev.b");

    journal.clear();
    module.reset(factory.newDeviceInstanceByName(&context, "Synth", "saved.id", ""));
    EXPECT_EQ(journal, (std::vector<std::string>{"vst createDeviceByName Synth saved.id",
                                                 "au createDeviceByName Synth saved.id"}));

    // Nobody of that name.
    journal.clear();
    listener.calls.clear();
    EXPECT_EQ(factory.newDeviceInstanceByName(&context, "Nobody", "saved.id", ""), nullptr);
    // Without a matching name no sub-factory is asked at all, and listeners hear nothing.
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(FactoryRegistryTest, AListenerMayLeaveWhileItIsTold) {
    // Removes itself from inside the callback, so the Factory has to cope with its listener list
    // changing while it is telling the listeners. The base method runs first so that the call is
    // recorded. Factory::get() is used because a local class cannot reach the local variables of
    // the function around it.
    struct Leaving : test::RecordingFactoryListener {
        void entriesAdded(std::vector<VorbelInfo>& list) override {
            RecordingFactoryListener::entriesAdded(list);
            Factory::get()->removeListener(this);
        }
    } leaving;
    Factory& factory = build();
    factory.addListener(&leaving);
    factory.addType(factory.getSubFactory(FactorySlot::VST), entry("x.one", "One"));
    factory.addType(factory.getSubFactory(FactorySlot::VST), entry("x.two", "Two"));
    // The leaving listener hears the first type only. The other one hears both, so the removal
    // must not make it miss a call.
    EXPECT_EQ(leaving.calls.size(), 1u);
    EXPECT_EQ(listener.calls.size(), 2u);
}

// A group file naming a hosted plug-in's type id (or one of its legacy ids)
// is left out wherever the library registers it: the plug-in's modules stay
// the plug-in's, before and after the group leaves.
TEST_F(FactoryRegistryTest, GroupsNeverTakeAnotherSubFactorysType) {
    // Maps the legacy id old.x.a to x.a. It goes to the VST slot alone, so the group "Old thief"
    // clashes with an alias row and not with a listed id.
    const auto aliasRows = [](VorbelFactory* f) { return AliasMap{{"old.x.a", AliasTarget{"x.a", f}}}; };
    // One group clashes from the start, one is added later and one uses a legacy id. The fourth
    // has an id of its own and shows that other groups still get in.
    const VorbelInfo atStart(VorbelInfo("x.a", "Thief", "Groups\tThief", "", true));
    const VorbelInfo added(VorbelInfo("x.b", "Other thief", "Groups\tOther thief", "", true));
    const VorbelInfo legacy(VorbelInfo("old.x.a", "Old thief", "Groups\tOld thief", "", true));
    const VorbelInfo own(VorbelInfo("g.own", "Own", "Groups\tOwn", "", true));
    provide(FactorySlot::VST, "vst", {entry("x.a", "A")}, aliasRows);
    provide(FactorySlot::VST3, "vst3", {entry("x.b", "B")});
    provide(FactorySlot::Group, "groups", {atStart, own});
    // Created before build() so that it is in place when the first clashing group is offered.
    test::LogCapture log;
    Factory& factory = build();
    FakeSubFactory* groups = fakes[FactorySlot::Group];
    // All three slots share this maker, so the module itself does not show who made it. The
    // journal line does.
    const auto maker = [](const std::string& id) { return new NamedTestModule(id, id); };
    for (FactorySlot slot : {FactorySlot::VST, FactorySlot::VST3, FactorySlot::Group})
        fakes[slot]->maker = maker;

    factory.addType(groups, added);
    factory.addType(groups, legacy);
    // Offers the same clashing groups again through a rescan, after the start-up and addType()
    // routes.
    groups->next = {atStart, added, legacy, own};
    factory.rebuildGroups();
    for (const char* message :
         {"Factory: the group Thief names the type x.a of another sub-factory, left out",
          "Factory: the group Other thief names the type x.b of another sub-factory, left out",
          "Factory: the group Old thief names the type old.x.a of another sub-factory, left out"})
        EXPECT_TRUE(log.containsError(message)) << message;
    EXPECT_FALSE(listed("x.a", "Groups\tThief"));
    EXPECT_FALSE(listed("x.b", "Groups\tOther thief"));
    EXPECT_TRUE(listed("g.own", "Groups\tOwn"));

    // Returns the first line that creating the type leaves in the journal, or an empty string if
    // no sub-factory was asked. The module is destroyed on return, so the helper can be called
    // repeatedly.
    const auto creates = [&](const std::string& typeId) {
        journal.clear();
        std::unique_ptr<Vorbel> module(factory.newInstance(&context, typeId, ""));
        return journal.empty() ? std::string() : journal.front();
    };
    const auto ownersHold = [&] {
        EXPECT_EQ(creates("x.a"), "vst create x.a");
        // The legacy id reaches the plug-in's sub-factory already translated to the current one.
        EXPECT_EQ(creates("old.x.a"), "vst create x.a");
        EXPECT_EQ(creates("x.b"), "vst3 create x.b");
        EXPECT_EQ(creates("g.own"), "groups create g.own");
    };
    ownersHold();

    // The group's records leave as the library removes them, one by one and
    // by a rescan that finds them gone.
    factory.removeType(added, groups);
    // The removal named the groups as owner of x.b, which belongs to VST3, so that registration
    // has to survive.
    ownersHold();
    groups->next = {own};
    factory.rebuildGroups();
    // Takes g.own away too, so ownersHold() would fail from here on and only the plug-in types are
    // checked.
    factory.removeFactoryTypes(groups);
    EXPECT_EQ(creates("x.a"), "vst create x.a");
    EXPECT_EQ(creates("x.b"), "vst3 create x.b");
    // The listed records of the plug-ins must survive as well, not just the registrations used for
    // creating modules.
    EXPECT_TRUE(listed("x.a", "Plugins\tA"));
    EXPECT_TRUE(listed("x.b", "Plugins\tB"));
}

} // namespace factory_registry_test
} // namespace kestro
