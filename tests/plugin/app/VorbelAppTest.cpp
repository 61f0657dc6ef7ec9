#include "plugin/app/VorbelApp.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "tests/fixtures/FactoryFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestro {
namespace {

class VorbelAppTest : public test::FactoryFixture {};

// The plug-in is the only program that links the modules without tests
// around it: its start-up must bind them.
TEST_F(VorbelAppTest, StartUpBindsTheModuleFamilies) {
    ASSERT_EQ(BuiltinCatalogue::makerFor("BinaryOperator"), nullptr);
    std::unique_ptr<VorbelApp> app(createVorbelApp());
    ASSERT_TRUE(app->OnInit());
    for (const char* name : {"BinaryOperator", "Constant", "ADSREnvelope", "LFSR", "AllpassFilter2"})
        EXPECT_NE(BuiltinCatalogue::makerFor(name), nullptr) << name;
    // A second application object (the toolkit restarted) starts up the same.
    std::unique_ptr<VorbelApp> again(createVorbelApp());
    EXPECT_TRUE(again->OnInit());
    EXPECT_EQ(app->OnExit(), 0);
    EXPECT_EQ(again->OnExit(), 0);
}

} // namespace
} // namespace kestro
