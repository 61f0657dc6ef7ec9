/*
 * Exercises the spectral modules as a family through the factory instead of one by one. The
 * fixture registers them afresh for each test, and the type list drives both the identifier check
 * and the allocation check. The last test builds its own nested groups to see what a spectral
 * chain does when its adapter runs it one sample at a time. Factory registrations are shared
 * between tests, which is why they are released on both sides of each one.
 */
#include "modules/spectral/registerSpectralModules.h"

#include "engine/factory/BasicVorbelsFactory.h"
#include "engine/factory/BuiltinCatalogue.h"
#include "engine/group/VorbelGroup.h"
#include "engine/poly/DSPAdapter.h"
#include "modules/spectral/FFT.h"
#include "modules/spectral/MagnitudeScaler.h"
#include "modules/spectral/iFFT.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/BoundMakerCheck.h"
#include "tests/fixtures/FactoryFixture.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/modules/spectral/SpectralRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace spectral_family_test {

// A type added to the registration needs an entry here as well: the length of this list enters the
// count of checked entries, and only listed types get the build and allocation checks.
constexpr const char* kTypes[] = {
    "com.kestro.FFT",                "com.kestro.iFFT",           "com.kestro.FrequencyBinaryOperator",
    "com.kestro.MagBinaryOperator",  "com.kestro.FrequencyBuffer", "com.kestro.MagnitudeBuffer",
    "com.kestro.FrequencyVariable",  "com.kestro.FrequencyShifter", "com.kestro.MagnitudeShifter",
    "com.kestro.PitchScaler",        "com.kestro.MagnitudeScaler", "com.kestro.FrequencyStretcher",
    "com.kestro.FrequencyGate",      "com.kestro.MagnitudeGate",   "com.kestro.FrequencyInversion",
    "com.kestro.FrequencyLogicGate", "com.kestro.MagnitudeLogicGate", "com.kestro.FrequencyBreeder",
    "com.kestro.MagnitudeBreeder",
    // Per-bin curves and magnitude tools.
    "com.kestro.SpectralGraph",      "com.kestro.SpectralBinDelay", "com.kestro.SpectralBinDelay2",
    "com.kestro.SpectralGraphEditor", "com.kestro.SpectralGraphAnalyzer_1", "com.kestro.SpectralGraphAnalyzer_2",
    "com.kestro.SpectralGraphAnalyzer_4", "com.kestro.MagnitudeStretcher", "com.kestro.MagnitudeVariable",
    "com.kestro.SpectralInverter",
};

class SpectralFamily : public ::testing::Test {
protected:
    // Releasing first drops whatever an earlier test left registered, so the registration that
    // follows starts from an empty state.
    void SetUp() override {
        test::releaseFactoryState();
        ASSERT_TRUE(registerSpectralModules());
        std::vector<VorbelInfo> list;
        factory.getList(list);
    }
    void TearDown() override { test::releaseFactoryState(); }

    // The context is declared before the factory and so outlives it. Modules made in a test body
    // are locals there and are gone before TearDown releases the registrations.
    test::FakeEngineContext context{256, 44100};
    BasicVorbelsFactory factory;
};

// The types build by their identifiers and report them; a second
// registration changes nothing.
TEST_F(SpectralFamily, EveryTypeIsBuiltUnderItsIdentifier) {
    for (const char* type : kTypes) {
        std::unique_ptr<Vorbel> module(factory.create(&context, type));
        ASSERT_NE(module, nullptr) << type;
        EXPECT_EQ(module->getTypeId(), type);
        EXPECT_TRUE(module->init(&context, context.getDSPInfo())) << type;
    }
    // An empty result alone would also come from a catalogue with nothing in it, so the number of
    // entries looked at is checked too: 29 types here plus 16 make 45.
    std::size_t checked = 0;
    EXPECT_TRUE(test::misboundEntries(context, &checked).empty());
    // With the sixteen spectrum tools, which SpectrumToolsFamilyTest builds.
    EXPECT_EQ(checked, std::size(kTypes) + 16);
    EXPECT_TRUE(registerSpectralModules());
}

// Every type with every input cabled to a plane or audio source runs
// blocks without allocating after the first.
TEST_F(SpectralFamily, NoTypeAllocatesAfterItsFirstBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP();
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        // With N 1024 and O 4 the hop is 256, the same as the block, so every block completes a
        // hop and the per-hop work falls inside the counted blocks too.
        test::SpectralRig rig(256, 1024, 4);
        auto& planes = rig.add<test::PlaneSource>(4, 4);
        auto& signal = rig.add<test::SignalSource>();
        // Four planes of each kind, 512 bins long, half the FFT size, are there so that a type
        // with several spectral inputs finds a source for each.
        planes.frequency.assign(4, std::vector<float>(512, 440.0f));
        planes.magnitude.assign(4, std::vector<float>(512, 0.5f));
        signal.signal.assign(8192, 0.25);
        std::unique_ptr<Vorbel> module(factory.create(&rig.context(), type));
        ASSERT_TRUE(module->init(&rig.context(), &rig.info()));
        EXPECT_EQ(test::allocationsAfterFirstBlock(rig, *module, planes, signal), 0u);
        // The module is owned by this loop, not by the rig, and goes while the rig and the sources
        // it is cabled to still exist.
        module.reset();
    }
}

// Inside an adapter that runs its group one sample at a time the spectral
// modules have no one-sample form: they compute nothing and never crash.
TEST_F(SpectralFamily, InsideAOneSampleAdapterNothingIsComputed) {
    std::unique_ptr<VorbelGroup> top = test::makeGroup(context, nullptr);
    // One audio input and one audio output let the spectral chain sit inside a group that looks
    // like a plain audio module from outside.
    auto inner = test::makeGroup(context, nullptr, test::PortCounts{.sampleIn = 1, .sampleOut = 1});
    auto* fft = test::addModule<FFT>(*inner, context);
    auto* scaler = test::addModule<MagnitudeScaler>(*inner, context);
    auto* ifft = test::addModule<iFFT>(*inner, context);
    // The group's own identifier stands for its boundary: as a source it is the group's input
    // port, and as a destination, in the last cable, its output port.
    EXPECT_TRUE(inner->linkVorbels({inner->getUID(), 0, fft->getUID(), 0}, true));
    EXPECT_TRUE(inner->linkVorbels(test::cable(*fft, FFT::FrequencyOut, *ifft, iFFT::FrequencyIn), true));
    EXPECT_TRUE(inner->linkVorbels(test::cable(*fft, FFT::MagnitudeOut, *scaler, 0), true));
    EXPECT_TRUE(inner->linkVorbels(test::cable(*scaler, 0, *ifft, iFFT::MagnitudeIn), true));
    EXPECT_TRUE(inner->linkVorbels({ifft->getUID(), 0, inner->getUID(), 0}, true));
    DSPInfo* outer = top->getDSPInfo();
    // The inner settings have a block of 1 with an FFT size of 512 and overlap 2, while the outer
    // group keeps blocks of 256.
    const DSPInfo settings(44100, 1, 512, 2, 0, false);
    // The inner group must be fully wired by now, since release leaves inner empty.
    auto* adapter = new DSPAdapter(&context, inner.release(), settings, DSPAdapter::OneSampleMode, 1.0);
    ASSERT_TRUE(adapter->init(&context, outer));
    // Ownership moves to the top group here; the raw adapter pointer stays usable for the cable
    // and the pulls because top lives to the end of the test.
    ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(adapter)));
    auto* source = test::addModule<test::SignalSource>(*top, context);
    // A non-zero input makes the expected zeros mean something: silence going in could come out as
    // silence from a working chain as well.
    source->signal.assign(8192, 0.5);
    ASSERT_TRUE(top->linkVorbels(test::cable(*source, 0, *adapter, 0), true));
    top->start();
    // The 32 pulls cover 8192 samples, sixteen FFT lengths of 512, so the zeros cannot be put down
    // to the delay before a first frame is ready.
    for (std::uint64_t t = 0; t < 8192; t += 256) {
        const Sample* block = test::pullSampleBlock(*adapter, 0, t);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(block[i], Sample(0)) << t + i;
    }
}

} // namespace spectral_family_test
} // namespace kestro
