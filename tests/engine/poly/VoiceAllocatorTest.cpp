/*
 * Feeds MIDI events to a voice allocator and checks which voices receive them, which voices run
 * and which fall idle. Events are written as short texts: parseEvent turns them into MIDIEvent
 * values on the way in, and formatEvent turns what a voice received back into text for comparison.
 * A simulated block goes in a fixed order: beginBlock, routing, then reading the events of the
 * running voices and reporting their activity, which is what lets a released voice go idle. A
 * table covers the routing rules; single tests cover sinks, note records, a mode switch, a flood
 * of notes and an unbuilt allocator.
 */
#include "engine/poly/VoiceAllocator.h"

#include "tests/fixtures/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kestro {
namespace voice_allocator_test {

// Events are written as text in tests: "on 60 100 @5" (note, velocity,
// offset), "off 60 0 @5", "cc 123 0 @0", "pb 0 64 @0", "pc 5 @0",
// "cp 30 @0", "pp 60 30 @0", "sys @0"; an optional "c50" gives cents and
// "#3" the channel (0 = channel 1, the default).
MIDIEvent parseEvent(const std::string& text) {
    std::istringstream in(text);
    // The kind is taken off first, so the leading c of "cc" or "cp" is not mistaken for a cents
    // token in the loop below.
    std::string kind;
    in >> kind;
    MIDIEvent e;
    int a = 0;
    int b = 0;
    // A kind not listed here reads no numbers. For "sys @16", trying to read one from "@16" would
    // put the stream into a failed state and the offset would be lost.
    if (kind == "on" || kind == "off" || kind == "cc" || kind == "pb" || kind == "pp")
        in >> a >> b;
    else if (kind == "pc" || kind == "cp")
        in >> a;
    // A kind that is not named becomes 0xF8, so a misspelt one raises no error but turns into a
    // "sys" event.
    const std::uint8_t status = kind == "on"    ? 0x90
                                : kind == "off" ? 0x80
                                : kind == "cc"  ? 0xB0
                                : kind == "pb"  ? 0xE0
                                : kind == "pc"  ? 0xC0
                                : kind == "cp"  ? 0xD0
                                : kind == "pp"  ? 0xA0
                                                : 0xF8;
    e.status = status;
    e.data1 = static_cast<std::uint8_t>(a);
    e.data2 = static_cast<std::uint8_t>(b);
    std::string token;
    // The options may come in any order. stof also accepts "nan", so "cnan" gives NaN cents; "#3"
    // puts 3 into the low four bits, making 0x90 into 0x93.
    while (in >> token) {
        if (token[0] == '@')
            e.offset = std::stoi(token.substr(1));
        else if (token[0] == 'c')
            e.cents = std::stof(token.substr(1));
        else if (token[0] == '#')
            e.status = static_cast<std::uint8_t>(e.status | (std::stoi(token.substr(1)) & 0x0F));
    }
    return e;
}

// Prints offset, cents and channel in that order and leaves out zero cents and channel 0. Results
// are compared as text, so expected strings must keep this order and spacing, as in "on 60 80 @6
// c50".
std::string formatEvent(const MIDIEvent& e) {
    char text[64];
    // The mask drops the channel, so 0x91 matches 0x90, while 0xF8 becomes 0xF0 and lands in the
    // default.
    switch (e.status & 0xF0) {
    case 0x90: std::snprintf(text, sizeof text, "on %d %d @%d", e.data1, e.data2, e.offset); break;
    case 0x80: std::snprintf(text, sizeof text, "off %d %d @%d", e.data1, e.data2, e.offset); break;
    case 0xB0: std::snprintf(text, sizeof text, "cc %d %d @%d", e.data1, e.data2, e.offset); break;
    case 0xE0: std::snprintf(text, sizeof text, "pb %d %d @%d", e.data1, e.data2, e.offset); break;
    case 0xC0: std::snprintf(text, sizeof text, "pc %d @%d", e.data1, e.offset); break;
    case 0xD0: std::snprintf(text, sizeof text, "cp %d @%d", e.data1, e.offset); break;
    case 0xA0: std::snprintf(text, sizeof text, "pp %d %d @%d", e.data1, e.data2, e.offset); break;
    default: std::snprintf(text, sizeof text, "sys @%d", e.offset); break;
    }
    std::string out = text;
    // NaN is tested first because it also compares unequal to zero, and converting it to int is
    // undefined. Other values are cut to whole cents: 50.7 would print as c50.
    if (std::isnan(e.cents))
        out += " cnan";
    else if (e.cents != 0.0f)
        out += " c" + std::to_string(static_cast<int>(e.cents));
    // From 0xF0 up, the low four bits are part of the message type and not a channel, so 0xF8 must
    // not print as "#8".
    if (e.status < 0xF0 && (e.status & 0x0F) != 0)
        out += " #" + std::to_string(e.status & 0x0F);
    return out;
}

// One block of a case: its events are all routed first, then the activity is reported. The @
// offset of an event counts from the start of its own block.
struct Block {
    std::vector<const char*> events;
    // The activity each running voice ends the block with, one character
    // per voice: '1' sounding, '0' silent, 'e' 0.000001; missing means '1'.
    const char* activity = "";
};

struct AllocationCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // One voice more than this is built. With 2 there are voices 0 to 2: notes 60 and 64 take
    // voices 2 and 1, and a third note, 67, starts on the spare voice 0 while the stolen 64 gets
    // its note-off on voice 1. A fourth note then finds no free voice and is dropped.
    std::uint32_t polyphony;
    // Says which notes may not be stolen. With 60 and 64 held, ProtectLowest gives up 64 and
    // ProtectHighest gives up 60; ProtectAll gives up neither, so the new note is dropped and the
    // spare voice stays free.
    std::int32_t protection;
    // Chooses among the notes that protection leaves over. Values outside the named ones are
    // possible: one row passes 9, which steals nothing and drops the new note.
    std::int32_t priority;
    // When true, voice 0 takes every note, and a stored wheel or program is sent again ahead of
    // each note-on: after "pb 0 70 @0", notes at @3 and @8 are preceded by "pb 0 70 @3" and "pb 0
    // 70 @8".
    bool retrigger;
    std::vector<Block> blocks;
    // Per voice, everything delivered to it over the run, in order.
    std::vector<std::vector<std::string>> delivered;
    // Final state per voice: I idle, H held, R released.
    const char* states;
    // Voices that ran in the last block, as a string of indices.
    const char* ranLast;
    // The free stack after the run, bottom first.
    std::vector<std::int32_t> freeStack;
};

// Writes both kinds of call into one string, so a test sees their order as well as their number.
class RecordingSinks : public VoiceSinkSwitch {
public:
    void wakeVoice(std::size_t voice) override { log += "w" + std::to_string(voice); }
    void sleepVoice(std::size_t voice) override { log += "s" + std::to_string(voice); }
    std::string log;
};

// What runCase gathers. The free stack is not in it, because the allocator still holds that
// afterwards and the test reads it there.
struct RunResult {
    std::vector<std::vector<std::string>> delivered;
    std::string states;
    std::string ranLast;
};

// Builds the allocator anew, then plays the blocks one after another, so held notes, pedal and
// wheel carry over between them. All events of a block are routed before a voice is read, because
// a late event can still add to an earlier voice: a steal at @20 appends a note-off to the voice
// that started at @10.
RunResult runCase(VoiceAllocator& allocator, const AllocationCase& c, std::uint64_t block = 64) {
    allocator.build(c.polyphony + 1, 1);
    allocator.setNoteProtection(c.protection);
    allocator.setStealingPriority(c.priority);
    allocator.setRetrigger(c.retrigger);
    RunResult run;
    run.delivered.resize(c.polyphony + 1);
    std::uint64_t time = 0;
    for (const Block& b : c.blocks) {
        allocator.beginBlock();
        for (const char* text : b.events)
            allocator.routeEvent(parseEvent(text), time);
        // Emptied for each block, so what remains at the end is the last block's voices.
        run.ranLast.clear();
        const std::string activity = b.activity;
        for (std::size_t v = 0; v < allocator.voiceCount(); ++v) {
            // Events are collected from running voices only, and a voice that does not run reports
            // no activity.
            if (!allocator.runs(v))
                continue;
            run.ranLast += std::to_string(v);
            for (const MIDIEvent& e : allocator.events(v)[0])
                run.delivered[v].push_back(formatEvent(e));
            // Indexed by voice number, not by position among the running voices: in "11e" the e
            // belongs to voice 2 even if that is the only one running.
            const char a = v < activity.size() ? activity[v] : '1';
            // A released voice is let go at zero, not at a merely tiny value. The row with "11e"
            // then "110" keeps voice 2 running through the second block, where the 0 frees it, so
            // that nothing runs in the third.
            allocator.applyActivity(v, a == '0' ? Sample(0) : a == 'e' ? Sample(0.000001) : Sample(1));
        }
        // Start times are this time plus the event's offset, so it has to advance for the oldest
        // and newest rules. A note at @0 in the first block starts at 0 and one at @0 in the
        // second at 64; without the step both would start at 0 and tie.
        time += block;
    }
    // The state serves as an index into the letters, so their order must match the numbering of
    // idle, held and released as 0, 1 and 2.
    for (std::size_t v = 0; v < allocator.voiceCount(); ++v)
        run.states += "IHR"[allocator.voice(v).state];
    return run;
}

// MIDI in, per-voice events out: one row per routing rule.
const AllocationCase kCases[] = {
    {"FreeVoicesComeFromTheBackThenTheThirdNoteSteals", 2, ProtectLowest, StealQuietest, false,
     {{{"on 60 100 @0", "on 64 100 @10", "on 67 100 @20"}}},
     {{"on 67 100 @20"}, {"on 64 100 @10", "off 64 100 @20"}, {"on 60 100 @0"}},
     "HRH", "012", {}},
    {"WithEveryGroupBusyANewNoteIsDropped", 2, ProtectLowest, StealQuietest, false,
     {{{"on 60 100 @0", "on 64 100 @10", "on 67 100 @20", "on 72 100 @30"}}},
     {{"on 67 100 @20"}, {"on 64 100 @10", "off 64 100 @20"}, {"on 60 100 @0"}},
     "HRH", "012", {}},
    {"SameNoteAndDeviationReusesTheVoiceAnotherDeviationTakesANewOne", 3, ProtectLowest, StealQuietest, false,
     {{{"on 60 100 @0", "on 60 90 @5", "on 60 80 @6 c50"}}},
     {{}, {}, {"on 60 80 @6 c50"}, {"on 60 100 @0", "on 60 90 @5"}},
     "IIHH", "23", {0, 1}},
    {"ANoteWithNaNCentsIsFoundAgainByItsRepeatAndItsNoteOff", 3, ProtectLowest, StealQuietest, false,
     {{{"on 60 100 @0 cnan", "on 60 90 @5 cnan", "off 60 0 @6 cnan"}}},
     {{}, {}, {}, {"on 60 100 @0 cnan", "on 60 90 @5 cnan", "off 60 0 @6 cnan"}},
     "IIIR", "3", {0, 1, 2}},
    {"VelocityZeroReleasesLikeANoteOff", 2, ProtectLowest, StealQuietest, false,
     {{{"on 60 100 @0", "on 60 0 @9"}}},
     {{}, {}, {"on 60 100 @0", "on 60 0 @9"}},
     "IIR", "2", {0, 1}},
    {"NoteOffForANoteNobodyPlaysIsDropped", 2, ProtectLowest, StealQuietest, false,
     {{{"on 60 100 @0", "off 61 0 @3", "off 60 0 @4 c10"}}},
     {{}, {}, {"on 60 100 @0"}},
     "IIH", "2", {0, 1}},
    {"QuietestWithoutProtectionStealsTheFirstOfTheQuietest", 3, ProtectNone, StealQuietest, false,
     {{{"on 60 100 @0", "on 62 127 @1", "on 64 100 @2", "on 65 100 @3"}}},
     {{"on 65 100 @3"}, {"on 64 100 @2", "off 64 100 @3"}, {"on 62 127 @1"}, {"on 60 100 @0"}},
     "HRHH", "0123", {}},
    {"QuietestWithEqualVelocitiesStealsInVoiceOrder", 3, ProtectNone, StealQuietest, false,
     {{{"on 60 127 @0", "on 62 127 @1", "on 64 127 @2", "on 65 127 @3"}}},
     {{"on 65 127 @3"}, {"on 64 127 @2", "off 64 127 @3"}, {"on 62 127 @1"}, {"on 60 127 @0"}},
     "HRHH", "0123", {}},
    {"ProtectionAllNeverSteals", 2, ProtectAll, StealQuietest, false,
     {{{"on 60 100 @0", "on 64 100 @10", "on 67 100 @20"}}},
     {{}, {"on 64 100 @10"}, {"on 60 100 @0"}},
     "IHH", "12", {0}},
    {"ProtectionHighestKeepsTheHighest", 2, ProtectHighest, StealArbitrary, false,
     {{{"on 60 100 @0", "on 64 100 @10", "on 67 100 @20"}}},
     {{"on 67 100 @20"}, {"on 64 100 @10"}, {"on 60 100 @0", "off 60 100 @20"}},
     "HHR", "012", {}},
    {"ClosestStealsTheNearestFrequency", 3, ProtectNone, StealClosest, false,
     {{{"on 40 100 @0", "on 70 100 @1", "on 50 100 @2", "on 68 100 @3"}}},
     {{"on 68 100 @3"}, {"on 50 100 @2"}, {"on 70 100 @1", "off 70 100 @3"}, {"on 40 100 @0"}},
     "HHRH", "0123", {}},
    {"OldestStealsTheFirstStarted", 2, ProtectNone, StealOldest, false,
     {{{"on 60 100 @0"}}, {{"on 64 100 @0", "on 67 100 @1"}}},
     {{"on 67 100 @1"}, {"on 64 100 @0"}, {"on 60 100 @0", "off 60 100 @1"}},
     "HHR", "012", {}},
    {"NewestStealsTheLastStarted", 2, ProtectNone, StealNewest, false,
     {{{"on 60 100 @0"}}, {{"on 64 100 @0", "on 67 100 @1"}}},
     {{"on 67 100 @1"}, {"on 64 100 @0", "off 64 100 @1"}, {"on 60 100 @0"}},
     "HRH", "012", {}},
    {"TheStolenVoicesNoteOffIsOnItsOwnChannel", 2, ProtectNone, StealArbitrary, false,
     {{{"on 60 100 @0 #1", "on 64 100 @1 #1", "on 67 90 @5 #2"}}},
     {{"on 67 90 @5 #2"}, {"on 64 100 @1 #1", "off 64 90 @5 #1"}, {"on 60 100 @0 #1"}},
     "HRH", "012", {}},
    {"AnUnknownPriorityDropsTheNote", 2, ProtectNone, 9, false,
     {{{"on 60 100 @0", "on 64 100 @10", "on 67 100 @20"}}},
     {{}, {"on 64 100 @10"}, {"on 60 100 @0"}},
     "IHH", "12", {0}},
    {"ReleasedVoicesAreNoCandidates", 2, ProtectNone, StealArbitrary, false,
     {{{"on 60 100 @0", "on 64 100 @1", "off 60 0 @2", "on 67 100 @3"}}},
     {{"on 67 100 @3"}, {"on 64 100 @1", "off 64 100 @3"}, {"on 60 100 @0", "off 60 0 @2"}},
     "HRR", "012", {}},
    {"PitchBendAndProgramAreReplayedAheadOfEveryNote", 2, ProtectLowest, StealQuietest, false,
     {{{"pb 0 80 @0", "pc 7 @1", "on 60 100 @12", "cc 1 20 @13", "cp 30 @14", "pp 60 5 @15", "pp 61 5 @15",
        "sys @16"}}},
     {{}, {}, {"pb 0 80 @12", "pc 7 @12", "on 60 100 @12", "cc 1 20 @13", "cp 30 @14", "pp 60 5 @15"}},
     "IIH", "2", {0, 1}},
    {"ASustainPedalDownIsReplayedAheadOfANoteThatStartsAVoiceOneUpIsNot", 2, ProtectLowest, StealQuietest, false,
     {{{"cc 64 127 @0", "on 60 100 @5", "cc 64 0 @8", "on 62 100 @9"}}},
     {{}, {"on 62 100 @9"}, {"cc 64 127 @5", "on 60 100 @5", "cc 64 0 @8"}},
     "IHH", "12", {0}},
    {"UnderThePedalTheStolenVoiceHasItLiftedAfterItsNoteOff", 2, ProtectNone, StealArbitrary, false,
     {{{"cc 64 127 @0", "on 60 100 @1", "on 64 100 @2", "on 67 90 @3"}}},
     {{"cc 64 127 @3", "on 67 90 @3"}, {"cc 64 127 @2", "on 64 100 @2", "off 64 90 @3", "cc 64 0 @3"},
      {"cc 64 127 @1", "on 60 100 @1"}},
     "HRH", "012", {}},
    // Keys up under the pedal: the notes sound on, so a new note steals
    // one (lifting the pedal on it) rather than finding no voice.
    {"UnderThePedalANoteWhoseKeyWentUpIsStolenLikeAHeldOne", 2, ProtectNone, StealArbitrary, false,
     {{{"cc 64 127 @0", "on 60 100 @1", "on 64 100 @2", "off 60 0 @3", "off 64 0 @4", "on 67 90 @5"}}},
     {{"cc 64 127 @5", "on 67 90 @5"}, {"cc 64 127 @2", "on 64 100 @2", "off 64 0 @4", "cc 64 0 @5"},
      {"cc 64 127 @1", "on 60 100 @1", "off 60 0 @3"}},
     "HRR", "012", {}},
    {"UnderThePedalProtectionKeepsTheLowestNoteItHolds", 3, ProtectLowest, StealOldest, false,
     {{{"cc 64 127 @0", "on 64 100 @1", "on 60 100 @2", "on 67 100 @3", "off 64 0 @4", "off 60 0 @5",
        "off 67 0 @6", "on 69 90 @7"}}},
     {{"cc 64 127 @7", "on 69 90 @7"}, {"cc 64 127 @3", "on 67 100 @3", "off 67 0 @6"},
      {"cc 64 127 @2", "on 60 100 @2", "off 60 0 @5"},
      {"cc 64 127 @1", "on 64 100 @1", "off 64 0 @4", "cc 64 0 @7"}},
     "HRRR", "0123", {}},
    // Once the pedal lifts they are released notes again, which are never
    // stolen; nor is a note whose key went up before the pedal went down.
    {"ThePedalLiftedHoldsNoNoteAgain", 2, ProtectNone, StealOldest, false,
     {{{"cc 64 127 @0", "on 60 100 @1", "on 64 100 @2", "off 60 0 @3", "cc 64 0 @4", "on 67 90 @5"}}},
     {{"on 67 90 @5"}, {"cc 64 127 @2", "on 64 100 @2", "cc 64 0 @4", "off 64 90 @5"},
      {"cc 64 127 @1", "on 60 100 @1", "off 60 0 @3", "cc 64 0 @4"}},
     "HRR", "012", {}},
    {"APedalPressedAfterTheKeyWentUpHoldsNoNote", 2, ProtectNone, StealOldest, false,
     {{{"on 60 100 @1", "off 60 0 @2", "cc 64 127 @3", "on 64 100 @4", "on 67 90 @5"}}},
     {{"cc 64 127 @5", "on 67 90 @5"}, {"cc 64 127 @4", "on 64 100 @4", "off 64 90 @5", "cc 64 0 @5"},
      {"on 60 100 @1", "off 60 0 @2", "cc 64 127 @3"}},
     "HRR", "012", {}},
    {"ResetAllControllersForgetsTheReplayedPedalAndWheelNotTheProgram", 2, ProtectLowest, StealQuietest, false,
     {{{"pb 0 80 @0", "pc 7 @0", "cc 64 100 @0", "on 60 100 @1", "cc 121 0 @2", "on 62 100 @5"}}},
     {{}, {"pc 7 @5", "on 62 100 @5"}, {"pb 0 80 @1", "pc 7 @1", "cc 64 100 @1", "on 60 100 @1", "cc 121 0 @2"}},
     "IHH", "12", {0}},
    {"AllNotesOffReleasesEveryVoiceAndSilentOnesFreeOnce", 2, ProtectLowest, StealQuietest, false,
     {{{"on 60 100 @0"}}, {{"cc 123 0 @4"}, "000"}},
     {{"cc 123 0 @4"}, {"cc 123 0 @4"}, {"on 60 100 @0", "cc 123 0 @4"}},
     "III", "012", {0, 1, 2}},
    {"AllSoundOffToo", 1, ProtectLowest, StealQuietest, false,
     {{{"on 60 100 @0", "cc 120 0 @4"}, "01"}},
     {{"cc 120 0 @4"}, {"on 60 100 @0", "cc 120 0 @4"}},
     "IR", "01", {0}},
    {"ActivityOfAMillionthKeepsAReleasedVoice", 2, ProtectLowest, StealQuietest, false,
     {{{"on 60 100 @0", "off 60 0 @1"}, "11e"}, {{}, "110"}, {{}, ""}},
     {{}, {}, {"on 60 100 @0", "off 60 0 @1"}},
     "III", "", {0, 1, 2}},
    {"AHeldVoiceIsNeverFreedBySilence", 2, ProtectLowest, StealQuietest, false,
     {{{"on 60 100 @0"}, "000"}, {{}, "000"}},
     {{}, {}, {"on 60 100 @0"}},
     "IIH", "2", {0, 1}},
    {"AFreedVoiceIsTheNextToBeTaken", 2, ProtectLowest, StealQuietest, false,
     {{{"on 60 100 @0", "on 62 100 @1", "off 62 0 @2"}, "000"}, {{"on 64 100 @0"}}},
     {{}, {"on 62 100 @1", "off 62 0 @2", "on 64 100 @0"}, {"on 60 100 @0"}},
     "IHH", "12", {0}},
    {"MonoRetriggerSendsEverythingToVoiceZero", 1, ProtectLowest, StealQuietest, true,
     {{{"pb 0 70 @0", "on 60 100 @3", "on 62 90 @8", "off 60 0 @9", "on 62 0 @10"}}},
     {{"pb 0 70 @3", "on 60 100 @3", "pb 0 70 @8", "on 62 90 @8", "off 60 0 @9", "on 62 0 @10"}, {}},
     "RI", "0", {0, 1}},
    // A sound that ends under the key (a decay to silence) leaves voice 0
    // running until the key goes up, or All Notes Off, as a held voice is;
    // key pressure reaches it as it reaches the voice of its note in
    // polyphony.
    {"MonoRetriggerKeepsVoiceZeroWhileAKeyIsDown", 1, ProtectLowest, StealQuietest, true,
     {{{"on 60 100 @0"}, "0"}, {{"pp 60 30 @2", "off 60 0 @5"}, "0"}, {{}, ""}},
     {{"on 60 100 @0", "pp 60 30 @2", "off 60 0 @5"}, {}},
     "II", "", {0, 1}},
    {"MonoRetriggerAllNotesOffLetsASilentVoiceZeroFree", 1, ProtectLowest, StealQuietest, true,
     {{{"on 60 100 @0", "on 62 100 @1", "off 60 0 @2"}, "0"}, {{"cc 123 0 @3"}, "00"}, {{}, ""}},
     {{"on 60 100 @0", "on 62 100 @1", "off 60 0 @2", "cc 123 0 @3"}, {"cc 123 0 @3"}},
     "II", "", {0, 1}},
    {"MonoRetriggerGivesVoiceZeroTheKeyPressure", 1, ProtectLowest, StealQuietest, true,
     {{{"pp 60 10 @0", "on 60 100 @1", "on 64 90 @2", "pp 60 30 @3", "pp 64 40 @4"}}},
     {{"on 60 100 @1", "on 64 90 @2", "pp 60 30 @3", "pp 64 40 @4"}, {}},
     "RI", "0", {0, 1}},
};

class VoiceAllocationTest : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(VoiceAllocationTest, RoutesAsTheRulesSay) {
    const AllocationCase& c = GetParam();
    VoiceAllocator allocator;
    const RunResult run = runCase(allocator, c);
    // Goes by the number of lists in the row, so a row needs exactly polyphony + 1 of them, empty
    // ones included. Fewer would leave voices unchecked, and more would read past the end of
    // run.delivered.
    for (std::size_t v = 0; v < c.delivered.size(); ++v)
        EXPECT_EQ(run.delivered[v], c.delivered[v]) << "voice " << v;
    EXPECT_EQ(run.states, c.states);
    EXPECT_EQ(run.ranLast, c.ranLast);
    // The last number is the next voice to be taken, and a voice freed twice would show up here
    // twice. Mono-retrigger does not take voice 0 off the stack, so those rows end with {0, 1}
    // even while voice 0 is still running.
    EXPECT_EQ(allocator.freeVoices(), c.freeStack);
}

INSTANTIATE_TEST_SUITE_P(Table, VoiceAllocationTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AllocationCase>& info) { return info.param.name; });

TEST(VoiceAllocatorTest, SinksWakeOnEveryStartAndSleepWhenAVoiceFallsIdle) {
    VoiceAllocator allocator;
    RecordingSinks sinks;
    allocator.setSinkSwitch(&sinks);
    allocator.build(3, 1);
    allocator.beginBlock();
    allocator.routeEvent(parseEvent("on 60 100 @0"), 0);
    // The same note again restarts voice 2 instead of taking another, and the sink is woken a
    // second time without a sleep in between.
    allocator.routeEvent(parseEvent("on 60 100 @1"), 0);
    allocator.routeEvent(parseEvent("off 60 0 @2"), 0);
    // The note-off alone does not put the sink to sleep; the released voice falls idle only with
    // this report of silence.
    allocator.applyActivity(2, 0);
    EXPECT_EQ(sinks.log, "w2w2s2");
}

TEST(VoiceAllocatorTest, RecordsTheStartTimeFrequencyAndVelocityOfANote) {
    VoiceAllocator allocator;
    allocator.build(3, 2);
    allocator.beginBlock();
    // Note 69 is 440 Hz and 1200 cents are one octave, hence 880 Hz below. The start time is the
    // block's 1000 plus the offset 7.
    allocator.routeEvent(parseEvent("on 69 90 @7 c1200"), 1000);
    const VoiceRecord& record = allocator.voice(2);
    EXPECT_EQ(record.startTime, 1007u);
    EXPECT_EQ(record.velocity, 90);
    EXPECT_NEAR(record.frequency, 880.0f, 0.01f);
    EXPECT_NEAR(noteFrequency(0), 8.175799f, 1e-5f);
    // The second event vector of a voice stays empty.
    EXPECT_TRUE(allocator.events(2)[1].empty());
    EXPECT_EQ(allocator.events(2)[0].size(), 1u);
}

// Polyphony 1, a note held while retrigger is switched: the note-off goes
// by the new mode, so the voice that held the note is ended at the switch
// and falls idle instead of sounding on.
TEST(VoiceAllocatorTest, ANoteHeldAcrossARetriggerSwitchIsEndedAndItsVoiceFreed) {
    // The holder follows from the mode at the note-on: with retrigger it is voice 0, without it
    // the back of the free stack, which is voice 1 of two.
    const struct {
        const char* name;
        bool retriggerBefore;
        std::size_t holder;
    } cases[] = {{"switched off", true, 0}, {"switched on", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceAllocator allocator;
        allocator.build(2, 1);
        allocator.setRetrigger(c.retriggerBefore);
        std::vector<std::string> heard;
        std::string ran;
        // Block 0 starts the note, block 1 brings its note-off after the switch, and block 2 has
        // no events and shows whether anything still runs.
        const char* blocks[] = {"on 60 100 @5 #2", "off 60 0 @3 #2", nullptr};
        for (std::size_t b = 0; b < 3; ++b) {
            // The switch comes before beginBlock, yet its effect is expected among the events of
            // block 1, so beginning the block must not lose it.
            if (b == 1)
                allocator.setRetrigger(!c.retriggerBefore);
            allocator.beginBlock();
            if (blocks[b])
                allocator.routeEvent(parseEvent(blocks[b]), 64 * b);
            for (std::size_t v = 0; v < 2; ++v) {
                if (!allocator.runs(v))
                    continue;
                ran += std::to_string(b) + ":" + std::to_string(v) + " ";
                // Only the holder's events are kept; a note-off or a run that went to the other
                // voice would show in the ran text instead.
                if (v == c.holder)
                    for (const MIDIEvent& e : allocator.events(v)[0])
                        heard.push_back(formatEvent(e));
                // Sounding while held, silent once anything ended it.
                allocator.applyActivity(v, b == 0 ? Sample(1) : Sample(0));
            }
        }
        // The holder gets All Notes Off at offset 0, on channel nibble 2 like the note itself, and
        // not the later "off 60 0 @3", which no longer finds a note to end.
        EXPECT_EQ(heard, (std::vector<std::string>{"on 60 100 @5 #2", "cc 123 0 @0 #2"}));
        // With holder 0 this is "0:0 1:0 ": the voice runs in the block that ends it, falls idle
        // on the silence reported there and is gone in block 2.
        EXPECT_EQ(ran, "0:" + std::to_string(c.holder) + " 1:" + std::to_string(c.holder) + " ");
        EXPECT_EQ(allocator.voice(0).state, VoiceIdle);
        EXPECT_EQ(allocator.voice(1).state, VoiceIdle);
    }
}

// A key struck 1000 times in one block under the pedal and a bent wheel:
// 2001 events fit the input, but each restart of the voice replays the
// wheel and the pedal ahead of its note. The replays give way, so the
// block's last event still reaches the voice: without it the pedal, or
// the notes, would hold the voice for good. The same in mono-retrigger
// mode, where voice 0 takes every note.
TEST(VoiceAllocatorTest, AFloodOfRestartsLeavesRoomForTheBlocksLastEvent) {
    // Four controllers that end or release something: pedal up, All Notes Off, All Sound Off and
    // Reset All Controllers. Each is sent at @63, after all the notes.
    const char* closing[] = {"cc 64 0 @63", "cc 123 0 @63", "cc 120 0 @63", "cc 121 0 @63"};
    for (const bool mono : {false, true}) {
        for (const char* last : closing) {
            SCOPED_TRACE(std::string(mono ? "mono, " : "poly, ") + last);
            VoiceAllocator allocator;
            allocator.build(mono ? 2 : 3, 1);
            allocator.setRetrigger(mono);
            allocator.beginBlock();
            // Wheel and pedal arrive a block before the notes, while no voice is running, so they
            // are remembered and replayed once a note starts.
            allocator.routeEvents({parseEvent("pb 0 70 @0"), parseEvent("cc 64 127 @0")}, 0);
            std::vector<MIDIEvent> block;
            // With both replays ahead of each note-on, a pair takes four events, so 1000 pairs and
            // the closing event would come to 4001 if no replay gave way.
            for (int i = 0; i < 1000; ++i) {
                block.push_back(parseEvent("on 60 100 @1"));
                block.push_back(parseEvent("off 60 0 @2"));
            }
            block.push_back(parseEvent(last));
            allocator.beginBlock();
            {
                // The counter covers the routing alone: the texts are parsed before it starts and
                // the results are formatted after its scope ends. Routing must not allocate, so a
                // voice's event vector cannot grow here and needs its room beforehand.
                test::AllocationCounter counter;
                allocator.routeEvents(block, 64);
                if (test::AllocationCounter::available())
                    EXPECT_EQ(counter.count(), 0u);
            }
            // In mono-retrigger mode voice 0 takes the notes; otherwise the back of the free stack
            // does, which is voice 2 of three.
            const std::size_t voice = mono ? 0 : 2;
            const std::vector<MIDIEvent>& fed = allocator.events(voice)[0];
            // Stops here on an empty vector, since calling back on one is undefined.
            ASSERT_FALSE(fed.empty());
            // The notes and the closing event alone make 2001, so kPortRoom has to be at least
            // that for the checks below to hold as well.
            EXPECT_LE(fed.size(), MIDINoteRoom::kPortRoom);
            EXPECT_EQ(formatEvent(fed.back()), last);
            // Every note-on the voice got has its note-off after it.
            const auto ons = std::count_if(fed.begin(), fed.end(), [](const MIDIEvent& e) { return e.status == 0x90; });
            const auto offs = std::count_if(fed.begin(), fed.end(), [](const MIDIEvent& e) { return e.status == 0x80; });
            // The full 1000 of each means that no note-on or note-off was dropped to make room.
            // Comparing the whole status byte works because these notes are all on channel 0.
            EXPECT_EQ(ons, 1000);
            EXPECT_EQ(offs, 1000);
        }
    }
}

// Without build there are no voices at all, so each call, including those that name voice 0, has
// to notice this before it looks a voice up.
TEST(VoiceAllocatorTest, RoutingBeforeATableIsBuiltDoesNothing) {
    VoiceAllocator allocator;
    allocator.beginBlock();
    allocator.routeEvent(parseEvent("on 60 100 @0"), 0);
    EXPECT_FALSE(allocator.built());
    EXPECT_FALSE(allocator.runs(0));
    // Has no result to compare; the test only needs it to return without touching a voice that
    // does not exist.
    allocator.applyActivity(0, 0);
}

} // namespace voice_allocator_test
} // namespace kestro
