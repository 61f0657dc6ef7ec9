/*
 * Drives a polyphonic container block by block with hand-made MIDI events and checks its summed
 * audio, the events its voices received, and the state of its voice table. The fixture cables an
 * event source into the container inside a top group; run() hands over one block's events, pulls
 * the output and moves the shared sample time on, so successive calls play successive blocks. A
 * polyphony of n gives n + 1 voices, the wrapped group being voice 0 and the rest copies from a
 * cloner, and a held voice adds 1.0 to the output, so block levels count sounding voices. Later
 * tests swap in builders of their own for voices with MIDI or discrete outputs, and several count
 * allocations after warm-up blocks.
 */
#include "engine/poly/PolyphonicVorbel.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/module/MIDINoteRoom.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/ContainerLimits.h"

#include "tests/engine/poly/PolyTestSupport.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/FakeEngineContext.h"
#include "tests/fixtures/GroupBuilding.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/TestModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestro {
namespace polyphonic_vorbel_test {

using test::addModule;
using test::BuildingCloner;
using test::buildVoice;
using test::cable;
using test::EventPassThrough;
using test::EventSource;
using test::FakeEngineContext;
using test::findChildOfType;
using test::makeGroup;
using test::PortCounts;
using test::pullSampleBlock;
using test::VoiceSink;
using test::VoiceSynth;

// Frames in a block, and the step by which the tests move sample time. The discrete flood test
// also relies on it as the number of events that fill one block at one event per sample.
constexpr std::int32_t kBlock = 64;

// The status 0x90 puts the note on the first channel. Tests that need another channel overwrite
// the status afterwards: 0x93 is the same note-on with channel nibble 3. The offset counts samples
// from the start of the block that carries the event.
MIDIEvent noteOn(int note, int velocity, int offset) {
    MIDIEvent e;
    e.status = 0x90;
    e.data1 = static_cast<std::uint8_t>(note);
    e.data2 = static_cast<std::uint8_t>(velocity);
    e.offset = offset;
    return e;
}

// Starts from a note-on of velocity 0 and replaces the status, so the result is a real 0x80
// note-off and not the velocity-0 form of one.
MIDIEvent noteOff(int note, int offset) {
    MIDIEvent e = noteOn(note, 0, offset);
    e.status = 0x80;
    return e;
}

// Controller number and value travel in the two data bytes that a note uses for key and velocity:
// controlChange(64, 127, 2) gives 0xB0, 64, 127 at offset 2, the sustain pedal pressed.
MIDIEvent controlChange(int controller, int value, int offset) {
    MIDIEvent e = noteOn(controller, value, offset);
    e.status = 0xB0;
    return e;
}

// Holds one container at a time. The raw pointers to the source and the container do not own
// anything; top does, so a test that removes the container from top also clears poly.
class PolyphonicVorbelTest : public ::testing::Test {
protected:
    // Without a voice of its own the test gets the standard one, which is also what the cloner is
    // handed, so voice 0 and its copies match. The container must be a child of top before the
    // cable is made, since top links its children. Tests that need another cloner or another input
    // port repeat these steps by hand.
    PolyphonicVorbel* build(std::uint32_t polyphony, VorbelGroup* voice = nullptr) {
        events = addModule<EventSource>(*top, context);
        auto* p = new PolyphonicVorbel(&context, voice ? voice : buildVoice(context, context.getDSPInfo()), polyphony,
                                       &cloner);
        EXPECT_TRUE(p->init(&context, context.getDSPInfo()));
        EXPECT_TRUE(top->addChild(std::unique_ptr<Vorbel>(p)));
        poly = p;
        EXPECT_TRUE(top->linkVorbels(cable(*events, 0, *poly, 0), true));
        return p;
    }
    // Replaces the source's events on each call, so a plain run() plays a block with no new
    // events. Time moves on after the pull: if a voice throws, it stays where it was and the next
    // run() asks for the same block again.
    Sample* run(std::vector<MIDIEvent> midi = {}, std::uint32_t output = 0) {
        events->midi = std::move(midi);
        Sample* block = pullSampleBlock(*poly, output, time);
        time += kBlock;
        return block;
    }
    // Looks the voice up in the container's present list, so the index must be below polyphony +
    // 1, and the pointer must be fetched again after a change that may remove voices.
    VoiceSynth* synth(std::size_t v) { return findChildOfType<VoiceSynth>(*poly->getVoices()[v]); }
    VoiceSink* sink(std::size_t v) { return findChildOfType<VoiceSink>(*poly->getVoices()[v]); }
    // A fatal assertion inside a helper leaves the helper and not the test, so later checks of the
    // test still run after a failure here. The null check comes first because the loop reads the
    // block.
    static void expectBlock(const Sample* block, double value) {
        ASSERT_NE(block, nullptr);
        for (std::int32_t i = 0; i < kBlock; ++i)
            ASSERT_DOUBLE_EQ(block[i], value) << "sample " << i;
    }

    // Declared ahead of top, which is built with it, so that it is constructed first and destroyed
    // last.
    FakeEngineContext context{kBlock};
    std::unique_ptr<VorbelGroup> top = makeGroup(context, nullptr);
    BuildingCloner cloner{[](VorbelContext& c, DSPInfo* info) { return buildVoice(c, info); }};
    EventSource* events = nullptr;
    PolyphonicVorbel* poly = nullptr;
    // Sample time of the next block to pull: 0 for the first run(), 64 for the second. Tests that
    // pull the container directly must move it on themselves.
    std::uint64_t time = 0;
};

// The ports are named before the group is wrapped, so that the names found on the container can
// only have come from voice 0.
TEST_F(PolyphonicVorbelTest, WrapsTheGroupAsVoiceZeroWithOneAudioOutputFewer) {
    VorbelGroup* group = buildVoice(context, context.getDSPInfo());
    group->getChannels(DirectionOutput)[0].name = "Tone";
    group->getChannels(DirectionInput)[0].name = "Keys";
    build(4, group);

    // Four notes at once need five groups: the spare one lets a new note start while a stolen
    // voice is still in its release.
    ASSERT_EQ(poly->getVoices().size(), 5u);
    EXPECT_EQ(poly->getVoices()[0], group);
    EXPECT_EQ(poly->getPolyphony(), 4u);
    EXPECT_EQ(poly->getVoiceCount(), 5u);
    EXPECT_EQ(poly->getTypeId(), "com.kestro.PolyphonicVorbel");
    // The voice has two audio outputs. The second is its activity signal, which tells the
    // container when a release has ended, so it is kept inside and one output is left to the
    // outside.
    ASSERT_EQ(poly->getChannels(DirectionOutput).size(), 1u);
    EXPECT_EQ(poly->getChannels(DirectionOutput)[0].name, "Tone");
    EXPECT_EQ(poly->getChannels(DirectionInput)[0].name, "Keys");
    EXPECT_TRUE(group->isPolyphonicVoice());
    EXPECT_EQ(group->getPolyphonicOwnerId(), poly->getUID());
    EXPECT_EQ(group->getContainerOwnerId(), poly->getUID());
    // One capture of voice 0 serves the four copies; it is not captured again for each.
    EXPECT_EQ(cloner.captures, 1);
    // Copies start with their sinks asleep.
    EXPECT_EQ(sink(1)->getRequestedMode(), ModeBypass);
    EXPECT_EQ(poly->getNoteProtection(), ProtectLowest);
    EXPECT_EQ(poly->getStealingPriority(), StealQuietest);
    EXPECT_FALSE(poly->getRetrigger());

    // Voice 0 names its owner by UID in two places, so a rename of the container has to rewrite
    // both or the marks would point at a container that no longer exists under that name.
    poly->setUID("UID_renamed_container");
    EXPECT_EQ(group->getPolyphonicOwnerId(), "UID_renamed_container");
    EXPECT_EQ(group->getContainerOwnerId(), "UID_renamed_container");
}

// Four held voices: the fifth note steals one, which goes on through its
// release while the new note starts on the fifth group.
TEST_F(PolyphonicVorbelTest, AFifthNoteStealsAndTheStolenVoiceGoesOnReleasing) {
    // Notes take the highest free voice first: 60 goes to voice 4, 62 to 3, 64 to 2 and 65 to 1,
    // which leaves voice 0 as the spare.
    build(4);
    run({noteOn(60, 100, 0), noteOn(62, 100, 1), noteOn(64, 100, 2), noteOn(65, 100, 3)});
    // The number of blocks the synth goes on sounding after its note-off, the block of the
    // note-off included. With 2 the stolen voice still sounds in the block after the theft, so its
    // release can be observed.
    synth(1)->remaining = 2;

    // Five voices sound at 1.0 each: the three left alone, the stolen one in its release and the
    // new note on voice 0.
    expectBlock(run({noteOn(67, 100, 9)}), 5.0);
    const std::vector<MIDIEvent>& stolen = synth(1)->received;
    // Its own note-on and the note-off of the theft. The note-off carries the offset of the note
    // that stole the voice, 9, so the old note ends on the very sample where the new one starts.
    ASSERT_EQ(stolen.size(), 2u);
    EXPECT_EQ(stolen[1].status, 0x80);
    EXPECT_EQ(stolen[1].data1, 65);
    EXPECT_EQ(stolen[1].offset, 9);
    EXPECT_EQ(synth(0)->received.back().data1, 67);
    EXPECT_EQ(poly->allocator().voice(1).state, VoiceReleased);

    // Its release ends in the next block (activity 0), and it is free after.
    expectBlock(run(), 5.0);
    EXPECT_EQ(poly->allocator().voice(1).state, VoiceIdle);
    EXPECT_EQ(sink(1)->getRequestedMode(), ModeBypass);
    // The level drops a block after the release ended, as the ending block itself was still
    // summed: 5.0, 5.0, then 4.0 for the four held notes.
    expectBlock(run(), 4.0);
}

// Shows that an idle voice is not merely silent but is not run at all: its synth's process count
// stays at 0 and its sink stays in bypass.
TEST_F(PolyphonicVorbelTest, SummedVoicesFollowTheirNotesAndIdleVoicesCostNothing) {
    build(3);
    expectBlock(run(), 0.0);
    EXPECT_EQ(synth(0)->processCount + synth(1)->processCount + synth(2)->processCount + synth(3)->processCount, 0);

    // With four voices the first note takes voice 3 and the second voice 2, hence the sinks
    // checked below.
    expectBlock(run({noteOn(60, 100, 0), noteOn(64, 100, 5)}), 2.0);
    EXPECT_EQ(sink(3)->getRequestedMode(), ModeProcess);
    EXPECT_EQ(sink(2)->getRequestedMode(), ModeProcess);
    EXPECT_EQ(sink(1)->getRequestedMode(), ModeBypass);
    // The voice's event at its offset, its time the container's block.
    ASSERT_EQ(synth(2)->received.size(), 1u);
    EXPECT_EQ(synth(2)->received[0].offset, 5);
    // This is the second block pulled, so a voice that follows the container's clock reads 64 and
    // not 0.
    EXPECT_EQ(synth(2)->getCurrentTime(), static_cast<std::uint64_t>(kBlock));

    expectBlock(run({noteOff(60, 3)}), 2.0);  // releasing for one block
    expectBlock(run(), 1.0);
    EXPECT_EQ(poly->allocator().voice(3).state, VoiceIdle);
    // Voices 0 and 1 were free throughout, so they have not run in any of the four blocks.
    EXPECT_EQ(synth(0)->processCount + synth(1)->processCount, 0);
}

// A voice is freed on an activity of exactly 0, not on one below some small threshold, so a very
// quiet tail is not cut off.
TEST_F(PolyphonicVorbelTest, AReleasedVoiceEndingAtAMillionthIsNotFreedAtZeroItIs) {
    build(2);
    run({noteOn(60, 100, 0)});
    // The activity the synth reports as its release ends. The only note is on voice 2, the highest
    // of three, and its note-off block ends at 0.000001, which must leave it released and still
    // running.
    synth(2)->lastActivity = 0.000001;
    run({noteOff(60, 0)});
    EXPECT_EQ(poly->allocator().voice(2).state, VoiceReleased);
    const int before = synth(2)->processCount;
    // Gives the voice one more release block, this time ending at exactly 0. The process count
    // shows that this block was really run, after which the voice goes back among the free ones.
    synth(2)->remaining = 1;
    synth(2)->lastActivity = 0.0;
    run();
    EXPECT_EQ(synth(2)->processCount, before + 1);
    EXPECT_EQ(poly->allocator().voice(2).state, VoiceIdle);
    EXPECT_EQ(poly->allocator().freeVoices(), (std::vector<std::int32_t>{0, 1, 2}));
}

TEST_F(PolyphonicVorbelTest, NotesOnTheSecondMIDIInputReachNoVoice) {
    // Used both for voice 0 and by the cloner below, so the copies have the same second input and
    // second synth as the original.
    auto builder = [](VorbelContext& c, DSPInfo* info) {
        VorbelGroup* group = buildVoice(c, info);
        // A second MIDI input, going to a second synth.
        std::vector<LinkInfo> links = group->getLinks();
        // Goes over a copy of the links, which also serves to put them back once the ports have
        // been changed.
        for (const LinkInfo& link : links)
            group->unlinkVorbels(link, true);
        EXPECT_TRUE(test::setGroupPorts(*group, PortCounts{.sampleOut = 2, .midiIn = 2}));
        for (const LinkInfo& link : links)
            EXPECT_TRUE(group->linkVorbels(link, true));
        // Feeds the same group output as the first synth. A note that slipped through on the
        // second input would therefore be heard as well as recorded.
        auto* second = new VoiceSynth();
        EXPECT_TRUE(second->init(&c, info));
        second->setName("second");
        group->addChild(std::unique_ptr<Vorbel>(second));
        EXPECT_TRUE(group->linkVorbels({group->getUID(), 1, second->getUID(), 0}, true));
        EXPECT_TRUE(group->linkVorbels({second->getUID(), 0, group->getUID(), 0}, true));
        return group;
    };
    BuildingCloner twoInputs{builder};
    // Done by hand instead of through build(), which would cable the source to input 0 and use the
    // fixture's cloner. Here the cable ends at input 1.
    events = addModule<EventSource>(*top, context);
    auto* p = new PolyphonicVorbel(&context, builder(context, context.getDSPInfo()), 2, &twoInputs);
    ASSERT_TRUE(p->init(&context, context.getDSPInfo()));
    ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(p)));
    poly = p;
    ASSERT_TRUE(top->linkVorbels(cable(*events, 0, *poly, 1), true));

    expectBlock(run({noteOn(60, 100, 0)}), 0.0);
    // Walks through the children because a voice holds two synths, while findChildOfType hands
    // back a single module.
    for (std::size_t v = 0; v < 3; ++v)
        for (const auto& entry : poly->getVoices()[v]->getChildren())
            if (auto* s = dynamic_cast<VoiceSynth*>(entry.second.get())) {
                EXPECT_TRUE(s->received.empty());
            }
}

// The container drives its copies by parameter links from voice 0. A value set on voice 0's
// parameter must arrive in each copy, while actions and presets that concern a single group must
// not be repeated there.
TEST_F(PolyphonicVorbelTest, AParameterOfVoiceZeroReachesEveryCopyExceptTheUnlinkedOnes) {
    build(2);
    Parameter* level = poly->getParameter(0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getOwner(), static_cast<ParameterSource*>(poly->getVoices()[0]));
    poly->setParameter(level, 3.0);
    poly->fireParameterUpdate(level, true);
    // Counts voice 0 in: the level must reach its own synth as well as those of the two copies.
    for (std::size_t v = 0; v < 3; ++v) {
        double value = 0.0;
        synth(v)->getParameter(VoiceSynth::kLevel)->getValue(value);
        EXPECT_DOUBLE_EQ(value, 3.0) << "voice " << v;
    }

    ParameterSource* first = poly->getVoices()[0];
    for (const std::int32_t id : {ParamRandomize, ParamMutate, ParamPresetNumber, ParamOpenUI}) {
        ParameterLinkList links;
        first->getLinksOf(id, links);
        EXPECT_TRUE(links.empty()) << "id " << id;
    }
    ParameterLinkList modeLinks;
    first->getLinksOf(ParamMode, modeLinks);
    // One link to each of the two copies; a polyphony change has to keep this number in step with
    // the copies.
    EXPECT_EQ(modeLinks.size(), 2u);

    // The links that drive the copies are not the container's to list.
    ParameterLinkList listed;
    poly->getLinks(listed);
    EXPECT_TRUE(listed.empty());
}

// Voice 0 and the container both have a mode parameter. The container's own must hide voice 0's,
// or a host would see two parameters under one id and could set the wrong one.
TEST_F(PolyphonicVorbelTest, StandardParametersAreTheContainersTheRestVoiceZeros) {
    build(1);
    ParameterSource* first = poly->getVoices()[0];
    for (const std::int32_t id : {ParamMode, ParamUseFades, ParamOpenUI, ParamRandomize, ParamMutate})
        EXPECT_EQ(poly->getParameter(id)->getOwner(), static_cast<ParameterSource*>(poly)) << id;
    EXPECT_EQ(poly->getParameter(ParamPresetNumber)->getOwner(), first);
    EXPECT_EQ(poly->getParameter(VorbelGroup::kSetAsCurrent)->getOwner(), first);

    ParameterList all;
    poly->getParameters(all);
    // Counts how often the two ids turn up in the merged list. A comparison adds 0 or 1, so a
    // total of 1 rules out both a missing entry and a duplicate.
    int presetNumbers = 0;
    int modes = 0;
    for (Parameter* p : all) {
        presetNumbers += p->getId() == ParamPresetNumber;
        modes += p->getId() == ParamMode;
        if (p->getId() == ParamMode) {
            EXPECT_EQ(p->getOwner(), static_cast<ParameterSource*>(poly));
        }
    }
    EXPECT_EQ(presetNumbers, 1);
    EXPECT_EQ(modes, 1);

    poly->setProcessingMode(ModeBypass, false);
    EXPECT_EQ(poly->getRequestedMode(), ModeBypass);
    EXPECT_EQ(sink(0)->getRequestedMode(), ModeBypass);

    context.applyRenames = true;
    poly->setName("Pad");
    EXPECT_EQ(poly->getName(), "Pad");
    EXPECT_EQ(poly->getVoices()[0]->getName(), "Pad");
}

// The group is linked first and wrapped afterwards, so the container finds links already in place.
// The exported parameter keeps its link on voice 0, while the mode link has to move to the
// container's own mode parameter.
TEST_F(PolyphonicVorbelTest, LinksOfTheGroupWithTheOutsideAreMadeAgainOnTheContainer) {
    auto* outside = addModule<VoiceSynth>(*top, context);
    VorbelGroup* group = buildVoice(context, context.getDSPInfo());
    ParameterPool& pool = ParameterPool::instance();
    pool.addSource(group);
    pool.addSource(outside);
    ASSERT_TRUE(pool.linkParameters(group->getParameter(0), outside->getParameter(VoiceSynth::kLevel), nullptr, true));
    ASSERT_TRUE(pool.linkParameters(group->getParameter(ParamMode), outside->getParameter(ParamMode), nullptr, true));
    build(1, group);

    ParameterLinkList links;
    pool.getLinksOfSource(outside, links);
    // Exactly two: a mode link made on the container but left on the group as well would give
    // three.
    ASSERT_EQ(links.size(), 2u);
    bool levelFound = false;
    bool modeFound = false;
    for (const ParameterLinkPair& link : links) {
        levelFound |= link.first == group->getParameter(0);
        modeFound |= link.first == poly->getParameter(ParamMode) &&
                     link.first->getOwner() == static_cast<ParameterSource*>(poly);
    }
    EXPECT_TRUE(levelFound);
    EXPECT_TRUE(modeFound);
    ParameterLinkList listed;
    poly->getLinks(listed);
    // The container lists the two links with the outside and leaves out those that lead to its
    // copy.
    EXPECT_EQ(listed.size(), 2u);
    // The pool is a single instance that outlives the test, so the module is taken out of it
    // before top destroys it.
    pool.removeSource(outside);
}

// Taking the group back hands over ownership, so it must be held from here on. It has to be usable
// as an ordinary group again: no owner marks, and no links to the copies, which are gone with the
// voice list.
TEST_F(PolyphonicVorbelTest, TakingTheOriginalGroupBackLeavesNoMarksAndNoLinksToCopies) {
    build(3);
    VorbelGroup* group = poly->takeOriginalGroup();
    ASSERT_NE(group, nullptr);
    std::unique_ptr<VorbelGroup> owned(group);
    EXPECT_FALSE(group->isPolyphonicVoice());
    EXPECT_FALSE(group->isContained());
    EXPECT_TRUE(group->getContainerOwnerId().empty());
    EXPECT_EQ(static_cast<ParameterSource*>(group)->linkCount(), 0u);
    EXPECT_TRUE(poly->getVoices().empty());
    EXPECT_EQ(poly->getPolyphony(), 0u);
    // A block of an emptied container does nothing.
    run({noteOn(60, 100, 0)});
    std::unique_ptr<Vorbel> removed(top->removeChild(poly->getUID(), true, true));
    poly = nullptr;
}

// An exported parameter taken from voice 0 while it is wrapped (the
// group's parameters dialog on the shown first voice), then the voices
// changed: voice 0 keeps no link into a voice that is gone, so a later
// change of that id, or the links listed for the saved layout, reach only
// parameters that are there.
TEST_F(PolyphonicVorbelTest, AnExportTakenFromVoiceZeroLeavesNoLinkIntoARemovedVoice) {
    // One way of changing the voices. The functions capture nothing, so plain function pointers
    // are enough.
    struct Change {
        const char* name;
        void (*apply)(PolyphonicVorbel&);
        std::size_t kept;  // copies made before the export went, still there
    };
    // build(2) makes two copies. Going down to one voice keeps one of them, so one link of the
    // export may stay; making the copies again replaces both, so none may.
    const Change changes[] = {
        {"fewer voices", [](PolyphonicVorbel& p) { p.setPolyphony(1); }, 1},
        {"copies made again", [](PolyphonicVorbel& p) { p.remakeCopies(); }, 0},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        build(2);
        VorbelGroup* first = poly->getVoices()[0];
        // Takes the export off voice 0 alone, while the copies still have theirs and voice 0 is
        // still linked to them. The change that follows must find those links although the
        // parameter itself is no longer listed.
        first->removeVirtualParameter(0);
        change.apply(*poly);
        std::vector<const Parameter*> live;
        for (VorbelGroup* voice : poly->getVoices()) {
            ParameterList own;
            voice->getParameters(own);
            live.insert(live.end(), own.begin(), own.end());
        }
        // Compared by address alone: a removed voice's parameters are freed.
        ParameterLinkList links;
        static_cast<ParameterSource*>(first)->getLinks(links);
        // The first of the pair belongs to voice 0, which is alive, so its id may be read for the
        // message. The second may be a freed parameter and is compared but never followed.
        for (const ParameterLinkPair& link : links)
            EXPECT_NE(std::find(live.begin(), live.end(), link.second), live.end())
                << "a link of id " << (link.first ? link.first->getId() : -99) << " leads into a removed voice";
        // The freed room may hold the new copies' parameters: count too.
        ParameterLinkList ofTheExport;
        static_cast<ParameterSource*>(first)->getLinksOf(0, ofTheExport);
        EXPECT_EQ(ofTheExport.size(), change.kept);
        std::unique_ptr<Vorbel> removed(top->removeChild(poly->getUID(), true, true));
        poly = nullptr;
    }
}

TEST_F(PolyphonicVorbelTest, BlocksAreSilentWhileThePolyLockIsHeldAndTheTableIsNewAfterAChange) {
    build(2);
    expectBlock(run({noteOn(60, 100, 0)}), 1.0);
    ASSERT_TRUE(poly->polyLock().lock());
    // The block is pulled on another thread while this one holds the lock. It must return silence
    // without waiting: the lock is released only after the join, so a renderer that waited would
    // hang the test here.
    std::thread renderer([&] { expectBlock(run(), 0.0); });
    renderer.join();
    poly->polyLock().unlock();
    // The note held before is still there. A block lost to the lock changes the sound of that
    // block, not the voice table.
    expectBlock(run(), 1.0);

    // A change in the number of voices starts the table afresh, so note 60 is forgotten and the
    // next block is silent. The next note takes voice 3, now the highest.
    poly->setPolyphony(3);
    EXPECT_EQ(poly->getVoices().size(), 4u);
    EXPECT_EQ(poly->allocator().freeVoices(), (std::vector<std::int32_t>{0, 1, 2, 3}));
    expectBlock(run(), 0.0);
    run({noteOn(62, 100, 0)});
    EXPECT_EQ(poly->allocator().voice(3).note, 62);

    poly->setPolyphony(1);
    EXPECT_EQ(poly->getVoices().size(), 2u);
    EXPECT_EQ(poly->getVoiceCount(), 2u);
    ParameterLinkList modeLinks;
    static_cast<ParameterSource*>(poly->getVoices()[0])->getLinksOf(ParamMode, modeLinks);
    // One copy is left, so one mode link is left; links to removed copies would otherwise pile up
    // with each change.
    EXPECT_EQ(modeLinks.size(), 1u);
}

// Notes held and the pedal down at a stop: their ends may never come, so
// after the restart a chord finds every voice free and no pedal.
TEST_F(PolyphonicVorbelTest, AStopLeavesEveryVoiceIdleAndThePedalUp) {
    // Note 60 takes voice 2 and 62 voice 1, so both copies are busy when the stop comes and the
    // pedal would hold them past their note-offs.
    build(2);
    run({noteOn(60, 100, 0), noteOn(62, 100, 1), controlChange(64, 127, 2)});
    poly->stop();
    poly->start();
    EXPECT_EQ(poly->allocator().freeVoices(), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(sink(1)->getRequestedMode(), ModeBypass);
    EXPECT_EQ(sink(2)->getRequestedMode(), ModeBypass);

    expectBlock(run({noteOn(64, 100, 0), noteOn(65, 100, 0)}), 2.0);
    EXPECT_EQ(poly->allocator().voice(2).note, 64);
    EXPECT_EQ(poly->allocator().voice(1).note, 65);
    // The one controller is the pedal press from before the stop. A second would mean that the old
    // pedal state had been passed on with the new notes.
    for (std::size_t v : {1u, 2u}) {
        const std::vector<MIDIEvent>& got = synth(v)->received;
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const MIDIEvent& e) { return e.status == 0xB0; }), 1)
            << "voice " << v;
    }
}

// A voice kept by a change of polyphony while it held a note never got
// that note's end: it gets it ahead of its next note, on the note's channel.
TEST_F(PolyphonicVorbelTest, AVoiceKeptThroughAPolyphonyChangeEndsItsOldNoteBeforeItsNext) {
    // Note 62, on channel nibble 3 and 25 cents sharp, takes voice 1. That is the copy which
    // survives the change to a polyphony of 1, so it is left with a note nobody has ended.
    build(2);
    MIDIEvent held = noteOn(62, 100, 1);
    held.status = 0x93;
    held.cents = 25.0f;
    run({noteOn(60, 100, 0), held});
    ASSERT_EQ(poly->allocator().voice(1).note, 62);
    poly->setPolyphony(1);
    expectBlock(run(), 0.0);
    // A second change before the voice plays again keeps what it owes.
    poly->setPolyphony(1);

    // The level is 1.0 and not 2.0: the old note must be ended before the new one starts, although
    // both happen at offset 7.
    expectBlock(run({noteOn(64, 100, 7)}), 1.0);
    const std::vector<MIDIEvent>& got = synth(1)->received;
    // The first note-on, then all notes off (controller 123) and the note-off for 62, then the new
    // note-on. The channel nibble 3 of 0x93 comes back in 0xB3 and 0x83, and the cents are those
    // of the old note, as the end must match the note it ends.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].status, 0xB3);
    EXPECT_EQ(got[1].data1, 123);
    EXPECT_EQ(got[1].offset, 7);
    EXPECT_EQ(got[2].status, 0x83);
    EXPECT_EQ(got[2].data1, 62);
    EXPECT_EQ(got[2].cents, 25.0f);
    EXPECT_EQ(got[2].offset, 7);
    EXPECT_EQ(got[3].status, 0x90);
    EXPECT_EQ(got[3].data1, 64);
    // Ended once: the note after does not end it again.
    run({noteOff(64, 0)});
    // Voice 1 plays again after a normal end. The received list is held by reference, so it shows
    // this note too, and the controller must still have been sent just once.
    run({noteOn(65, 100, 0)});
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const MIDIEvent& e) { return e.status == 0xB3; }), 1);
}

// Muted or bypassed, the container runs no voice; a note-off that reaches
// it meanwhile ends the voice's note at the start of the first block it
// processes again (here 64 on channel 4 at 12.5 cents), and a note held
// through goes on sounding.
TEST_F(PolyphonicVorbelTest, ANoteEndedWhileTheContainerIsMutedOrBypassedEndsWhenItProcessesAgain) {
    for (const std::int32_t mode : {ModeMute, ModeBypass}) {
        SCOPED_TRACE(mode == ModeMute ? "muted" : "bypassed");
        // A new top group and time 0 for each mode, so that nothing held or owed in the first
        // round reaches the second.
        top = makeGroup(context, nullptr);
        time = 0;
        build(2);
        // Without fades the output switches within a block. With them the blocks around a mode
        // change could ramp, and the checks for one constant level per block would not hold.
        poly->setParameter(poly->getParameter(ParamUseFades), false);
        poly->parameterChanged(ParamUseFades, poly->getParameter(ParamUseFades));
        MIDIEvent tuned = noteOn(64, 100, 1);
        tuned.status = 0x93;
        tuned.cents = 12.5f;
        MIDIEvent tunedOff = noteOff(64, 5);
        tunedOff.status = 0x83;
        tunedOff.cents = 12.5f;
        expectBlock(run({noteOn(60, 100, 0), tuned}), 2.0);
        // Finds the voice by its note instead of relying on the order of allocation. The bound
        // comes first in the condition, so the table is not read past its three voices.
        std::size_t v64 = 0;
        while (v64 < 3 && poly->allocator().voice(v64).note != 64)
            ++v64;
        ASSERT_LT(v64, 3u);

        poly->setProcessingMode(mode, false);
        // The note-off arrives while no voice runs, so the container has to remember it, with its
        // channel and cents, until it processes again.
        expectBlock(run({tunedOff}), 0.0);
        expectBlock(run(), 0.0);
        poly->setProcessingMode(ModeProcess, false);
        {
            // The counter lives for this block alone. Handing over the remembered note-off happens
            // on the render path and so must not allocate.
            test::AllocationCounter counter;
            expectBlock(run(), 2.0);  // 64 releasing for a block
            if (test::AllocationCounter::available())
                EXPECT_EQ(counter.count(), 0u);
        }
        const std::vector<MIDIEvent>& got = synth(v64)->received;
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1].status, 0x83);
        EXPECT_EQ(got[1].data1, 64);
        EXPECT_EQ(got[1].cents, 12.5f);
        // Offset 0 and not the 5 it arrived with: that offset belonged to a block already past.
        EXPECT_EQ(got[1].offset, 0);
        expectBlock(run(), 1.0);
        EXPECT_EQ(poly->allocator().voice(v64).state, VoiceIdle);
        expectBlock(run(), 1.0);
        // Note 60 was held through the mode change and ends normally: one release block at 1.0,
        // then silence. Voice v64 must get nothing from this, so its list stays at two events.
        expectBlock(run({noteOff(60, 0)}), 1.0);
        expectBlock(run(), 0.0);
        EXPECT_EQ(got.size(), 2u);
    }
}

// A voice that throws fails its block; the container must not stay locked,
// or it would be silent from then on and a stop would wait on it for good.
TEST_F(PolyphonicVorbelTest, AVoiceThatThrowsLeavesTheContainerUnlocked) {
    build(2);
    expectBlock(run({noteOn(60, 100, 0)}), 1.0);
    // Voice 2 is the one playing note 60, so the exception is thrown in the middle of a block
    // while the container holds its lock.
    synth(2)->failNextBlock = true;
    EXPECT_THROW(run(), std::runtime_error);
    ASSERT_TRUE(poly->polyLock().tryLock());
    // Must be given back before the next run(), as a block that finds the lock taken is silent and
    // the check for 1.0 would fail.
    poly->polyLock().unlock();
    expectBlock(run(), 1.0);
    poly->stop();
    EXPECT_EQ(poly->allocator().freeVoices(), (std::vector<std::int32_t>{0, 1, 2}));
}

// A module that follows a sync source, for the follower counts of groups.
class SyncFollower : public test::ProbeModule {
public:
    SyncFollower() : ProbeModule(PortCounts{.sampleOut = 1}) {
        // The last flag is the one the groups count; adding or removing such a module is what
        // makes a group start or stop following.
        setCapabilities(CapMIDIControl | CapProcessingMode | CapOffline | CapSyncFollower);
    }
};

// A group holding a follower and a container: a follower added inside
// voice 0 after the container was placed, or removed from it, counts in
// the group as the container's, so the group follows while either of them
// does, and stops once neither does.
TEST_F(PolyphonicVorbelTest, AFollowerAddedOrRemovedInsideVoiceZeroCountsInTheContainersGroup) {
    VorbelGroup* group = test::addGroup(*top, context);
    auto* own = addModule<SyncFollower>(*group, context);
    auto* container = new PolyphonicVorbel(&context, buildVoice(context, context.getDSPInfo()), 2, &cloner);
    ASSERT_TRUE(container->init(&context, context.getDSPInfo()));
    ASSERT_TRUE(group->addChild(std::unique_ptr<Vorbel>(container)));
    VorbelGroup* voice = container->getVoices()[0];
    // Checks three things that must agree: the group is registered as a sync source, it has the
    // follower capability, and the top group has it too. It then returns the common answer, so
    // that each step below tests both the value and the agreement.
    auto follows = [&] {
        std::vector<SyncSource*> sources;
        context.syncSources.getSources(sources);
        const bool registered = std::find(sources.begin(), sources.end(), group) != sources.end();
        EXPECT_EQ(registered, group->hasCapabilities(CapSyncFollower));
        EXPECT_EQ(top->hasCapabilities(CapSyncFollower), group->hasCapabilities(CapSyncFollower));
        return group->hasCapabilities(CapSyncFollower);
    };

    auto* inside = addModule<SyncFollower>(*voice, context);
    EXPECT_TRUE(container->hasCapabilities(CapSyncFollower));
    // The returned owner is dropped at once, so the module is destroyed here and its pointer must
    // not be used again.
    group->removeChild(own->getUID(), true, true);
    EXPECT_TRUE(follows());  // the container's follower is left
    voice->removeChild(inside->getUID(), true, true);
    EXPECT_FALSE(follows());

    // The second half starts from a group with no followers and gives one to the group and one to
    // voice 0. Removing the whole container must then take away its share of the count and no
    // more.
    addModule<SyncFollower>(*group, context);
    addModule<SyncFollower>(*voice, context);
    // Keeps the removed container alive to the end of the test, so that the follower count is
    // checked after a removal and not after a destruction.
    const std::unique_ptr<Vorbel> gone = group->removeChild(container->getUID(), true, true);
    ASSERT_EQ(gone.get(), container);
    EXPECT_TRUE(follows());  // the group's own follower is left
}

// With a polyphony of 1 two notes would normally use voices 1 and 0 in turn. With retrigger both
// go to voice 0, which receives two note-ons and no note-off between them, and the copy is never
// run.
TEST_F(PolyphonicVorbelTest, MonoRetriggerRunsOnlyVoiceZero) {
    build(1);
    poly->setRetrigger(true);
    expectBlock(run({noteOn(60, 100, 0), noteOn(62, 100, 8)}), 1.0);
    EXPECT_EQ(synth(0)->received.size(), 2u);
    EXPECT_EQ(synth(1)->processCount, 0);
}

TEST_F(PolyphonicVorbelTest, AGroupWithOneAudioOutputIsWrappedWithoutActivity) {
    // Must exist before the container is constructed: the message is logged by the constructor and
    // is looked for before init is called.
    test::LogCapture log;
    auto builder = [](VorbelContext& c, DSPInfo* info) {
        auto group = std::make_unique<VorbelGroup>(nullptr);
        group->init(&c, info);
        EXPECT_TRUE(test::setGroupPorts(*group, PortCounts{.sampleOut = 1, .midiIn = 1}));
        auto* s = new VoiceSynth();
        EXPECT_TRUE(s->init(&c, info));
        group->addChild(std::unique_ptr<Vorbel>(s));
        EXPECT_TRUE(group->linkVorbels({group->getUID(), 0, s->getUID(), 0}, true));
        EXPECT_TRUE(group->linkVorbels({s->getUID(), 0, group->getUID(), 0}, true));
        return group.release();
    };
    BuildingCloner oneOutput{builder};
    events = addModule<EventSource>(*top, context);
    auto* p = new PolyphonicVorbel(&context, builder(context, context.getDSPInfo()), 2, &oneOutput);
    EXPECT_TRUE(log.containsError("Group to polyphonise is wrong!"));
    ASSERT_TRUE(p->init(&context, context.getDSPInfo()));
    ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(p)));
    poly = p;
    ASSERT_TRUE(top->linkVorbels(cable(*events, 0, *poly, 0), true));
    // The single output stays visible to the outside; it is not taken away as an activity signal,
    // so the container has as many audio outputs as the group.
    EXPECT_EQ(poly->getChannels(DirectionOutput).size(), 1u);

    expectBlock(run({noteOn(60, 100, 0)}), 1.0);
    run({noteOff(60, 0)});
    // Without an activity signal a released voice is free at once.
    EXPECT_EQ(poly->allocator().voice(2).state, VoiceIdle);
}

TEST_F(PolyphonicVorbelTest, FailedCopiesLeaveOnlyCompleteVoicesAndAMatchingPolyphony) {
    test::LogCapture log;
    // Set before build(), which makes the copies. Of the three asked for, the first succeeds and
    // the second fails, and the container must settle for a polyphony of 1 instead of counting
    // voices it does not have.
    cloner.copiesLeft = 1;
    build(3);
    EXPECT_EQ(poly->getVoices().size(), 2u);
    EXPECT_EQ(poly->getPolyphony(), 1u);
    EXPECT_EQ(poly->getVoiceCount(), 2u);
    EXPECT_FALSE(log.messages().empty());
    // Three notes for two voices: the voice table must have been sized by the voices that exist,
    // not by the polyphony asked for, or a note could be given to a voice that is not there.
    run({noteOn(60, 100, 0), noteOn(62, 100, 0), noteOn(64, 100, 0)});
    EXPECT_EQ(poly->allocator().voiceCount(), 2u);
}

// Without a capture of voice 0 there is nothing to copy from. Only the original is left, and a
// polyphony of 0 says that no copy stands beside it.
TEST_F(PolyphonicVorbelTest, NoCloneWhenTheVoiceCannotBeCaptured) {
    test::LogCapture log;
    cloner.captureWorks = false;
    build(3);
    EXPECT_EQ(poly->getVoices().size(), 1u);
    EXPECT_EQ(poly->getPolyphony(), 0u);
}

TEST_F(PolyphonicVorbelTest, PolyphonyOutOfRangeIsCorrectedWithALogLine) {
    test::LogCapture log;
    // A polyphony of 0 becomes 1, so there are two voices, as if 1 had been asked for. The same
    // correction has to apply when the number is changed later.
    build(0);
    EXPECT_EQ(poly->getPolyphony(), 1u);
    EXPECT_TRUE(log.containsError("Polyphony 0 is out of range, using 1"));
    poly->setPolyphony(0);
    EXPECT_EQ(poly->getVoices().size(), 2u);
}

TEST(ContainerLimitsTest, PolyphonyAndMultipliersOutsideTheLimitsAreReplaced) {
    test::LogCapture log;
    // The value asked for is 64 bits wide, so that negative numbers and 4294967295, which is -1
    // stored in 32 unsigned bits, reach the check unchanged. Polyphony goes to the nearest limit:
    // -3 gives 1 and 257 gives 256.
    const struct {
        std::int64_t asked;
        std::uint32_t used;
    } polyphonies[] = {{1, 1}, {8, 8}, {256, 256}, {0, 1}, {-3, 1}, {257, 256}, {4294967295LL, 256}};
    for (const auto& c : polyphonies)
        EXPECT_EQ(ContainerLimits::checkedPolyphony(c.asked), c.used) << c.asked;
    // Unlike polyphony, a multiplier out of range becomes 1 and not the nearest limit: 32 gives 1,
    // not 16. The limits 0.0625 and 16 themselves pass. NaN compares false with everything, so it
    // needs a check that does not let it through by default.
    const struct {
        double asked;
        double used;
    } multipliers[] = {{2.0, 2.0}, {0.0625, 0.0625}, {16.0, 16.0}, {0.0, 1.0},      {-2.0, 1.0},
                       {1e300, 1.0}, {32.0, 1.0},     {0.01, 1.0},  {std::nan(""), 1.0}};
    for (const auto& c : multipliers)
        EXPECT_EQ(ContainerLimits::checkedRateMultiplier(c.asked), c.used) << c.asked;
    EXPECT_TRUE(log.containsError("Sample rate multiplier 0 is out of range, using 1"));
}

TEST_F(PolyphonicVorbelTest, HeldVoicesAllocateNothingPerBlock) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";
    build(8);
    std::vector<MIDIEvent> notes;
    for (int i = 0; i < 8; ++i)
        notes.push_back(noteOn(60 + i, 100, i));
    // These four blocks come before the counter starts, so that buffers which grow on first use,
    // for notes and for pitch bend, have reached their size.
    run(notes);
    run();
    std::vector<MIDIEvent> bend{MIDIEvent{0xE0, 0, 70, 0, 3}};
    run(bend);
    run(bend);
    test::AllocationCounter counter;
    // Pulls the output directly and so has to move time on itself. Sixteen blocks also catch an
    // allocation that does not occur in each one.
    for (int i = 0; i < 16; ++i) {
        Sample* block = nullptr;
        poly->getSampleOutput(&poly->getChannels(DirectionOutput)[0], time, &block);
        time += kBlock;
    }
    EXPECT_EQ(counter.count(), 0u);
}

// A full block of controllers and the note-off of the held note: the voice
// takes them all without allocating, its note-off included.
TEST_F(PolyphonicVorbelTest, AFullBlockOfEventsReachesAVoiceWithoutAllocating) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";
    build(2);
    run({noteOn(60, 100, 0)});
    run();
    // One less than the port's room, so that the note-off added below fills it exactly and is the
    // last event in it. If the room were any smaller, the note-off would be the one lost and the
    // note would hang.
    std::vector<MIDIEvent> flood(MIDINoteRoom::kPortRoom - 1, controlChange(1, 5, 0));
    flood.push_back(noteOff(60, 1));
    // Found before the counter starts and before the note-off, while the synth still reports its
    // key as held.
    VoiceSynth* held = nullptr;
    for (std::size_t v = 0; v < poly->getVoices().size(); ++v)
        if (synth(v)->held)
            held = synth(v);
    ASSERT_NE(held, nullptr);
    test::AllocationCounter counter;
    // Moved and not copied: a copy of the list would allocate in the test itself and be counted.
    run(std::move(flood));
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_FALSE(held->held);
}

// A voice whose inside sends the events of its source on the voice's MIDI
// output; the source sends nothing until told.
VorbelGroup* buildEventVoice(VorbelContext& context, DSPInfo* info) {
    // Takes MIDI in but links nothing to it: a note merely makes the container run the voice, and
    // what comes out depends on the source alone. The source is given its full room here, so the
    // copies built by the same function have it too. Its raw pointer is kept because the link is
    // made after the group has taken ownership.
    auto group = std::make_unique<VorbelGroup>(nullptr);
    group->init(&context, info);
    EXPECT_TRUE(test::setGroupPorts(*group, PortCounts{.sampleOut = 2, .midiIn = 1, .midiOut = 1}));
    auto source = std::make_unique<EventSource>();
    EXPECT_TRUE(source->init(&context, info));
    source->midi.reserve(MIDINoteRoom::kPortRoom);
    EventSource* s = source.release();
    group->addChild(std::unique_ptr<Vorbel>(s));
    // The group's MIDI output follows its two audio outputs.
    EXPECT_TRUE(group->linkVorbels({s->getUID(), 0, group->getUID(), 2}, true));
    return group.release();
}

// Three voices each sending a full port of controllers: the container's
// MIDI output takes what its room holds, in voice order, and no block
// allocates, the first flooded one included.
TEST_F(PolyphonicVorbelTest, VoicesFloodingTheMIDIOutputStayWithinItsRoom) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";
    BuildingCloner eventCloner{buildEventVoice};
    events = addModule<EventSource>(*top, context);
    poly = new PolyphonicVorbel(&context, buildEventVoice(context, context.getDSPInfo()), 3, &eventCloner);
    ASSERT_TRUE(poly->init(&context, context.getDSPInfo()));
    ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(poly)));
    ASSERT_TRUE(top->linkVorbels(cable(*events, 0, *poly, 0), true));
    // Output 1 on the container but 2 on the voice, as the activity output between them is not
    // passed on.
    ChannelInfo* midiOut = &poly->getChannels(DirectionOutput)[1];
    ASSERT_EQ(midiOut->kind, PortKind::MIDI);
    std::vector<MIDIEvent> got;
    // Room for exactly one full port. If the container handed over more, this list would have to
    // grow and the counter would see it.
    got.reserve(MIDINoteRoom::kPortRoom);
    // Pulls the audio first and then the MIDI output for the same time, which is the same block
    // seen through two ports, and then moves time on.
    auto block = [&](std::vector<MIDIEvent> midi) {
        events->midi = std::move(midi);
        got.clear();
        Sample* samples = nullptr;
        poly->getSampleOutput(&poly->getChannels(DirectionOutput)[0], time, &samples);
        poly->getMIDIOutput(midiOut, time, got);
        time += kBlock;
    };
    // Three held notes put three of the four voices to work; the empty blocks after them let
    // buffers settle before counting.
    block({noteOn(60, 100, 0), noteOn(61, 100, 0), noteOn(62, 100, 0)});
    block({});
    block({});
    // Fills the sources of all four voices, the idle one too, and writes the voice's index into
    // the controller value, so that each event tells which voice sent it.
    for (std::size_t v = 0; v < poly->getVoices().size(); ++v)
        findChildOfType<EventSource>(*poly->getVoices()[v])
            ->midi.assign(MIDINoteRoom::kPortRoom, controlChange(7, static_cast<int>(v), 0));
    std::vector<MIDIEvent> quiet;
    quiet.reserve(1);
    test::AllocationCounter counter;
    block(quiet);
    // Read on its own because a block that floods the output for the first time is where a buffer
    // too small would grow; later blocks could pass after that.
    const std::size_t firstFlood = counter.count();
    for (int i = 0; i < 4; ++i)
        block(quiet);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(firstFlood, 0u);
    // Three voices offer three full ports and one fits. As the events all carry the same voice
    // index, the room was filled by one voice and not by a mixture.
    ASSERT_EQ(got.size(), MIDINoteRoom::kPortRoom);
    // The first voice that ran comes first and fills the room.
    for (const MIDIEvent& e : got)
        ASSERT_EQ(e.data2, got.front().data2);
}

// A voice that plays its notes and sends them on from its MIDI output.
VorbelGroup* buildThruVoice(VorbelContext& context, DSPInfo* info) {
    // The standard voice with its note input also sent through to a new MIDI output. Its links are
    // copied, taken off while the ports change and then put back, after which the pass-through is
    // added beside the synth.
    VorbelGroup* group = buildVoice(context, info);
    std::vector<LinkInfo> links = group->getLinks();
    for (const LinkInfo& link : links)
        group->unlinkVorbels(link, true);
    EXPECT_TRUE(test::setGroupPorts(*group, PortCounts{.sampleOut = 2, .midiIn = 1, .midiOut = 1}));
    for (const LinkInfo& link : links)
        EXPECT_TRUE(group->linkVorbels(link, true));
    auto* thru = new EventPassThrough();
    EXPECT_TRUE(thru->init(&context, info));
    group->addChild(std::unique_ptr<Vorbel>(thru));
    EXPECT_TRUE(group->linkVorbels({group->getUID(), 0, thru->getUID(), 0}, true));
    // The group's MIDI output follows its two audio outputs.
    EXPECT_TRUE(group->linkVorbels({thru->getUID(), 0, group->getUID(), 2}, true));
    return group;
}

// The voices' notes sent out of the container while the voice count
// changes (fewer, more, the copies made again) never get their note-offs
// from a voice, which runs again only for a new note: the container ends
// them at the start of the next block, once.
TEST_F(PolyphonicVorbelTest, NotesTheVoicesSentOutEndWhenTheVoicesChange) {
    BuildingCloner thruCloner{buildThruVoice};
    struct Change {
        const char* name;
        void (*apply)(PolyphonicVorbel&);
    };
    const Change changes[] = {
        {"fewer voices", [](PolyphonicVorbel& p) { p.setPolyphony(1); }},
        {"more voices", [](PolyphonicVorbel& p) { p.setPolyphony(3); }},
        {"copies made again", [](PolyphonicVorbel& p) { p.remakeCopies(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Each round adds its own source and container to the same top group and uses local
        // pointers, so the fixture's events and poly stay unset.
        auto* source = addModule<EventSource>(*top, context);
        auto* p = new PolyphonicVorbel(&context, buildThruVoice(context, context.getDSPInfo()), 2, &thruCloner);
        ASSERT_TRUE(p->init(&context, context.getDSPInfo()));
        ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(p)));
        ASSERT_TRUE(top->linkVorbels(cable(*source, 0, *p, 0), true));
        ChannelInfo* midiOut = &p->getChannels(DirectionOutput)[1];
        ASSERT_EQ(midiOut->kind, PortKind::MIDI);
        std::vector<MIDIEvent> got;
        auto block = [&](std::vector<MIDIEvent> midi) {
            source->midi = std::move(midi);
            got.clear();
            Sample* samples = nullptr;
            p->getSampleOutput(&p->getChannels(DirectionOutput)[0], time, &samples);
            p->getMIDIOutput(midiOut, time, got);
            time += kBlock;
        };
        // Sent on channel nibble 2, to check that the container ends a note on the channel it went
        // out on: 0x92 has to be answered by 0x82, while 60 gets a plain 0x80.
        MIDIEvent second = noteOn(64, 90, 3);
        second.status = 0x92;
        block({noteOn(60, 100, 1), second});
        ASSERT_EQ(got.size(), 2u);
        change.apply(*p);
        // No event comes in, so the two note-offs can only come from the container, which must
        // have noted what its voices sent out. They stand at offset 0, the earliest point after
        // the change.
        block({});
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].status, 0x80);
        EXPECT_EQ(got[0].data1, 60);
        EXPECT_EQ(got[0].offset, 0);
        EXPECT_EQ(got[1].status, 0x82);
        EXPECT_EQ(got[1].data1, 64);
        EXPECT_EQ(got[1].offset, 0);
        block({});
        EXPECT_TRUE(got.empty());
        // The keys go up later: no voice plays them any more.
        MIDIEvent up = noteOff(64, 0);
        up.status = 0x82;
        // Both notes have already been ended outside. Passing these on would end them a second
        // time, which could cut off the same key played by something else.
        block({noteOff(60, 0), up});
        EXPECT_TRUE(got.empty());
    }
}

#if VORBEL_HAS_DISCRETE
// A voice whose inside sends its source's discrete events on the voice's
// discrete output; the source sends nothing until told.
VorbelGroup* buildDiscreteVoice(VorbelContext& context, DSPInfo* info) {
    // The source's discrete output is its output 1, after its MIDI output. Room for one event per
    // sample is reserved in the builder, so the original and the copies start with the same
    // capacity.
    auto group = std::make_unique<VorbelGroup>(nullptr);
    group->init(&context, info);
    EXPECT_TRUE(test::setGroupPorts(*group, PortCounts{.sampleOut = 2, .midiIn = 1, .discreteOut = 1}));
    auto source = std::make_unique<EventSource>();
    EXPECT_TRUE(source->init(&context, info));
    source->discrete.reserve(static_cast<std::size_t>(kBlock));
    EventSource* s = source.release();
    group->addChild(std::unique_ptr<Vorbel>(s));
    // The group's discrete output follows its two audio outputs.
    EXPECT_TRUE(group->linkVorbels({s->getUID(), 1, group->getUID(), 2}, true));
    return group.release();
}

// Three voices each sending an event on every sample: a voice hands over
// all 64 without allocating (it took 32), and the container's discrete
// output takes what its room of 64 holds, the first voice that ran, with
// no block allocating, the first flooded one included.
TEST_F(PolyphonicVorbelTest, VoicesFloodingTheDiscreteOutputStayWithinItsRoom) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";
    BuildingCloner discreteCloner{buildDiscreteVoice};
    events = addModule<EventSource>(*top, context);
    poly = new PolyphonicVorbel(&context, buildDiscreteVoice(context, context.getDSPInfo()), 3, &discreteCloner);
    ASSERT_TRUE(poly->init(&context, context.getDSPInfo()));
    ASSERT_TRUE(top->addChild(std::unique_ptr<Vorbel>(poly)));
    ASSERT_TRUE(top->linkVorbels(cable(*events, 0, *poly, 0), true));
    ChannelInfo* discreteOut = &poly->getChannels(DirectionOutput)[1];
    ASSERT_EQ(discreteOut->kind, PortKind::Discrete);
    std::vector<DiscreteEvent> got;
    // Four times what the output may hold, unlike the MIDI test: if the container handed over too
    // much, it would show as a wrong size here and not as an allocation.
    got.reserve(4 * static_cast<std::size_t>(kBlock));
    auto block = [&](std::vector<MIDIEvent> midi) {
        events->midi = std::move(midi);
        got.clear();
        Sample* samples = nullptr;
        poly->getSampleOutput(&poly->getChannels(DirectionOutput)[0], time, &samples);
        poly->getDiscreteOutput(discreteOut, time, got);
        time += kBlock;
    };
    block({noteOn(60, 100, 0), noteOn(61, 100, 0), noteOn(62, 100, 0)});
    block({});
    block({});
    // Each voice gets 64 events, one per sample, with the voice's index as the value. Three
    // running voices thus offer 192 events for a room of 64.
    for (std::size_t v = 0; v < poly->getVoices().size(); ++v) {
        auto& discrete = findChildOfType<EventSource>(*poly->getVoices()[v])->discrete;
        for (std::int32_t i = 0; i < kBlock; ++i) {
            DiscreteEvent e;
            e.offset = static_cast<std::uint32_t>(i);
            e.value = static_cast<double>(v);
            discrete.push_back(e);
        }
    }
    std::vector<MIDIEvent> quiet;
    quiet.reserve(1);
    test::AllocationCounter counter;
    block(quiet);
    const std::size_t firstFlood = counter.count();
    // This copy allocates, so the first counter is read before it and a second one is started
    // after it for the later blocks.
    const std::vector<DiscreteEvent> flooded = got;
    test::AllocationCounter later;
    for (int i = 0; i < 4; ++i)
        block(quiet);
    EXPECT_EQ(later.count(), 0u);
    EXPECT_EQ(firstFlood, 0u);
    ASSERT_EQ(flooded.size(), static_cast<std::size_t>(kBlock));
    // Offsets 0 to 63 in order and one common value mean that a single voice's block came through
    // whole, with no event lost, repeated or mixed in from another voice.
    for (std::size_t i = 0; i < flooded.size(); ++i) {
        ASSERT_EQ(flooded[i].offset, i);
        ASSERT_EQ(flooded[i].value, flooded.front().value);
    }
}
#endif

} // namespace polyphonic_vorbel_test
} // namespace kestro
