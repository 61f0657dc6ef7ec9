// Hosted Audio Units that report nonsense: latencies and tails that are no
// time, preset lists with numbers of the host's own kinds, presets taken
// without a word.

#include "hosting/au/VorbelAU.h"

#include "engine/parameters/Parameter.h"
#include "platform/au/AUConstants.h"
#include "platform/au/AUDispatch.h"
#include "platform/au/AUEffectBase.h"
#include "platform/au/AUHostingTypes.h"
#include "platform/au/AUPlugInFactory.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/au/host/ComponentRegistry.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestro::vorbelau_odd_test {

using namespace au;

// The fixture registers and removes the unit under these codes, and make() builds the module from
// them; if they differed, the module would not find the unit.
const AudioComponentDescription kOdd{fourCC("aufx"), fourCC("hodd"), fourCC("Ktst"), 0, 0};

// What the next units say; set before a unit is made.
struct OddSettings {
    // In seconds, as Audio Units report time: 0.01 becomes 480 samples at the 48000 Hz the tests
    // run at.
    double latency = 0.0;
    double tail = 0.0;
    // The numbers are 64 bits wide so that a test can offer one that no SInt32 preset number can
    // hold. While the list is empty, the unit leaves the preset properties to its base class.
    std::vector<std::pair<std::int64_t, std::string>> presets;
    bool announcesPresets = true;
};
// The unit reads this at the moment it is asked, so a test can change what a living unit reports
// by writing here and then telling the module that the property changed.
OddSettings odd;

// A stereo gain of 1 that reports what odd holds.
class OddUnit : public AUEffectBase {
public:
    explicit OddUnit(AudioComponentInstance instance) : AUEffectBase(instance) { latest = this; }
    ~OddUnit() override {
        // An older unit may go after a newer one was made; the check keeps the pointer to the
        // newer one.
        if (latest == this)
            latest = nullptr;
    }
    // The unit made last, for the tests to read.
    static inline OddUnit* latest = nullptr;
    // Returns how many layouts there are and hands out the static table, which outlives the call.
    // A null out asks for the count alone.
    UInt32 SupportedNumChannels(const AUChannelInfo** out) override {
        static const AUChannelInfo stereo[] = {{2, 2}};
        if (out)
            *out = stereo;
        return 1;
    }
    Float64 GetLatency() override { return odd.latency; }
    bool SupportsTail() override { return true; }
    Float64 GetTailTime() override { return odd.tail; }
    // Answers for the two preset properties while odd holds presets and leaves the rest to the
    // base class. The size for the factory list is that of a pointer, because GetProperty hands
    // out the address of a list and not its contents.
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, bool& outWritable) override {
        if (scope == kAudioUnitScope_Global && !odd.presets.empty() &&
            (id == kAudioUnitProperty_FactoryPresets || id == kAudioUnitProperty_PresentPreset)) {
            outDataSize = id == kAudioUnitProperty_FactoryPresets ? sizeof(PropertyList*) : sizeof(AUPreset);
            outWritable = id == kAudioUnitProperty_PresentPreset;
            return noErr;
        }
        return AUEffectBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
    }
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override {
        if (scope == kAudioUnitScope_Global && !odd.presets.empty() && id == kAudioUnitProperty_FactoryPresets) {
            // A new list is built for each request and the unit keeps no pointer to it, so
            // releasing it falls to the caller.
            auto* list = new PropertyList(PropertyList::array());
            for (const auto& [number, name] : odd.presets) {
                PropertyList p = PropertyList::dictionary();
                p.set(kAUPresetNumberKey, PropertyList::integer(number));
                p.set(kAUPresetNameKey, PropertyList::string(name));
                list->append(std::move(p));
            }
            // Copies the pointer itself into the caller's buffer, hence the size of list and not
            // of what it points to.
            std::memcpy(outData, &list, sizeof list);
            return noErr;
        }
        if (scope == kAudioUnitScope_Global && !odd.presets.empty() && id == kAudioUnitProperty_PresentPreset) {
            // The name is a fresh allocation as well, so the caller's copy does not change when
            // another preset is taken later.
            AUPreset p{present, new PropertyList(PropertyList::string(presentName))};
            std::memcpy(outData, &p, sizeof p);
            return noErr;
        }
        return AUEffectBase::GetProperty(id, scope, element, outData);
    }
    // Takes any preset number without looking it up in odd.presets, so a wrong number sent by the
    // module shows up in present instead of being turned down here.
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
                         UInt32 inDataSize) override {
        if (scope == kAudioUnitScope_Global && !odd.presets.empty() && id == kAudioUnitProperty_PresentPreset) {
            AUPreset p{};
            std::memcpy(&p, inData, sizeof p);
            present = p.presetNumber;
            // The text is copied, so the caller may release its name afterwards; a missing name or
            // one that is no string is kept as empty.
            presentName = p.presetName && p.presetName->is(PropertyList::Kind::String) ? p.presetName->asString() : "";
            // Number, name and count are stored before the notice goes out, so a listener that
            // reads the preset back in its callback gets the new one.
            ++presetsTaken;
            if (odd.announcesPresets)
                PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
            return noErr;
        }
        return AUEffectBase::SetProperty(id, scope, element, inData, inDataSize);
    }

    SInt32 present = 0;
    std::string presentName;
    int presetsTaken = 0;
};

// The odd unit in the registry for one test, the settings back to plain after it.
class OddUnitFixture : public ::testing::Test {
protected:
    // Starts from plain settings with an empty preset list; a test fills odd after this and before
    // make(), so that the module finds the values when it sets the unit up.
    void SetUp() override {
        odd = OddSettings{};
        ComponentRegistry::instance().addBuiltIn({"Kestro Tests: Odd", kOdd, 1, [](const AudioComponentDescription* d) {
                                                      return AUPlugInFactory<OddUnit, &AUDispatch::LookupBase>::Factory(d);
                                                  }});
    }
    void TearDown() override {
        // The modules are locals of the test bodies, so they are gone by the time the component
        // leaves the registry.
        ComponentRegistry::instance().removeBuiltIn(kOdd);
        odd = OddSettings{};
    }
    // Two inputs and two outputs, the one layout the unit offers.
    static std::unique_ptr<VorbelAU> make() {
        return std::make_unique<VorbelAU>("odd", kOdd.componentType, kOdd.componentSubType,
                                          kOdd.componentManufacturer, "Odd", 2, 2, nullptr);
    }
};

// A latency or tail that is no count of samples counts as none, at init and
// when the unit announces it; the latency output never carries it.
TEST_F(OddUnitFixture, LatencyAndTailThatAreNoTimeCountAsNone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One value for each way to be no time: not a number, the two infinities, a negative that
    // would be -480 samples, and a finite number far beyond any sample count.
    const double odds[] = {nan, inf, -inf, -0.01, 1e300};
    for (double seconds : odds) {
        odd.latency = seconds;
        odd.tail = seconds;
        auto m = make();
        // Has to stand before the harness, because the complaint looked for below is logged while
        // the harness brings the module up.
        test::LogCapture log;
        test::ModuleHarness harness(*m, 64, 48000);
        ASSERT_TRUE(m->isActive()) << seconds;
        EXPECT_EQ(m->latencySamples(), 0.0) << seconds;
        EXPECT_EQ(m->tailSamples(), 0.0) << seconds;
        EXPECT_EQ(harness.runBlocks(64).samples.size(), 2u) << seconds;  // no latency output
        // std::to_string prints six decimals, so -0.01 has to appear in the message as -0.010000.
        EXPECT_TRUE(log.containsError("Odd reports a latency of " + std::to_string(seconds) + " seconds: taken as 0"))
            << seconds;
    }
    // The second half starts from a good latency, 0.01 * 48000 = 480 samples, so that this module
    // has its third output; the odd values then have to turn that output to 0 while it stays in
    // place.
    odd.latency = 0.01;
    auto m = make();
    test::ModuleHarness harness(*m, 64, 48000);
    ASSERT_EQ(harness.runBlocks(64).samples.at(2).at(0), 480.0);
    for (double seconds : odds) {
        odd.latency = seconds;
        odd.tail = seconds;
        // The test makes the announcement itself, since changing odd sends no notice from the
        // unit.
        m->propertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        m->propertyChanged(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0);
        EXPECT_EQ(m->latencySamples(), 0.0) << seconds;
        EXPECT_EQ(m->tailSamples(), 0.0) << seconds;
        const auto out = harness.runBlocks(64);
        EXPECT_EQ(out.samples[2][0], 0.0) << seconds;
        EXPECT_EQ(out.samples[2][63], 0.0) << seconds;
        // Going back to 480 between the odd values makes the next 0 a real change; otherwise a
        // value that was ignored would pass on the 0 left by the one before.
        odd.latency = 0.01;
        m->propertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        EXPECT_EQ(harness.runBlocks(64).samples[2][63], 480.0) << seconds;
    }
}

// A host block shorter than the engine's writes only its frames; the next
// whole block carries the latency in every frame, also after a change that
// came with the short block.
TEST_F(OddUnitFixture, TheLatencyOutputFillsAWholeBlockAfterAShortOne) {
    odd.latency = 0.01;
    auto m = make();
    test::ModuleHarness harness(*m, 64, 48000);
    struct Step {
        std::int32_t frames;
        double latency, expected;
    };
    // Short and whole blocks alternate. The change to 0.005 s (240 samples) comes with 16 frames
    // and the change back to 0.01 s with a single frame, so the 64-frame block after each would
    // show old values in the frames the short one left out.
    const Step steps[] = {{10, 0.01, 480.0}, {64, 0.01, 480.0}, {16, 0.005, 240.0}, {64, 0.005, 240.0},
                          {1, 0.01, 480.0},  {64, 0.01, 480.0}};
    for (const Step& s : steps) {
        odd.latency = s.latency;
        m->propertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        harness.dspInfo().setBlockFrames(s.frames);
        // Asks for as many frames as the block length just set, so each step runs one block.
        const auto out = harness.runBlocks(static_cast<std::size_t>(s.frames));
        ASSERT_EQ(out.samples.at(2).size(), static_cast<std::size_t>(s.frames));
        for (std::int32_t i = 0; i < s.frames; ++i)
            ASSERT_EQ(out.samples[2][static_cast<std::size_t>(i)], s.expected) << s.frames << " frames, at " << i;
    }
}

std::vector<std::string> choicesOf(VorbelAU& m) {
    const auto& c = m.getParameter(ParamPresetNumber)->getChoices();
    return std::vector<std::string>(c.begin(), c.end());
}

// The value goes in first and the update is fired after it, so the module's reaction finds the new
// row number.
void choosePreset(VorbelAU& m, std::int32_t n) {
    Parameter* preset = m.getParameter(ParamPresetNumber);
    m.setParameter(preset, n);
    m.fireParameterUpdate(preset, true);
}

// Factory presets whose numbers are the table's own kinds (-1 the stored
// state, -2 a file) or need more than 32 bits are left out; the others keep
// their numbers and reach the unit.
TEST_F(OddUnitFixture, FactoryPresetNumbersOutsideTheirRangeAreLeftOut) {
    // The wide number is 4294967297, which cut to 32 bits would be 1 and look like an ordinary
    // preset; it has to be refused before it is narrowed.
    odd.presets = {{-1, "Minus One"}, {0, "Zero"}, {-2, "Minus Two"}, {(std::int64_t{1} << 32) + 1, "Wide"},
                   {7, "Seven"},      {-5, "Minus Five"}};
    auto m = make();
    test::LogCapture log;
    test::ModuleHarness harness(*m, 64, 48000);
    // The rows close up: "Zero" is row 0, "Seven" row 1, and "User" follows the factory presets.
    EXPECT_EQ(choicesOf(*m), (std::vector<std::string>{"Zero", "Seven", "User"}));
    EXPECT_TRUE(log.containsError("Odd factory preset \"Minus One\" numbered -1 left out"));
    EXPECT_TRUE(log.containsError("Odd factory preset \"Wide\" numbered 4294967297 left out"));
    struct Step {
        std::int32_t choice;
        SInt32 present;
        const char* name;
    };
    // A number past the table changes nothing.
    const Step steps[] = {{1, 7, "Seven"}, {0, 0, "Zero"}, {99, 0, "Zero"}, {1, 7, "Seven"}};
    // Row and preset number differ here: choice 1 has to reach the unit as number 7. After the
    // refused 99 the unit still holds "Zero", and choosing 1 again shows that the table still
    // works.
    for (const Step& s : steps) {
        choosePreset(*m, s.choice);
        m->dispatchUnitEvents();
        EXPECT_EQ(OddUnit::latest->present, s.present) << s.choice;
        EXPECT_EQ(OddUnit::latest->presentName, s.name) << s.choice;
    }
}

// A unit that takes a preset without announcing it still takes the next one.
TEST_F(OddUnitFixture, APresetTakenWithoutNoticeLeavesTheNextSelectionFree) {
    odd.presets = {{0, "Zero"}, {1, "One"}, {2, "Two"}};
    // Each round makes a new module and unit, so presetsTaken counts from 0 both times.
    for (bool announces : {false, true}) {
        odd.announcesPresets = announces;
        auto m = make();
        test::ModuleHarness harness(*m, 64, 48000);
        // No number equals the one before it, so each of the four selections has to reach the
        // unit. A module still waiting for the notice of the first would hold back the second.
        for (std::int32_t n : {1, 2, 0, 2}) {
            choosePreset(*m, n);
            m->dispatchUnitEvents();
            EXPECT_EQ(OddUnit::latest->present, n) << announces;
            // Starts at a number that is no row, so a getValue that wrote nothing would fail the
            // comparison.
            std::int32_t shown = -1;
            m->getParameter(ParamPresetNumber)->getValue(shown);
            EXPECT_EQ(shown, n) << announces;
        }
        // Four selections and four presets taken: none was lost and none was sent twice.
        EXPECT_EQ(OddUnit::latest->presetsTaken, 4) << announces;
    }
}

} // namespace kestro::vorbelau_odd_test
