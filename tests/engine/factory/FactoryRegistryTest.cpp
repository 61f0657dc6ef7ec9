#include "engine/factory/Factory.h"

#include "tests/engine/factory/FactoryTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestro {
namespace factory_registry_test {

using test::FakeSubFactory;
using test::NamedTestModule;

VorbelInfo entry(const std::string& typeId, const std::string& name, const std::string& altName = "") {
    return VorbelInfo(typeId, name, "Plugins\t" + name, altName, false);
}

std::vector<std::string> typeIds(const std::vector<VorbelInfo>& list) {
    std::vector<std::string> ids;
    for (const VorbelInfo& e : list)
        ids.push_back(e.typeId);
    return ids;
}

class FactoryRegistryTest : public test::FactoryTestBase {
protected:
    Factory& build() {
        Factory& factory = buildFactory();
        factory.addListener(&listener);
        journal.clear();
        return factory;
    }
};

TEST_F(FactoryRegistryTest, SingleTypesComeAndGoWithOneCallEach) {
    provide(FactorySlot::VST, "vst", {entry("x.one", "One")});
    provide(FactorySlot::AU, "au", {});
    Factory& factory = build();
    const std::size_t count = factory.getTypeCount();

    // Equal key, other display name: the registration and the owner change,
    // the listed record keeps its name.
    factory.addType(fakes[FactorySlot::AU], entry("x.one", "Uno"));
    EXPECT_EQ(listed("x.one", "Plugins\tOne")->displayName, "One");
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
    factory.removeType(entry("x.one", "One"));
    EXPECT_EQ(factory.getTypeCount(), count - 1);
    EXPECT_FALSE(listed("x.one", "Plugins\tOne"));

    ASSERT_EQ(listener.kinds(), (std::vector<std::string>{"added", "removed", "removed"}));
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
    ASSERT_EQ(listener.kinds(), (std::vector<std::string>{"removed", "added"}));
    EXPECT_EQ(typeIds(listener.calls[0].list), (std::vector<std::string>{"x.one", "x.two"}));
    EXPECT_EQ(typeIds(listener.calls[1].list), (std::vector<std::string>{"x.one", "x.two"}));
}

TEST_F(FactoryRegistryTest, RescansTellOnlyWhatChangedAndRenewTheAliasRows) {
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
    EXPECT_EQ(journal, (std::vector<std::string>{"vst rebuild"}));
    ASSERT_EQ(listener.kinds(), (std::vector<std::string>{"removed", "added"}));
    EXPECT_EQ(typeIds(listener.calls[0].list), std::vector<std::string>{"x.b"});
    EXPECT_EQ(typeIds(listener.calls[1].list), std::vector<std::string>{"x.c"});
    EXPECT_EQ(listed("x.a", "Plugins\tA")->displayName, "A");
    EXPECT_EQ(factory.getAliases().count("old.x.b"), 0u);
    EXPECT_EQ(factory.getAliases().count("old.x.c"), 1u);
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
    EXPECT_FALSE(listed("x.a", "Plugins\tA"));
    EXPECT_EQ(factory.getAliases().count("old.x.c"), 1u);
    EXPECT_EQ(factory.getAliases().count("old.x.d"), 0u);
}

TEST_F(FactoryRegistryTest, DevicesAreFoundByDisplayNameFirstThenByAlternateName) {
    provide(FactorySlot::VST, "vst", {entry("dev.a", "Synth")});
    provide(FactorySlot::AU, "au", {entry("dev.b", "Other", "Synth")});
    Factory& factory = build();
    fakes[FactorySlot::AU]->deviceMaker = [](const std::string&) {
        return new NamedTestModule("dev.b", "Other");
    };

    std::unique_ptr<Vorbel> module(factory.newDeviceInstance(&context, "Synth", "saved.id", "UID_dev", 3));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"vst createDevice Synth saved.id 3", "au createDevice Synth saved.id 3"}));
    EXPECT_EQ(module->getUID(), "UID_dev");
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
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(FactoryRegistryTest, AListenerMayLeaveWhileItIsTold) {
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
    EXPECT_EQ(leaving.calls.size(), 1u);
    EXPECT_EQ(listener.calls.size(), 2u);
}

} // namespace factory_registry_test
} // namespace kestro
