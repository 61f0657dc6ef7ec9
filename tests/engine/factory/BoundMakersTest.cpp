#include "engine/core/Sample.h"
#include "engine/factory/Generator.h"
#include "tests/fixtures/BoundMakerCheck.h"
#include "tests/fixtures/FactoryFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace bound_makers_test {

using test::NamedTestModule;

// Composes its identifier from its arguments the way the catalogue expects.
class TestDummy : public NamedTestModule {
public:
    explicit TestDummy(unsigned channels = 2, bool terminal = false)
        : NamedTestModule(identity(channels, terminal), "Dummy") {}
    static std::string identity(unsigned channels, bool terminal) {
        return std::string("com.kestro.") + (terminal ? "DummyTerminal" : "Dummy") +
               (channels > 2 ? "_" + std::to_string(channels) : "");
    }
};

class TestBinaryOperator : public NamedTestModule {
public:
    explicit TestBinaryOperator(int discrete = 0)
        : NamedTestModule(discrete ? "com.kestro.discrete.BinaryOperator" : "com.kestro.BinaryOperator", "Op") {}
};

// Forgets its variant: every entry of its class reports the plain form.
class WrongNoise : public NamedTestModule {
public:
    explicit WrongNoise(int = 0) : NamedTestModule("com.kestro.Noise", "Noise") {}
};

// Real module families bind their classes before this program's tests run
// only when they are linked in; the check covers whatever is bound.
TEST(BoundMakers, EveryClassBoundSoFarBuildsTheTypeItIsRegisteredUnder) {
    test::FakeVorbelContext context;
    EXPECT_EQ(test::misboundEntries(context), std::vector<std::string>{});
}

class BoundMakersTest : public test::FactoryFixture {};

TEST_F(BoundMakersTest, BoundTestClassesAreCheckedEntryByEntry) {
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("AudioDummy", &makeBuiltin<TestDummy, unsigned, bool>));
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("BinaryOperator", &makeBuiltin<TestBinaryOperator, int>));
    std::size_t checked = 0;
    EXPECT_EQ(test::misboundEntries(context, &checked), std::vector<std::string>{});
    std::size_t expected = 0;
    for (const BuiltinEntry& e : BuiltinCatalogue::entries())
        expected += std::string(e.className) == "AudioDummy" || std::string(e.className) == "BinaryOperator";
    EXPECT_EQ(checked, expected);
    EXPECT_GE(checked, kHasDiscrete ? 3u : 2u);

    // A class that ignores its arguments is caught on every entry it serves
    // but the one it happens to match.
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("NoiseGenerator", &makeBuiltin<WrongNoise, int>));
    EXPECT_EQ(test::misboundEntries(context),
              std::vector<std::string>{"com.kestro.Noise.trigger: reports com.kestro.Noise"});
}

} // namespace bound_makers_test
} // namespace kestro
