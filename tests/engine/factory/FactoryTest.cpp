/*
 * Takes the root factory through construction, listing, module creation and release. Tests that
 * need a provider or a maker set it up before buildFactory, then ask for modules by identifier and
 * saved UID. A request ends in a module from a sub-factory, in an UnknownVorbel placeholder, or in
 * an InstantiationException when the module may not run offline. The log, the listener and the
 * fakes' journal show which way it went.
 */
#include "engine/factory/Factory.h"

#include "engine/core/Sample.h"
#include "engine/factory/InstantiationException.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/UnknownVorbel.h"
#include "tests/engine/factory/FactoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace kestro {
namespace factory_test {

using test::FakeSubFactory;
using test::NamedTestModule;
using test::OnlineOnly;
using test::TestMonoMixer;

class FactoryTest : public test::FactoryTestBase {};

// Number of types the built-in sub-factory offers; kHasDiscrete adds 61. The root factory counts
// two more, SlaveDuplex_0 and SlaveDuplex_1, so its total is 585 with kHasDiscrete and 524
// without.
const std::size_t kBuiltinCount = kHasDiscrete ? 583 : 522;

TEST_F(FactoryTest, ConstructionBuildsTheSubFactoriesInTheirOrder) {
    Factory& factory = buildFactory();
    const std::string contents = "contents size: " + std::to_string(kBuiltinCount + 2);
    const std::vector<std::string> steps = {
        "Factory init",
        "VorbelFactory size: " + std::to_string(kBuiltinCount),
        "Factory init VSTFactory",
        "Factory init AUFactory",
        "Factory init VST3Factory",
        "Factory init MIDIDeviceFactory",
        "Factory init RewireDeviceFactory",
        "Factory init PluginDeviceFactory",
        "Factory init GroupFactory1",
        "Factory init GroupFactory2",
        "Factory init PluginFactory",
        contents,
        "Factory init out",
    };
    const std::vector<std::string> messages = log.messages();
    // The search resumes at the last match, so the steps must appear in this order, though other
    // messages may lie between them. The match itself is not skipped, so two equal steps in a row
    // would be satisfied by one message; the steps here all differ.
    auto at = messages.begin();
    for (const std::string& step : steps) {
        at = std::find(at, messages.end(), step);
        ASSERT_NE(at, messages.end()) << "missing or out of order: " << step;
    }

    EXPECT_EQ(Factory::get(), &factory);
    EXPECT_EQ(Factory::getIfConstructed(), &factory);
    EXPECT_EQ(factory.getTypeCount(), kBuiltinCount + 2);
    EXPECT_EQ(factory.getSubFactory(FactorySlot::MIDIDevice), MIDIDeviceFactory::getIfConstructed());
    for (FactorySlot slot : {FactorySlot::VST, FactorySlot::AU, FactorySlot::VST3, FactorySlot::Group,
                             FactorySlot::PluginBundle})
        EXPECT_NE(dynamic_cast<EmptyFactory*>(factory.getSubFactory(slot)), nullptr) << static_cast<int>(slot);
    EXPECT_EQ(factory.getAliases().size(), 1u);

    // Release also takes down the MIDI device factory in its slot. getIfConstructed is asked first
    // because get would build a new factory and hide the result.
    Factory::release();
    EXPECT_EQ(Factory::getIfConstructed(), nullptr);
    EXPECT_EQ(MIDIDeviceFactory::getIfConstructed(), nullptr);
    EXPECT_NE(Factory::get(), nullptr);  // a later use builds a new one
}

TEST_F(FactoryTest, TheListingIsInByteOrderOfIdentifierAndPath) {
    buildFactory();
    // getList appends to what the caller passes in: the entry kept in front plus kBuiltinCount + 2
    // new ones make kBuiltinCount + 3.
    std::vector<VorbelInfo> list{VorbelInfo("kept", "", "", "", false)};
    Factory::get()->getList(list);
    ASSERT_EQ(list.size(), kBuiltinCount + 3);
    EXPECT_EQ(list[0].typeId, "kept");
    // The seeded entry is no part of the sorted range: "kept" sorts after "com.kestro." and would
    // fail the check at the front.
    list.erase(list.begin());
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), VorbelInfoLess()));
    // Capital letters sort before "com.kestro.".
    EXPECT_EQ(list[0].typeId, "SlaveDuplex_0");
    EXPECT_EQ(list[0].displayName, "Vorbel Plugin");
    EXPECT_EQ(list[0].path, "Plugin Device\tVorbel Plugin");
    EXPECT_EQ(list[1].typeId, "SlaveDuplex_1");
    EXPECT_EQ(list[1].displayName, "Vorbel Plugin (with latency and tail time inputs)");
    EXPECT_EQ(list[2].typeId.rfind("com.kestro.", 0), 0u);
    ASSERT_TRUE(listed("com.kestro.DelayLine", "Building Blocks\tDelay Line"));
    EXPECT_EQ(listed("com.kestro.DelayLine", "Building Blocks\tDelay Line")->displayName, "Delay Line");
}

TEST_F(FactoryTest, ARegisteredTypeIsMadeByItsOwnerAndReported) {
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("Pan", &makeBuiltin<OnlineOnly, bool>));
    Factory& factory = buildFactory();
    factory.addListener(&listener);
    factory.addListener(&listener);  // held once

    std::unique_ptr<Vorbel> module(factory.newInstance(&context, "com.kestro.Pan", ""));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getTypeId(), "com.kestro.Pan");
    EXPECT_EQ(lastRequestedName(), "Pan_0");
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].what, "created");
    EXPECT_EQ(listener.calls[0].typeId, "com.kestro.Pan");

    // One removal is enough although the listener was added twice, so the second Pan goes
    // unreported.
    factory.removeListener(&listener);
    module.reset(factory.newInstance(&context, "com.kestro.Pan", ""));
    EXPECT_EQ(listener.calls.size(), 1u);
}

TEST_F(FactoryTest, ASavedUIDIsKeptWhenFreeAndReplacedWhenTaken) {
    Factory& factory = buildFactory();
    std::unique_ptr<Vorbel> first(factory.newInstance(&context, "com.kestro.DelayLine", "UID_saved"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getUID(), "UID_saved");

    // The first module is still alive and holds UID_saved, so the second gets a fresh UID with the
    // same prefix. The rule covers placeholders too, since com.kestro.Nope has no owner.
    std::unique_ptr<Vorbel> second(factory.newInstance(&context, "com.kestro.Nope", "UID_saved"));
    EXPECT_NE(second->getUID(), "UID_saved");
    EXPECT_EQ(second->getUID().rfind("UID_", 0), 0u);
    EXPECT_EQ(findVorbelByUID("UID_saved"), first.get());

    // No saved UID: the module keeps the one it drew.
    std::unique_ptr<Vorbel> third(factory.newInstance(&context, "com.kestro.DelayLine", ""));
    EXPECT_FALSE(third->getUID().empty());
    EXPECT_NE(third->getUID(), first->getUID());
}

TEST_F(FactoryTest, IdentifiersNobodyRegisteredHaveTheirFallbacks) {
    // com.kestro.Mixer is an alias of com.kestro.MonoMixer8, the identifier that TestMonoMixer
    // builds from 8 inputs and 1 output.
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("MixerStereoOut",
                                            &makeBuiltin<TestMonoMixer, unsigned short, unsigned short>));
    Factory& factory = buildFactory();
    factory.addListener(&listener);
    VorbelInstance offline;
    offline.setOffline(true);  // none of these is refused

    struct Case {
        const char* typeId;
        const char* reportedType;
        const char* missingType;  // empty for a real module
        const char* errorLine;    // empty for none
    };
    const Case cases[] = {
        {"com.kestro.Nope", "com.kestro.UnknownVorbel", "com.kestro.Nope",
         "1-newInstance nothing found for type: com.kestro.Nope returning unknown"},
        {"SlaveDuplex_7", "com.kestro.UnknownVorbel", "SlaveDuplex_7", ""},
        {"com.kestro.Mixer", "com.kestro.MonoMixer8", "", ""},
    };
    // The module dies at the end of each pass, which frees UID_fallback for the next case and for
    // the placeholder made after the loop.
    for (const Case& c : cases) {
        log.clear();
        std::unique_ptr<Vorbel> module(factory.newInstance(&offline, c.typeId, "UID_fallback"));
        ASSERT_NE(module, nullptr) << c.typeId;
        EXPECT_EQ(module->getTypeId(), c.reportedType);
        EXPECT_EQ(module->getUID(), "UID_fallback");
        EXPECT_EQ(module->getContext(), &offline);
        auto* placeholder = dynamic_cast<UnknownVorbel*>(module.get());
        EXPECT_EQ(placeholder != nullptr, c.missingType[0] != '\0') << c.typeId;
        if (placeholder) {
            EXPECT_EQ(placeholder->getMissingType(), c.missingType);
        }
        // containsError looks for a given line, but silence needs a look at each entry's level:
        // SlaveDuplex_7 becomes a placeholder without an error, while com.kestro.Nope logs one.
        bool anyError = false;
        for (const auto& e : log.entries())
            anyError |= e.level == LogLevel::Error;
        if (c.errorLine[0])
            EXPECT_TRUE(log.containsError(c.errorLine)) << c.typeId;
        else
            EXPECT_FALSE(anyError) << c.typeId;
    }
    // The alias goes through the built-in factory under the current name.
    EXPECT_EQ(builtin().getInstanceCounter("com.kestro.MonoMixer8"), 1);
    EXPECT_EQ(builtin().getInstanceCounter("com.kestro.Mixer"), 0);
    // Neither the placeholders nor the module made through the alias are reported to listeners,
    // unlike one made under its registered identifier.
    EXPECT_TRUE(listener.calls.empty());

    std::unique_ptr<Vorbel> placeholder(Factory::newUnknownInstance(&context, "com.kestro.Gone", "UID_fallback"));
    EXPECT_EQ(static_cast<UnknownVorbel*>(placeholder.get())->getMissingType(), "com.kestro.Gone");
    EXPECT_EQ(placeholder->getUID(), "UID_fallback");
}

TEST_F(FactoryTest, AnAliasWhoseTargetGivesNothingKeepsTheOldIdentifier) {
    // The fake offers no entries, so the alias leads from old.plug to new.plug in the VST slot and
    // ends there with no module.
    provide(FactorySlot::VST, "vst", {}, [](VorbelFactory* f) {
        AliasMap rows;
        rows["old.plug"] = AliasTarget{"new.plug", f};
        return rows;
    });
    Factory& factory = buildFactory();
    EXPECT_EQ(factory.getAliases().size(), 2u);
    std::unique_ptr<Vorbel> module(factory.newInstance(&context, "old.plug", ""));
    // The fake is asked once, under the new name. The placeholder then carries the old one, which
    // is the identifier the caller passed.
    EXPECT_EQ(journal, std::vector<std::string>{"vst create new.plug"});
    ASSERT_NE(dynamic_cast<UnknownVorbel*>(module.get()), nullptr);
    EXPECT_EQ(static_cast<UnknownVorbel*>(module.get())->getMissingType(), "old.plug");
}

TEST_F(FactoryTest, AModuleThatMayNotRunOfflineIsRefusedWhileTheInstanceRendersOffline) {
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("Pan", &makeBuiltin<OnlineOnly, bool>));
    Factory& factory = buildFactory();
    factory.addListener(&listener);
    VorbelInstance instance;
    instance.setOffline(true);
    const int liveBefore = OnlineOnly::live;
    try {
        factory.newInstance(&instance, "com.kestro.Pan", "UID_offline");
        FAIL() << "no refusal";
    } catch (const InstantiationException& e) {
        EXPECT_STREQ(e.what(), "This vorbel cannot be used in offline mode");
    }
    EXPECT_EQ(OnlineOnly::live, liveBefore);  // deleted
    // A refusal leaves no trace: no listener call, and no module to be found under the UID.
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(findVorbelByUID("UID_offline"), nullptr);

    // The refusal depends on the instance's current mode, so the same instance gets the module
    // once it is back online.
    instance.setOffline(false);
    std::unique_ptr<Vorbel> module(factory.newInstance(&instance, "com.kestro.Pan", ""));
    EXPECT_NE(module, nullptr);
}

TEST_F(FactoryTest, AnIdentifierOfferedTwiceIsMadeByTheEarlierSubFactory) {
    // Both sub-factories list this identifier, under different paths. The built-in one comes
    // first, so the fake is not asked to create anything and the journal stays empty.
    provide(FactorySlot::VST, "vst", {VorbelInfo("com.kestro.DelayLine", "Delay", "VST\tDelay", "", false)});
    Factory& factory = buildFactory();
    std::unique_ptr<Vorbel> module(factory.newInstance(&context, "com.kestro.DelayLine", ""));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(builtin().getInstanceCounter("com.kestro.DelayLine"), 1);
    EXPECT_TRUE(listed("com.kestro.DelayLine", "VST\tDelay"));
    EXPECT_TRUE(listed("com.kestro.DelayLine", "Building Blocks\tDelay Line"));
    // The listing holds both records because their paths differ, but the count goes by identifier,
    // so the fake's entry does not raise it.
    EXPECT_EQ(factory.getTypeCount(), kBuiltinCount + 2);
}

TEST_F(FactoryTest, ProvidersFillOnlyTheSlotsOfOtherSubsystems) {
    // The built-in slot is refused even with a create function; the Group slot is refused below
    // because that provider has none.
    EXPECT_FALSE(Factory::setProvider(FactorySlot::Builtin, {[] { return static_cast<VorbelFactory*>(nullptr); }, {}, {}}));
    EXPECT_TRUE(log.containsError("Factory::setProvider: slot 0 cannot be provided"));
    EXPECT_FALSE(Factory::setProvider(FactorySlot::Group, {}));

    // A provided sub-factory without a destroy hook is cleared and deleted;
    // one with a hook is handed to it.
    bool vstDeleted = false;
    int destroyed = 0;
    provide(FactorySlot::VST, "vst", {});
    // The hook takes over ownership and must delete the sub-factory itself. It captures destroyed
    // by reference, so release has to run before the test body ends.
    provide(FactorySlot::Group, "groups", {}, {}, [&](VorbelFactory* f) {
        ++destroyed;
        delete f;
    });
    buildFactory();
    fakes[FactorySlot::VST]->deleted = &vstDeleted;
    journal.clear();
    Factory::release();
    EXPECT_TRUE(vstDeleted);
    EXPECT_EQ(destroyed, 1);
    // "groups clear" would show up here if release had also cleared the sub-factory that has a
    // hook.
    EXPECT_EQ(journal, std::vector<std::string>{"vst clear"});
}

} // namespace factory_test
} // namespace kestro
