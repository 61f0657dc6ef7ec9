/*
 * Follows changes between a hosted unit and its module in both directions, and checks that steady
 * processing does not allocate. A ModuleHarness initialises the module first; changes are then
 * made through a module parameter or on the unit directly, and dispatchUnitEvents delivers the
 * unit's pending notifications before the results are read.
 */
#include "hosting/au/VorbelAU.h"

#include "engine/parameters/Parameter.h"
#include "platform/au/AUConstants.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/hosting/au/AUFixtures.h"
#include "tests/hosting/au/VorbelAUAccess.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestro::vorbelau_notifications_test {

using namespace au;
using test::makeTestAU;

// The number as the module's own parameter holds it, to be compared with what the unit does.
std::int32_t presetNumber(VorbelAU& m) {
    std::int32_t n = -1;
    m.getParameter(ParamPresetNumber)->getValue(n);
    return n;
}

// Asks the unit itself for parameter 7, past the module, so a value the module sent back would
// show.
float unitGain(VorbelAU& m) {
    Float32 v = 0;
    AudioUnitGetParameter(m.unit(), 7, kAudioUnitScope_Global, 0, &v);
    return v;
}

TEST(VorbelAUNotificationsTest, PresetChangesEachWayAreNotSentBack) {
    test::AUFolders folders;
    auto m = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    test::ModuleHarness harness(*m, 64, 48000);
    // Chosen through the parameter: the unit's one notification is swallowed.
    Parameter* preset = m->getParameter(ParamPresetNumber);
    m->setParameter(preset, 0);
    m->fireParameterUpdate(preset, true);
    EXPECT_EQ(m->dispatchUnitEvents(), 1u);  // the unit's preset notification
    EXPECT_EQ(presetNumber(*m), 0);
    EXPECT_EQ(unitGain(*m), 0.5f);

    // Chosen in the unit (its own view): the parameter follows, and nothing
    // goes back to the unit.
    PropertyList name = PropertyList::string("Loud");
    AUPreset loud{2, &name};
    ASSERT_EQ(AudioUnitSetProperty(m->unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &loud,
                                   sizeof loud),
              noErr);
    // The value 1.4 serves as a marker: if the module sent preset 2 back to the unit, the preset's
    // own gain would replace it and the last check would fail.
    AudioUnitSetParameter(m->unit(), 7, kAudioUnitScope_Global, 0, 1.4f, 0);  // the unit's edit after it
    m->dispatchUnitEvents();
    EXPECT_EQ(presetNumber(*m), 2);
    EXPECT_EQ(unitGain(*m), 1.4f);
}

TEST(VorbelAUNotificationsTest, LatencyChangesReachTheModule) {
    test::AUFolders folders;
    // The link has to be in place before the harness initialises the module, which looks for the
    // kit's unit then.
    std::filesystem::create_directory_symlink(test::kitTestAUBundle(), folders.components() + "/VorbelTestAU.component");
    auto m = std::make_unique<VorbelAU>("kit", fourCC("aufx"), fourCC("gain"), fourCC("Kstr"), "Test Gain", 2, 2,
                                        nullptr);
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_TRUE(m->isActive());
    EXPECT_EQ(m->latencySamples(), 0.0);
    Parameter* latency = m->getParameter(1);
    ASSERT_NE(latency, nullptr);
    m->setParameter(latency, 5.0);
    m->fireParameterUpdate(latency, true);
    test::LogCapture log;
    m->dispatchUnitEvents();
    // A setting of 5 gives 240 samples at 48000 Hz, that is 5 milliseconds: 0.005 * 48000 = 240.
    EXPECT_EQ(m->latencySamples(), 240.0);
    EXPECT_TRUE(log.contains(m->getName() + " global latency changed to:240.000000 samples"));
}

TEST(VorbelAUNotificationsTest, ProcessingAllocatesNothing) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted under a sanitizer";
    test::AUFolders folders;
    auto gain = makeTestAU("aufx", "hgan", 2, 2, "Hosted Gain");
    auto synth = makeTestAU("aumu", "hsyn", 0, 2, "Hosted Synth");
    test::ModuleHarness gainHarness(*gain, 64, 48000);
    test::ModuleHarness synthHarness(*synth, 64, 48000);
    // 64 * 8 frames are eight blocks: two for the warm-up and six while allocations are counted.
    gainHarness.setInput(0, std::vector<double>(64 * 8, 0.25));
    // The first blocks may still set up buffers, so they run before the counter exists.
    for (int i = 0; i < 2; ++i) {
        gainHarness.pullBlock();
        synth->process();
    }
    test::AllocationCounter counter;
    for (int i = 0; i < 6; ++i) {
        gainHarness.pullBlock();
        // Clearing a vector keeps its capacity, so adding one event on each pass need not
        // allocate.
        VorbelAUAccess::midiIn(*synth, 0).clear();
        VorbelAUAccess::midiIn(*synth, 0).push_back(test::midiEvent(0x90, 60 + i, 90, i));
        for (std::uint32_t k = 0; k < 2; ++k)
            VorbelAUAccess::midiOut(*synth, k).clear();
        synth->process();
    }
    EXPECT_EQ(counter.count(), 0u);
    // The output lists are cleared on each pass, so this one event comes from the last block
    // alone.
    EXPECT_EQ(VorbelAUAccess::midiOut(*synth, 1).size(), 1u);
}

} // namespace kestro::vorbelau_notifications_test
