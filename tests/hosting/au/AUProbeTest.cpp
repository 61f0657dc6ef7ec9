/*
 * Runs the probe on units of the test bundle and on one registered inside the process. An
 * AUFolders object has to exist before a bundle unit is looked up, because it links the bundle
 * into the component folder. Units are then found by subtype and either handed to a single channel
 * rule or probed whole, and the input and output counts of the resulting records are compared in
 * order. Some tests also read the captured log, which tells by which route a record came about.
 */
#include "hosting/au/AUProbe.h"

#include "platform/au/AUConstants.h"
#include "platform/au/AUDispatch.h"
#include "platform/au/AUPlugInFactory.h"
#include "platform/au/MusicDeviceBase.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/au/host/PluginBundle.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/hosting/au/AUFixtures.h"

#include <gtest/gtest.h>

namespace kestro::auprobe_test {

using namespace au;
using test::kTestManufacturer;

// Zero for the type and the flags matches anything in a component search, so the subtype and the
// test manufacturer decide. Starting from null gives the first match, or null when there is none.
AudioComponent testUnit(const std::string& subtype) {
    OSType code = 0;
    parseFourCC(subtype, code);
    const AudioComponentDescription d{0, code, kTestManufacturer, 0, 0};
    return AudioComponentFindNext(nullptr, &d);
}

// Reduces records to their channel counts in the order they were added, so the comparisons below
// check the order as well.
std::vector<std::pair<int, int>> pairsOf(const std::vector<AUInfo>& records) {
    std::vector<std::pair<int, int>> out;
    for (const AUInfo& r : records)
        out.emplace_back(r.ins, r.outs);
    return out;
}

TEST(AUProbe, FindsTheBundlesUnitsInTypeOrder) {
    test::AUFolders folders;
    std::vector<AUComponentEntry> found;
    // The search also returns whatever else is installed on the machine, so only the test
    // manufacturer's units are kept.
    for (const AUComponentEntry& e : AUProbe::findAllComponents())
        if (e.manufacturer == kTestManufacturer)
            found.push_back(e);
    // This has to stop the test on a mismatch, since the lines below index up to 8.
    ASSERT_EQ(found.size(), 9u);
    // Effects first, then the music device, then the MIDI processor.
    EXPECT_EQ(found[0].type, fourCC("aufx"));
    EXPECT_EQ(found[7].type, fourCC("aumu"));
    EXPECT_EQ(found[8].type, fourCC("aumi"));
    EXPECT_EQ(found[0].manufacturerName, "Kestro Tests");
    // 65536 is 0x00010000, version 1.0.0 in the usual Audio Unit packing.
    EXPECT_EQ(found[0].version, 65536u);
}

// Rows that give records without asking the unit (a null unit refuses
// every trial, so trial rows give nothing here).
TEST(AUProbe, ChannelRulesThatRecordAtOnce) {
    struct Case {
        int in, out;
        std::vector<std::pair<int, int>> records;
    };
    // A row with an empty list is either refused or needs trials, which a null unit cannot pass.
    // 99999 stands in both counts when the two sides are wide open, as for -2 with -8. A negative
    // count can also be stored as it is: -2 with 5 and 2 with -2 both come through unchanged.
    const Case cases[] = {
        {-2, 5, {{-2, 5}}},       {-2, -8, {{99999, 99999}}}, {-2, 0, {}},  {-2, -2, {}}, {-1, 0, {}},
        {-4, 0, {}},              {0, 0, {}},                 {0, 3, {{0, 3}}}, {2, -2, {{2, -2}}},
        {1, 0, {{1, 0}}},         {3, 5, {{3, 5}}},           {-1, -1, {}},
    };
    for (const Case& c : cases) {
        std::vector<AUInfo> records;
        AUProbe::applyChannelRule(nullptr, AUInfo{}, c.in, c.out, records);
        EXPECT_EQ(pairsOf(records), c.records) << c.in << "," << c.out;
    }
}

// A unit that takes any format before it is initialised accepts every trial.
TEST(AUProbe, ChannelRulesThatTryPairs) {
    test::AUFolders folders;
    AudioComponentInstance unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(testUnit("hgan"), &unit), noErr);
    // The expected lists are built from the probe's own standard counts, so they follow a change
    // to that list.
    const auto standard = AUProbe::standardCounts();
    struct Case {
        int in, out;
        std::vector<std::pair<int, int>> records;
    };
    std::vector<std::pair<int, int>> any, intoTwo, fromOne;
    for (int n : standard) {
        any.emplace_back(n, n);
        intoTwo.emplace_back(n, 2);
        fromOne.emplace_back(1, n);
    }
    // With -1 on both sides the counts must be equal, so each standard count n gives n in and n
    // out. A limit such as -3 beside a fixed count is tried upwards from 1: -3 with 2 gives 1, 2
    // and 3 inputs into 2 outputs. Two different limits, -2 with -3, give the single any-width
    // record instead.
    const Case cases[] = {
        {-1, -1, any},
        {-2, -1, any},
        {-1, 2, intoTwo},
        {1, -1, fromOne},
        {-3, 2, {{1, 2}, {2, 2}, {3, 2}}},
        {2, -3, {{2, 1}, {2, 2}, {2, 3}}},
        {0, -2, {{0, 1}, {0, 2}}},
        {-2, -3, {{99999, 99999}}},
    };
    for (const Case& c : cases) {
        std::vector<AUInfo> records;
        AUProbe::applyChannelRule(unit, AUInfo{}, c.in, c.out, records);
        EXPECT_EQ(pairsOf(records), c.records) << c.in << "," << c.out;
    }
    // The checks in the loop do not end the test when they fail, so the instance is disposed of
    // after a failed row too.
    AudioComponentInstanceDispose(unit);
}

TEST(AUProbe, StereoOnlyUnitWithoutTableGivesOneRecordAfterNineTrials) {
    test::AUFolders folders;
    AudioComponent c = testUnit("hst2");
    ASSERT_NE(c, nullptr);
    std::string error;
    // The count of format trials lives in the bundle, so its reader is fetched there by symbol
    // name and cast to its real signature.
    auto trials = reinterpret_cast<int (*)()>(
        ComponentRegistry::instance().bundleOf(c)->symbol("HostStereoOnlyInputTrials", error));
    ASSERT_NE(trials, nullptr) << error;
    // The count may already have been raised before this point, so only the difference across the
    // probe is compared.
    const int before = trials();
    std::vector<AUInfo> records;
    test::LogCapture log;
    AUProbe::probeComponent(c, records);
    EXPECT_EQ(trials() - before, 9);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ins, 2);
    EXPECT_EQ(records[0].outs, 2);
    EXPECT_FALSE(records[0].multiConfig);
    EXPECT_EQ(records[0].unitName, "Hosted Stereo Only");
    EXPECT_EQ(records[0].category, "AU Effects");
    EXPECT_TRUE(log.contains("not implemented -> pairs of anything"));
    EXPECT_TRUE(log.contains("Hosted Stereo Only by Kestro Tests ok"));
}

TEST(AUProbe, RecordsByKindOfUnit) {
    test::AUFolders folders;
    struct Case {
        const char* subtype;
        std::vector<std::pair<int, int>> records;
        bool multi;
    };
    // Only the unit with two pairs in its table is expected to be marked as having several
    // configurations, and both of its records carry the mark.
    const Case cases[] = {
        {"hgan", {{1, 1}, {2, 2}}, true},      // a table of two fixed pairs
        {"h2bs", {{99999, 99999}}, false},     // {-2, -3}: any width
        {"hmid", {{0, 0}}, false},             // a MIDI processor without a table
        {"hsyn", {{0, 2}}, false},
    };
    for (const Case& c : cases) {
        std::vector<AUInfo> records;
        AUProbe::probeComponent(testUnit(c.subtype), records);
        EXPECT_EQ(pairsOf(records), c.records) << c.subtype;
        for (const AUInfo& r : records) {
            EXPECT_EQ(r.multiConfig, c.multi) << c.subtype;
            EXPECT_EQ(r.key, r.subtype);
        }
    }
}

// A music device that answers no channel table, with an output bus only.
class BareSynth : public MusicDeviceBase {
public:
    // No input bus and one output bus, which is why reading an input format fails in the test
    // below.
    explicit BareSynth(AudioComponentInstance instance) : MusicDeviceBase(instance, 0, 1) {}
};

TEST(AUProbe, AMusicDeviceWithoutATableTakesItsCurrentFormats) {
    const AudioComponentDescription bare{fourCC("aumu"), fourCC("bare"), kTestManufacturer, 0, 0};
    // The version given here, 3, has to come back in the record, which shows that it is taken from
    // the registration.
    ComponentRegistry::instance().addBuiltIn({"Kestro Tests: Bare", bare, 3, [](const AudioComponentDescription* d) {
                                                  return AUPlugInFactory<BareSynth, &AUDispatch::LookupMusicDevice>::Factory(d);
                                              }});
    // Takes the unit out of the registry on each way out of the test, including an early return
    // from a failed assertion, so later searches do not find it.
    struct Hide {
        AudioComponentDescription d;
        ~Hide() { ComponentRegistry::instance().removeBuiltIn(d); }
    } hide{bare};
    test::LogCapture log;
    std::vector<AUInfo> records;
    AUProbe::probeComponent(AudioComponentFindNext(nullptr, &bare), records);
    // The failed input read counts as 0 inputs, and the current output format supplies the 2
    // outputs.
    ASSERT_EQ(pairsOf(records), (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_FALSE(records[0].multiConfig);
    EXPECT_EQ(records[0].version, 3u);
    EXPECT_EQ(records[0].category, "AU Music Devices");
    EXPECT_TRUE(log.contains("not implemented for MusicDevice, take current streamformat"));
    EXPECT_TRUE(log.containsError("AudioUnitGetProperty input kAudioUnitProperty_StreamFormat failed"));
}

} // namespace kestro::auprobe_test
