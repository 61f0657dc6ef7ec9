/*
 * Pins down what a module has right after construction, how its UID lookup and ports end with it,
 * and how two process-wide settings are cached. The tests build a ProbeModule and read it through
 * public getters; the destructor tests also pass it a fake context through init. The settings live
 * outside any module, so the tests that change them use a fixture that resets them before and
 * after. In those tests the order matters: write the config, start the log capture, then construct
 * the first module.
 */
#include "engine/module/Vorbel.h"

#include "engine/config/Config.h"
#include "engine/parameters/Parameter.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ProbeModule.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestro {
namespace vorbel_test {

using test::FakeVorbelContext;
using test::ProbeModule;

// One expected row per standard parameter. The exported column is checked against both isExported
// and getFlagB. Minimum, precision and unit have no column because each row expects the same 0, 0
// and empty text.
struct StandardParameterCase {
    std::int32_t id;
    const char* name;
    ParameterType type;
    ParameterGuiKind guiKind;
    bool exported;
    bool saveable;
    bool strict;
    double value;
    double max;
};

TEST(VorbelTest, ConstructorMakesTheEightStandardParameters) {
    const StandardParameterCase cases[] = {
        {ParamMode, "Mode", TypeDouble, GuiChoice, true, true, false, 0.0, 2.0},
        {ParamRandomize, "Randomize", TypeBool, GuiButton, true, false, true, 0.0, 1.0},
        {ParamMutate, "Mutate", TypeBool, GuiButton, true, false, true, 0.0, 1.0},
        {ParamPresetNumber, "Preset Number", TypeDouble, GuiChoice, true, true, false, 0.0, 0.0},
        {ParamSyncSource, "Sync Source", TypeDouble, GuiNone, false, false, false, 0.0, 0.0},
        {ParamUseFades, "Use fades", TypeBool, GuiCheckbox, false, true, false, 1.0, 1.0},
        {ParamOpenUI, "Open UI", TypeBool, GuiCheckbox, true, false, true, 0.0, 1.0},
        {ParamNumColumns, "Num Columns", TypeDouble, GuiNone, false, true, false, 1.0, 0.0},
    };
    ProbeModule module;
    ParameterList all;
    module.getParameters(all);
    // The loop below only proves that the listed parameters exist; this count catches an extra one
    // that the table does not know.
    EXPECT_EQ(all.size(), 8u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parameter* p = module.getParameter(c.id);
        // Must be an ASSERT, since the following lines dereference p.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), c.name);
        EXPECT_EQ(p->getType(), c.type);
        EXPECT_EQ(p->getGuiKind(), c.guiKind);
        EXPECT_EQ(p->isExported(), c.exported);
        EXPECT_EQ(p->getFlagB(), c.exported);
        EXPECT_EQ(p->isSaveable(), c.saveable);
        EXPECT_EQ(p->isStrict(), c.strict);
        EXPECT_EQ(p->getOwnerModule(), &module);
        // No row expects -1, so a getValue that reports success without writing the value fails
        // the comparison.
        double value = -1.0;
        ASSERT_TRUE(p->getValue(value));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(p->getMin(), 0.0);
        // Num Columns holds 1 with a maximum of 0, so its starting value must not be clamped down
        // to that maximum.
        EXPECT_EQ(p->getMax(), c.max);
        EXPECT_EQ(p->getPrecision(), 0);
        EXPECT_EQ(p->getUnit(), "");
    }
    const Parameter* mode = module.getParameter(ParamMode);
    EXPECT_EQ(mode->getChoices(), (ChoiceList{"Processing", "Mute", "Bypass"}));
    EXPECT_EQ(mode->getStep(), 1.0);
    std::string dynamic;
    EXPECT_TRUE(module.getParameter(ParamPresetNumber)->getProperty("isDynamicChoice", dynamic));
    EXPECT_EQ(dynamic, "1");
}

TEST(VorbelTest, FreshModuleState) {
    ProbeModule module;
    // 124 is 4 + 8 + 16 + 32 + 64, so bits 2 to 6 are set and bits 0 and 1 are clear.
    EXPECT_EQ(module.getCapabilities(), 124);
    EXPECT_TRUE(module.isActive());
    // This is 2^63 - 1, the largest signed 64-bit value; a fresh module reports it for both times,
    // not 0.
    EXPECT_EQ(module.getLastProcessedTime(), 9223372036854775807ull);
    EXPECT_EQ(module.getCurrentTime(), 9223372036854775807ull);
    EXPECT_TRUE(module.usesFades());
    EXPECT_FALSE(module.isBusy());
    EXPECT_EQ(module.getRequestedMode(), ModeProcess);
    EXPECT_EQ(module.getContext(), nullptr);
    EXPECT_EQ(module.getDSPInfo(), nullptr);
    EXPECT_EQ(module.getWindowGeometry(), Geometry{});
    EXPECT_TRUE(module.getChannels(DirectionInput).empty());
    // rfind with start position 0 can only match at the front, which makes this a prefix test.
    EXPECT_EQ(module.getUID().rfind("UID_", 0), 0u);
    EXPECT_EQ(findVorbelByUID(module.getUID()), &module);
    EXPECT_EQ(module.asModule(), &module);
}

TEST(VorbelTest, HasCapabilitiesNeedsEveryBitOfTheMask) {
    ProbeModule module;
    // An empty mask asks for nothing, so it holds for whatever capabilities are set.
    EXPECT_TRUE(module.hasCapabilities(0));
    EXPECT_TRUE(module.hasCapabilities(12));
    EXPECT_TRUE(module.hasCapabilities(124));
    EXPECT_FALSE(module.hasCapabilities(CapSyncSource));
    // A combined mask fails as soon as one of its bits is absent from 124; a test for any shared
    // bit would not be enough.
    EXPECT_FALSE(module.hasCapabilities(CapSampleMode | CapPresets));
    module.setCapabilities(124 & ~CapMIDIControl);
    // Mask 12 is 8 + 4 and passed before the change. It fails now because CapMIDIControl covers at
    // least one of those two bits.
    EXPECT_FALSE(module.hasCapabilities(12));
    EXPECT_TRUE(module.hasCapabilities(CapProcessingMode));
}

TEST(VorbelTest, DestructorReleasesTheUIDAndThePorts) {
    FakeVorbelContext context;
    std::string uid;
    {
        auto module = std::make_unique<ProbeModule>(test::PortCounts{.sampleIn = 2, .sampleOut = 1, .midiIn = 1});
        ASSERT_TRUE(module->init(&context, context.getDSPInfo()));
        // The UID is copied out because the module is gone when the second lookup needs it. The
        // context is declared outside the block so that it outlives the module.
        uid = module->getUID();
        EXPECT_NE(findVorbelByUID(uid), nullptr);
    }
    EXPECT_EQ(findVorbelByUID(uid), nullptr);
}

TEST(VorbelTest, DestructorFreesThePortsOfAnInactiveModule) {
    FakeVorbelContext context;
    auto module = std::make_unique<ProbeModule>(test::PortCounts{.sampleIn = 1, .sampleOut = 1});
    ASSERT_TRUE(module->init(&context, context.getDSPInfo()));
    // Deactivating first sends the destructor through the inactive case, which the test above does
    // not reach.
    module->setActive(false);
    // Checked by the leak sanitizer; here it must simply not crash.
    module.reset();
}

// The two process-wide settings are read by the first module constructed
// after a reset, and only then.
class VorbelSettingsTest : public ::testing::Test {
protected:
    // Modules built by earlier tests in the same process have already fixed the settings, so each
    // test has to start from a reset.
    void SetUp() override { Vorbel::resetProcessSettings(); }
    // Puts the config back to 0 and 1 and drops the cached values, so that the next module
    // constructed in this process does not inherit what a test wrote.
    void TearDown() override {
        writeConfigInt(kCfgParameterPresetUsesIntegerScaling, 0);
        writeConfigInt(kCfgParameterUseMutateOverRange, 1);
        Vorbel::resetProcessSettings();
    }
};

TEST_F(VorbelSettingsTest, IntegerPresetScalingIsReadOnceAtTheFirstConstruction) {
    writeConfigInt(kCfgParameterPresetUsesIntegerScaling, 1);
    // Has to exist before the first module, because the lines counted below are logged during
    // construction.
    test::LogCapture log;
    ProbeModule first;
    ProbeModule second;
    EXPECT_EQ(log.count("Preset integer scaling enabled"), 1u);
    EXPECT_EQ(log.count("Mutate over range enabled"), 1u);
    EXPECT_TRUE(Vorbel::presetUsesIntegerScaling());
    EXPECT_EQ(first.getParameter(ParamPresetNumber)->getCurve(), CurveSteps);

    // The config now says 0, but no reset follows, so the third module still gets the stepped
    // curve and logs nothing new.
    writeConfigInt(kCfgParameterPresetUsesIntegerScaling, 0);
    ProbeModule third;
    EXPECT_EQ(third.getParameter(ParamPresetNumber)->getCurve(), CurveSteps);
    EXPECT_EQ(log.count("Preset integer scaling enabled"), 1u);
}

TEST_F(VorbelSettingsTest, SettingsCountOnlyWhenExactlyOne) {
    // 2 is non-zero yet must count as off: the setting is compared with 1, not tested for truth.
    writeConfigInt(kCfgParameterPresetUsesIntegerScaling, 2);
    writeConfigInt(kCfgParameterUseMutateOverRange, 0);
    test::LogCapture log;
    ProbeModule module;
    EXPECT_FALSE(Vorbel::presetUsesIntegerScaling());
    EXPECT_FALSE(Vorbel::useMutateOverRange());
    EXPECT_FALSE(log.contains("Preset integer scaling enabled"));
    EXPECT_TRUE(log.contains("Mutate over range disabled"));
    EXPECT_EQ(module.getParameter(ParamPresetNumber)->getCurve(), CurveLinear);
}

} // namespace vorbel_test
} // namespace kestro
