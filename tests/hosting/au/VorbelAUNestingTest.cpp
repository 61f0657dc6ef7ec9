/*
 * Shows that a unit which hosts itself does not open copies without end. The test registers the
 * unit in the process and initialises an outer module on it; each unit's Initialize then builds
 * and initialises another module of the same kind, so the calls nest until VorbelAU refuses. A
 * shared counter and the log show where that happened.
 */
#include "hosting/au/VorbelAU.h"

#include "platform/au/AUDispatch.h"
#include "platform/au/AUEffectBase.h"
#include "platform/au/AUPlugInFactory.h"
#include "platform/au/host/ComponentRegistry.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestro::vorbelau_nesting_test {

using namespace au;

const AudioComponentDescription kNesting{fourCC("aufx"), fourCC("nest"), fourCC("Ktst"), 0, 0};
int opened = 0;

// A unit that, like a plug-in whose default layout hosts itself, opens a
// hosted module of its own kind while it initialises.
class NestingUnit : public AUEffectBase {
public:
    explicit NestingUnit(AudioComponentInstance instance) : AUEffectBase(instance) {}
    OSStatus Initialize() override {
        ++opened;
        inner_ = std::make_unique<VorbelAU>("nest", kNesting.componentType, kNesting.componentSubType,
                                            kNesting.componentManufacturer, "Nest", 2, 2, nullptr);
        // The result is stored and not returned, so the refusal at the deepest level does not fail
        // the levels above it and the outer init still succeeds.
        innerActive_ = inner_->init(&context_, context_.getDSPInfo());
        return AUEffectBase::Initialize();
    }
    test::FakeVorbelContext context_{64, 48000};
    std::unique_ptr<VorbelAU> inner_;
    bool innerActive_ = false;
};

TEST(VorbelAUNestingTest, AUnitHostingItselfStopsAtTheBound) {
    ComponentRegistry::instance().addBuiltIn(
        {"Kestro Tests: Nest", kNesting, 1, [](const AudioComponentDescription* d) {
             return AUPlugInFactory<NestingUnit, &AUDispatch::LookupBase>::Factory(d);
         }});
    // Declared outside the inner block, so the component is removed only after the outer module
    // and those nested in it are gone.
    struct Hide {
        ~Hide() { ComponentRegistry::instance().removeBuiltIn(kNesting); }
    } hide;
    test::LogCapture log;
    test::FakeVorbelContext context(64, 48000);
    opened = 0;
    {
        VorbelAU outer("nest", kNesting.componentType, kNesting.componentSubType, kNesting.componentManufacturer,
                       "Nest", 2, 2, nullptr);
        EXPECT_TRUE(outer.init(&context, context.getDSPInfo()));
        // A refused module never reaches Initialize, so the counter equals the bound exactly.
        EXPECT_EQ(opened, VorbelAU::kMaxNesting);
        EXPECT_TRUE(log.containsError("Nest: Audio Units nested " + std::to_string(VorbelAU::kMaxNesting) +
                                      " deep, not opened"));
    }
}

} // namespace kestro::vorbelau_nesting_test
