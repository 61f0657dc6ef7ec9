#include "hosting/vst2/VorbelVST.h"

#include "engine/group/VorbelGroup.h"
#include "tests/fixtures/FakeVorbelContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/ModuleWiring.h"
#include "tests/fixtures/ProbeModule.h"
#include "tests/hosting/vst2/VST2Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestro::vorbelvstio_test {

using test::vst2Fixture;

bool hasLink(VorbelGroup& g, const LinkInfo& l) {
    const auto& links = g.getLinks();
    return std::find(links.begin(), links.end(), l) != links.end();
}

// The cables that still fit by kind and index within the kind are linked
// again after the plug-in changed its pins; the others are dropped.
TEST(VorbelVSTIOChangeTest, CablesFollowThePortsByKindAndIndex) {
    test::FakeVorbelContext context(64, 48000);
    auto group = test::makeGroup(context, nullptr);
    auto* vst = test::addModule<VorbelVST>(*group, context, "1447458865", "Fixture", "Vorbel Tests",
                                           vst2Fixture("good/plain.so"));
    auto* sink = test::addModule<test::ProbeModule>(*group, context, PortCounts{.sampleIn = 4, .midiIn = 1});
    ASSERT_TRUE(vst && sink);
    const std::string v = vst->getUID(), s = sink->getUID();
    // Outputs of the plug-in module: audio 0, 1, then MIDI (2).
    ASSERT_TRUE(group->linkVorbels({v, 0, s, 0}, true));
    ASSERT_TRUE(group->linkVorbels({v, 1, s, 1}, true));
    ASSERT_TRUE(group->linkVorbels({v, 2, s, 4}, true));
    using Change = void (*)(int, int, int);
    auto change = test::fixtureFunction<Change>(vst2Fixture("good/plain.so"), "fixtureChangeIO");
    ASSERT_NE(change, nullptr);

    change(2, 4, 0);
    // Before the ports are rebuilt the plug-in's four outputs have no
    // buffers: it is not run.
    for (std::uint32_t k = 0; k < 2; ++k)
        test::pullSampleBlock(*vst, k, 0);
    vst->process();
    vst->applyIOChange();
    EXPECT_TRUE(hasLink(*group, {v, 0, s, 0}));
    EXPECT_TRUE(hasLink(*group, {v, 1, s, 1}));
    EXPECT_TRUE(hasLink(*group, {v, 4, s, 4}));  // MIDI now after four audio outputs
    EXPECT_EQ(vst->getRequestedMode(), ModeProcess);
    ASSERT_TRUE(group->linkVorbels({v, 3, s, 3}, true));

    change(2, 2, 0);
    vst->applyIOChange();
    EXPECT_FALSE(hasLink(*group, {v, 3, s, 3}));
    EXPECT_TRUE(hasLink(*group, {v, 0, s, 0}));
    EXPECT_TRUE(hasLink(*group, {v, 2, s, 4}));
    EXPECT_EQ(group->getLinks().size(), 3u);
}

// A cable from the plug-in's MIDI output to its own MIDI input follows
// both ports when the audio counts before them change.
TEST(VorbelVSTIOChangeTest, ACableToItsOwnInputFollowsBothEnds) {
    test::FakeVorbelContext context(64, 48000);
    auto group = test::makeGroup(context, nullptr);
    auto* vst = test::addModule<VorbelVST>(*group, context, "1447458865", "Fixture", "Vorbel Tests",
                                           vst2Fixture("good/plain.so"));
    ASSERT_NE(vst, nullptr);
    const std::string v = vst->getUID();
    using Change = void (*)(int, int, int);
    auto change = test::fixtureFunction<Change>(vst2Fixture("good/plain.so"), "fixtureChangeIO");
    ASSERT_NE(change, nullptr);
    change(2, 2, 0);
    vst->applyIOChange();
    ASSERT_EQ(vst->getChannels(DirectionInput).size(), 3u);
    ASSERT_TRUE(group->linkVorbels({v, 2, v, 2}, true));
    change(4, 4, 0);
    vst->applyIOChange();
    EXPECT_EQ(group->getLinks(), (std::vector<LinkInfo>{{v, 4, v, 4}}));
}

// A module the clock runs (no outputs, nothing pulls it) still gathers what
// its cables bring: the source's note reaches the plug-in in that block.
class NoteSource : public test::ProbeModule {
public:
    NoteSource() : ProbeModule(PortCounts{.midiOut = 1}) {}
    void render() override {
        midiOutput(0).push_back(makeMIDIEvent(0x90, 60, 100, 7));
    }
};

TEST(VorbelVSTIOChangeTest, AModuleRunFromTheClockGathersItsInputs) {
    test::FakeVorbelContext context(64, 48000);
    auto group = test::makeGroup(context, nullptr);
    auto* vst = test::addModule<VorbelVST>(*group, context, "1447458877", "Fixture", "Vorbel Tests",
                                           vst2Fixture("good/midionly.so"));
    auto* source = test::addModule<NoteSource>(*group, context);
    ASSERT_TRUE(vst && source);
    ASSERT_TRUE(group->linkVorbels({source->getUID(), 0, vst->getUID(), 0}, true));
    vst->start();
    source->start();
    ASSERT_EQ(context.postClock.size(), 1u);
    test::FixtureRecord* record = test::fixtureRecord(vst2Fixture("good/midionly.so"));
    context.postClock[0]->clockTick(0, false);
    EXPECT_EQ(source->processCount, 1);
    ASSERT_EQ(record->lastEventCount, 1);
    EXPECT_EQ(record->events[0].deltaFrames, 7);
    EXPECT_EQ(static_cast<std::uint8_t>(record->events[0].midiData[0]), 0x90);
    vst->stop();
}

} // namespace kestro::vorbelvstio_test
