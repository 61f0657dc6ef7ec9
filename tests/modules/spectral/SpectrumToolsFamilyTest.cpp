#include "modules/spectral/registerSpectralModules.h"

#include "engine/factory/BasicVorbelsFactory.h"
#include "engine/factory/BuiltinCatalogue.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/BoundMakerCheck.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace spectrum_tools_family_test {

// The modules that hold, loop, resynthesise and read spectra (both
// builds, none discrete).
constexpr const char* kTypes[] = {
    "com.kestro.SpectralFreeze",
    "com.kestro.SpectralFileLooper",
    "com.kestro.SpectralSustain",
    "com.kestro.SpectralCherizer",
    "com.kestro.SpectralCrossFader",
    "com.kestro.FrequencyValueDisplay",
    "com.kestro.FrequencyValueDisplay.Terminal",
    "com.kestro.MagnitudeValueDisplay",
    "com.kestro.MagnitudeValueDisplay.Terminal",
    "com.kestro.FrequencyValueExtractor",
    "com.kestro.FrequencyValueExtractor.Terminal",
    "com.kestro.MagnitudeValueExtractor",
    "com.kestro.MagnitudeValueExtractor.Terminal",
    "com.kestro.SpectralToFreqAmp",
    "com.kestro.SpectralToMidi",
    "com.kestro.SpectralResynthesizer",
};

class SpectrumToolsFamily : public ::testing::Test {
protected:
    void SetUp() override {
        test::releaseFactoryState();
        ASSERT_TRUE(registerSpectralModules());
        std::vector<VorbelInfo> list;
        factory.getList(list);
    }
    void TearDown() override { test::releaseFactoryState(); }

    test::FakeEngineContext context{256, 44100};
    BasicVorbelsFactory factory;
};

// Every type builds by its identifier and reports it.
TEST_F(SpectrumToolsFamily, EveryTypeIsBuiltUnderItsIdentifier) {
    for (const char* type : kTypes) {
        std::unique_ptr<Vorbel> module(factory.create(&context, type));
        ASSERT_NE(module, nullptr) << type;
        EXPECT_EQ(module->getTypeId(), type);
        EXPECT_TRUE(module->init(&context, context.getDSPInfo())) << type;
    }
    EXPECT_TRUE(test::misboundEntries(context).empty());
}

// Every type with every input cabled to a plane or audio source (and the
// Terminal forms ticked after the block) runs blocks without allocating
// after the first, a changing bin value included.
TEST_F(SpectrumToolsFamily, NoTypeAllocatesAfterItsFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP();
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        test::SpectralRig rig(256, 1024, 4);
        rig.context().applyRenames = false;  // the GUI thread applies them
        auto& planes = rig.add<test::PlaneSource>(4, 4);
        auto& signal = rig.add<test::SignalSource>();
        planes.frequency.assign(4, std::vector<float>(512, 440.0f));
        planes.magnitude.assign(4, std::vector<float>(512, 0.5f));
        planes.fill = [&](std::int32_t frame, std::uint64_t time) {
            // A value that changes every block: displays rename, extractors update.
            planes.magnitudeOutput(0)[frame][0] = static_cast<float>(time % 7) / 8.0f;
        };
        signal.signal.assign(8192, 0.25);
        std::unique_ptr<Vorbel> module(factory.create(&rig.context(), type));
        ASSERT_TRUE(module->init(&rig.context(), &rig.info()));
        EXPECT_EQ(test::allocationsAfterFirstBlock(rig, *module, planes, signal), 0u);
        module.reset();
    }
}

} // namespace spectrum_tools_family_test
} // namespace kestro
