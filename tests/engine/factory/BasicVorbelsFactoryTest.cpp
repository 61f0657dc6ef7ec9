/*
 * Drives a real factory through the catalogue, with small fake modules standing where a test needs
 * a constructor to run. A test first binds makers to catalogue class names, then calls build() so
 * that the factory knows its types, then creates modules by identifier. Results are read back from
 * the returned module, the per-identifier counter, the captured log and the rename events recorded
 * by the fixture's context.
 */
#include "engine/factory/BasicVorbelsFactory.h"

#include "engine/core/Sample.h"
#include "engine/module/UnknownVorbel.h"
#include "tests/fixtures/FactoryFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kestro {
namespace basic_vorbels_factory_test {

using test::NamedTestModule;

// Stand-ins for module classes: the identity follows from the arguments as
// in the real classes.
class TestDelayLine : public NamedTestModule {
public:
    // The default 0 serves the catalogue entry that stores no argument, and a stored 1 gives
    // com.kestro.DelayLine2. One bound maker therefore covers both identifiers.
    explicit TestDelayLine(int variant = 0)
        : NamedTestModule(variant ? "com.kestro.DelayLine2" : "com.kestro.DelayLine", "Delay Line") {}
};

class TestStreamer : public NamedTestModule {
public:
    // There is no default, so the channel count has to come from the stored argument: 8 reports
    // com.kestro.AudioFileInput_8.
    explicit TestStreamer(int channels)
        : NamedTestModule("com.kestro.AudioFileInput_" + std::to_string(channels), "Audio File Player") {}
};

class LongNamed : public NamedTestModule {
public:
    // The display name is 124 + 3 = 127 characters, already over the limit of 126 before any
    // counter is appended. The ignored bool lets makeBuiltin pass the argument type it is
    // instantiated with.
    explicit LongNamed(bool = false) : NamedTestModule("com.kestro.Gain", std::string(124, 'g') + "xyz") {}
};

Vorbel* throwingMaker(const GeneratorArgs&) { throw std::runtime_error("no memory"); }
Vorbel* nullMaker(const GeneratorArgs&) { return nullptr; }

class BasicVorbelsFactoryTest : public test::FactoryFixture {
protected:
    // Takes ownership of the factory's raw pointer, so a test that drops the result destroys the
    // module at once. A null result becomes an empty pointer that compares equal to nullptr.
    std::unique_ptr<Vorbel> create(const std::string& typeId) {
        return std::unique_ptr<Vorbel>(factory.create(&context, typeId));
    }
    // Called for its effect on the factory, and the list itself is dropped. Without a listing,
    // create() reports even a catalogued identifier as an unknown type.
    void build() {
        std::vector<VorbelInfo> list;
        factory.getList(list);
    }

    // GoogleTest builds a new fixture for each test, so counters and the known types do not carry
    // over between tests.
    BasicVorbelsFactory factory;
};

TEST_F(BasicVorbelsFactoryTest, ListsTheWholeCatalogueInOrderOnEveryCall) {
    // The stale element shows that getList replaces the contents. If it appended, the size would
    // be one too high, 584 instead of 583.
    std::vector<VorbelInfo> list{VorbelInfo("stale", "", "", "", true)};
    factory.getList(list);
    const auto table = BuiltinCatalogue::entries();
    ASSERT_EQ(list.size(), kHasDiscrete ? 583u : 522u);
    // This must be an ASSERT, because the loop below indexes table with positions taken from list.
    ASSERT_EQ(list.size(), table.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].typeId, table[i].typeId) << i;
        EXPECT_EQ(list[i].displayName, table[i].displayName) << i;
        // The category path brings its own trailing tab: "Building Blocks\t" plus "Delay Line"
        // gives the path expected for the first entry below.
        EXPECT_EQ(list[i].path, std::string(table[i].categoryPath) + table[i].displayName) << i;
        EXPECT_TRUE(list[i].altName.empty()) << i;
        EXPECT_FALSE(list[i].isGroup) << i;
    }
    EXPECT_EQ(list.front().typeId, "com.kestro.DelayLine");
    EXPECT_EQ(list.front().displayName, "Delay Line");
    EXPECT_EQ(list.front().path, "Building Blocks\tDelay Line");

    const std::string sizeLine = std::string("VorbelFactory size: ") + (kHasDiscrete ? "583" : "522");
    std::vector<VorbelInfo> again;
    factory.getList(again);
    EXPECT_EQ(again.size(), list.size());
    // One size line per listing: the two getList calls log it twice.
    EXPECT_EQ(log.count(sizeLine), 2u);
}

TEST_F(BasicVorbelsFactoryTest, NamesCountPerRequestedIdentifierFromTheModulesOwnDisplayName) {
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("DelayLine", &makeBuiltin<TestDelayLine, int>));
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("AudioFileStreamer", &makeBuiltin<TestStreamer, int>));
    build();

    // The rows depend on their order, since each creation advances the counter that later rows
    // with the same identifier rely on.
    const struct {
        const char* typeId;
        const char* name;
    } cases[] = {
        {"com.kestro.DelayLine", "Delay Line_0"},
        {"com.kestro.DelayLine", "Delay Line_1"},
        {"com.kestro.DelayLine2", "Delay Line_0"},  // one class, its own counter
        {"com.kestro.AudioFileInput_2", "Audio File Player_0"},
        {"com.kestro.AudioFileInput_8", "Audio File Player_0"},
        {"com.kestro.AudioFileInput_2", "Audio File Player_1"},
    };
    for (const auto& c : cases) {
        // The module dies at the end of each pass, yet the second com.kestro.DelayLine is still
        // named _1. Numbers follow the requests made, not the instances alive.
        const std::unique_ptr<Vorbel> module = create(c.typeId);
        ASSERT_NE(module, nullptr) << c.typeId;
        EXPECT_EQ(module->getTypeId(), c.typeId);
        // The context comes first, so the rename reaches the instance.
        EXPECT_EQ(module->getContext(), &context);
        ASSERT_EQ(context.events.back().kind, Rename);
        EXPECT_STREQ(context.events.back().uid, module->getUID().c_str());
        EXPECT_EQ(lastRequestedName(), c.name) << c.typeId;
    }
    // The counter holds the next number to give out: after _0 and _1 it stands at 2.
    EXPECT_EQ(factory.getInstanceCounter("com.kestro.DelayLine"), 2);
}

TEST_F(BasicVorbelsFactoryTest, AnUnboundClassGivesAPlaceholderKeepingTheType) {
    build();
    // The catalogue maps this identifier to class ToneGenerator, for which this test binds no
    // maker. The placeholder is named after the identifier, as there is no module display name to
    // use.
    const std::unique_ptr<Vorbel> module = create("com.kestro.Oscillator");
    auto* placeholder = dynamic_cast<UnknownVorbel*>(module.get());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->getMissingType(), "com.kestro.Oscillator");
    EXPECT_EQ(lastRequestedName(), "com.kestro.Oscillator_0");
    EXPECT_TRUE(log.containsError(
        "BasicVorbelsFactory: class ToneGenerator of com.kestro.Oscillator is not available, using a placeholder"));
}

TEST_F(BasicVorbelsFactoryTest, AnIdentifierOutsideTheCatalogueGivesNothingButCounts) {
    build();
    EXPECT_EQ(create("com.kestro.Nope"), nullptr);
    EXPECT_TRUE(log.containsError("new instance of *com.kestro.Nope* unknown type!"));
    EXPECT_EQ(factory.getInstanceCounter("com.kestro.Nope"), 1);
    EXPECT_EQ(create("com.kestro.Nope"), nullptr);
    EXPECT_EQ(factory.getInstanceCounter("com.kestro.Nope"), 2);
    // Letter case matters.
    EXPECT_EQ(create("com.kestro.delayline"), nullptr);
}

TEST_F(BasicVorbelsFactoryTest, FailedConstructionsStillCount) {
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("Pan", &throwingMaker));
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("Clip", &nullMaker));
    build();
    // The exception passes through create() to the caller, and the counter has already moved by
    // then.
    EXPECT_THROW(create("com.kestro.Pan"), std::runtime_error);
    EXPECT_EQ(factory.getInstanceCounter("com.kestro.Pan"), 1);
    // Clearing here limits the next check to the null maker: its null result is handed on without
    // a message, unlike an unknown identifier, which logs an error.
    log.clear();
    EXPECT_EQ(create("com.kestro.Clip"), nullptr);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(factory.getInstanceCounter("com.kestro.Clip"), 1);
}

TEST_F(BasicVorbelsFactoryTest, LongNamesKeepTheirFirst126Characters) {
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("Gain", &makeBuiltin<LongNamed, bool>));
    build();
    const std::unique_ptr<Vorbel> module = create("com.kestro.Gain");
    ASSERT_NE(module, nullptr);
    // 127 characters would be the name "...xyz_0"; the counter's digit goes first.
    EXPECT_EQ(lastRequestedName(), std::string(124, 'g') + "xy");
}

TEST_F(BasicVorbelsFactoryTest, ClearEmptiesEverythingAndTheNextListingStartsAgain) {
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("DelayLine", &makeBuiltin<TestDelayLine, int>));
    build();
    create("com.kestro.DelayLine");
    factory.clear();
    EXPECT_EQ(create("com.kestro.DelayLine"), nullptr);
    EXPECT_TRUE(log.containsError("new instance of *com.kestro.DelayLine* unknown type!"));

    // The failed create() above counted one request, so a second clear is needed for the name to
    // start at _0 again. The maker is not bound again: the binding survives clear(), or the name
    // would be the placeholder's com.kestro.DelayLine_0.
    factory.clear();
    build();
    ASSERT_NE(create("com.kestro.DelayLine"), nullptr);
    EXPECT_EQ(lastRequestedName(), "Delay Line_0");
}

TEST_F(BasicVorbelsFactoryTest, TheLegacyMixerLeadsToTheMonoMixer) {
    const AliasMap aliases = BasicVorbelsFactory::buildLegacyAliases(&factory);
    ASSERT_EQ(aliases.size(), 1u);
    EXPECT_EQ(aliases.at("com.kestro.Mixer").typeId, "com.kestro.MonoMixer8");
    EXPECT_EQ(aliases.at("com.kestro.Mixer").owner, &factory);
    // The old identifier has no catalogue entry of its own, so the alias does not compete with a
    // real type.
    EXPECT_EQ(BuiltinCatalogue::find("com.kestro.Mixer"), nullptr);
}

} // namespace basic_vorbels_factory_test
} // namespace kestro
