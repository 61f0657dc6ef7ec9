/*
 * Checks that a note's release follows the note, not the module's present settings. Each case
 * builds a module, plays a note, changes a parameter or the audio input while it sounds, then
 * sends the release and further notes. A release must leave with the key, channel and output its
 * note-on had, while notes struck after the change follow the new setting. The case tables hold
 * factories and setters as functions, and play() calls them in order and gathers what each output
 * carries.
 */
#include "modules/midi/MIDIBasicChannelRemapper.h"
#include "modules/midi/MIDICCFilter.h"
#include "modules/midi/MIDIChannelFilter.h"
#include "modules/midi/MIDIChannelRemapper.h"
#include "modules/midi/MIDIChannelRemapperMulti.h"
#include "modules/midi/MIDIComparisonFilter.h"
#include "modules/midi/MIDIGate.h"
#include "modules/midi/MIDIMessageRemapper.h"
#include "modules/midi/MIDINoteFilter.h"
#include "modules/midi/MIDINoteFilterRange.h"
#include "modules/midi/MIDINoteRemapper.h"
#include "modules/midi/MIDINoteRemapperMulti.h"
#include "modules/midi/MIDINoteVelocityFilter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <functional>
#include <memory>

namespace kestro {
namespace midi_held_note_test {

using test::MIDIDriver;
using test::MIDIDriven;
using test::Msg;

// A note played, the module changed while it is held, the note let go,
// and a second note played after the change: what each output carries.
struct HeldCase {
    // Names the row in failure messages.
    const char* what;
    std::function<std::unique_ptr<MIDIDriver>()> make;
    std::function<void(MIDIDriver&)> before;
    std::function<void(MIDIDriver&)> change;
    // What outputs 0 and 1 carry over the three blocks.
    std::vector<Msg> out0;
    // Empty by default, so rows whose events all leave on output 0 can omit it, and the test then
    // checks that output 1 stays silent.
    std::vector<Msg> out1 = {};
    // The status of the input events: note-ons and note-offs (as note-ons
    // of velocity 0) or another kind that carries a number and a value.
    std::uint8_t kind = 0;
};

// Gives a factory, not a module, so the table can be copied and each play() starts from a fresh
// module with no notes held.
template <class M>
std::function<std::unique_ptr<MIDIDriver>()> driven() {
    return [] { return std::make_unique<MIDIDriven<M>>(); };
}

// The cast to MIDIDriven<M> is unchecked, so M has to be the type the same row passes to driven().
// Id and value are captured by copy because the function runs long after this call has returned.
template <class M>
std::function<void(MIDIDriver&)> setting(std::int32_t id, double value) {
    return [=](MIDIDriver& d) { static_cast<MIDIDriven<M>&>(d).set(id, value); };
}

// Fills all audio inputs with one constant, so the offset of an event does not matter to the
// modules that read their setting from audio.
std::function<void(MIDIDriver&)> audio(double value) {
    return [=](MIDIDriver& d) { d.setAllAudio(std::vector<double>(64, value)); };
}

// Stands for "before" where the default settings already give the first expected result, and for
// "change" where none is needed.
const std::function<void(MIDIDriver&)> kNothing = [](MIDIDriver&) {};

// Shared by the filter rows: the note of velocity 100 starts and ends on output 0, the one of
// velocity 90 on output 1. The offsets 3, 5, 7 and 9 tell which input event each output event came
// from.
const std::vector<Msg> kFiltered = {{0x92, 64, 100, 3}, {0x82, 64, 0, 5}};
const std::vector<Msg> kRejected = {{0x92, 64, 90, 7}, {0x82, 64, 0, 9}};

// Expected events stand in sending order, with offsets counted from the start of their own block.
// Notes made by the message remapper are preceded by a release one sample earlier, hence offset 2
// before the note-on at 3. In the swapped mode key 64 with velocity 100 becomes key 100 with
// velocity 64, so its release has to go to key 100. In the row "controllers to notes, then
// passed", the 0 at offset 5 gives two events: the end of the old note, then the controller itself
// under the new mode.
std::vector<HeldCase> heldCases() {
    return {
        {"note remapper", driven<MIDINoteRemapper>(), setting<MIDINoteRemapper>(0, 60), setting<MIDINoteRemapper>(0, 72),
         {{0x92, 60, 100, 3}, {0x82, 60, 0, 5}, {0x92, 72, 90, 7}, {0x82, 72, 0, 9}}},
        {"channel remapper", driven<MIDIChannelRemapper>(), setting<MIDIChannelRemapper>(0, 4),
         setting<MIDIChannelRemapper>(0, 9),
         {{0x94, 64, 100, 3}, {0x84, 64, 0, 5}, {0x99, 64, 90, 7}, {0x89, 64, 0, 9}}},
        {"note table", driven<MIDINoteRemapperMulti>(), setting<MIDINoteRemapperMulti>(64, 50),
         setting<MIDINoteRemapperMulti>(64, 40),
         {{0x92, 50, 100, 3}, {0x82, 50, 0, 5}, {0x92, 40, 90, 7}, {0x82, 40, 0, 9}}},
        {"channel table", driven<MIDIChannelRemapperMulti>(), setting<MIDIChannelRemapperMulti>(2, 11),
         setting<MIDIChannelRemapperMulti>(2, 0),
         {{0x9B, 64, 100, 3}, {0x8B, 64, 0, 5}, {0x90, 64, 90, 7}, {0x80, 64, 0, 9}}},
        {"channel from audio", driven<MIDIBasicChannelRemapper>(), audio(6.0), audio(1.0),
         {{0x96, 64, 100, 3}, {0x86, 64, 0, 5}, {0x91, 64, 90, 7}, {0x81, 64, 0, 9}}},
        {"note mode to controllers", driven<MIDIMessageRemapper>(), kNothing,
         setting<MIDIMessageRemapper>(MIDIMessageRemapper::NoteId, 1),
         {{0x92, 64, 100, 3}, {0x82, 64, 0, 5}, {0xB2, 64, 90, 7}, {0xB2, 64, 0, 9}}},
        {"swapped note mode to notes", driven<MIDIMessageRemapper>(),
         setting<MIDIMessageRemapper>(MIDIMessageRemapper::NoteId, 9),
         setting<MIDIMessageRemapper>(MIDIMessageRemapper::NoteId, 0),
         {{0x92, 100, 0, 2}, {0x92, 100, 64, 3}, {0x92, 100, 0, 5}, {0x92, 64, 90, 7}, {0x82, 64, 0, 9}}},
        // A controller made the note; its value 0 after the change still ends it.
        {"controllers to notes, then passed", driven<MIDIMessageRemapper>(),
         setting<MIDIMessageRemapper>(MIDIMessageRemapper::CCId, 0),
         setting<MIDIMessageRemapper>(MIDIMessageRemapper::CCId, 1),
         {{0x92, 64, 0, 2}, {0x92, 64, 100, 3}, {0x92, 64, 0, 5}, {0xB2, 64, 0, 5}, {0xB2, 64, 90, 7}, {0xB2, 64, 0, 9}},
         {},
         0xB2},
        {"poly pressure to notes, then to program changes", driven<MIDIMessageRemapper>(),
         setting<MIDIMessageRemapper>(MIDIMessageRemapper::AftertouchId, 0),
         setting<MIDIMessageRemapper>(MIDIMessageRemapper::AftertouchId, 3),
         {{0x92, 64, 0, 2}, {0x92, 64, 100, 3}, {0x92, 64, 0, 5}, {0xC2, 64, 0, 5}, {0xC2, 64, 0, 7}, {0xC2, 64, 0, 9}},
         {},
         0xA2},
        // The filters: the held note ends on "Filtered Output", the next goes to "Rejected Output".
        {"note switch", driven<MIDINoteFilter>(), setting<MIDINoteFilter>(64, 1), setting<MIDINoteFilter>(64, 0),
         kFiltered, kRejected},
        {"channel switch", driven<MIDIChannelFilter>(), kNothing, setting<MIDIChannelFilter>(2, 0), kFiltered,
         kRejected},
        {"switch for other messages", driven<MIDICCFilter>(), kNothing, setting<MIDICCFilter>(128, 1), kFiltered,
         kRejected},
        {"note range", driven<MIDINoteFilterRange>(), setting<MIDINoteFilterRange>(0, 60),
         setting<MIDINoteFilterRange>(0, 70), kFiltered, kRejected},
        {"gate", driven<MIDIGate>(), audio(1.0), audio(0.0), kFiltered, kRejected},
        {"comparison", driven<MIDIComparisonFilter>(), audio(100.0), audio(10.0), kFiltered, kRejected},
        {"velocity range", driven<MIDINoteVelocityFilter>(), setting<MIDINoteVelocityFilter>(0, 1),
         setting<MIDINoteVelocityFilter>(0, 95), kFiltered, kRejected},
        // Velocity 0 is outside the range, yet each note-off ends its note.
        {"velocity range kept", driven<MIDINoteVelocityFilter>(), setting<MIDINoteVelocityFilter>(0, 1), kNothing,
         {{0x92, 64, 100, 3}, {0x82, 64, 0, 5}, {0x92, 64, 90, 7}, {0x82, 64, 0, 9}}},
    };
}

// What outputs 0 and 1 carry over the blocks, the change made after the first.
std::vector<std::vector<Msg>> play(const HeldCase& c, const std::vector<std::vector<Msg>>& blocks) {
    std::unique_ptr<MIDIDriver> d = c.make();
    // Room for two outputs, so a driver with more would write past the end below. A module with
    // one output leaves the second list empty.
    std::vector<std::vector<Msg>> out(2);
    c.before(*d);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // Made between the first and the second block, while the note from the first still sounds.
        if (b == 1)
            c.change(*d);
        d->input() = test::midiEvents(blocks[b]);
        d->runHeld();
        // The outputs are copied after each block and joined into one list per output, so a row
        // reads as one sequence over all blocks.
        for (std::uint32_t k = 0; k < d->outputCount(); ++k)
            for (const Msg& m : test::msgs(d->out(k)))
                out[k].push_back(m);
    }
    return out;
}

// The input: note 64 on channel 3 held over the change, then played again
// (or a controller or poly pressure of that number going up and to 0).
TEST(MIDIHeldNoteTest, AChangeWhileANoteIsHeldStillEndsTheNoteThatSounds) {
    for (const HeldCase& c : heldCases()) {
        // Controllers and poly pressure have no separate release: the same status with value 0
        // ends what the value 100 or 90 began.
        const std::uint8_t on = c.kind ? c.kind : 0x92;
        const std::uint8_t off = c.kind ? c.kind : 0x82;
        // For the note remapper the strike at 3 goes to key 60. The setting becomes 72, yet the
        // release at 5 still ends 60; the strike at 7 then goes to 72 and its release at 9 follows
        // it there.
        const auto out = play(c, {{{on, 64, 100, 3}}, {{off, 64, 0, 5}, {on, 64, 90, 7}}, {{off, 64, 0, 9}}});
        EXPECT_EQ(out[0], c.out0) << c.what;
        EXPECT_EQ(out[1], c.out1) << c.what;
    }
}

// Note 64 on channel 3 struck, the module changed, 64 struck again with no
// note-off between, then let go twice: each strike ends once where it went,
// the later one first.
TEST(MIDIHeldNoteTest, AKeyStruckTwiceOverAChangeEndsBothNotes) {
    // Same notes as kFiltered and kRejected but with the releases exchanged: the first release, at
    // 5, ends the later strike on output 1, and the one at 9 ends the earlier strike on output 0.
    const std::vector<Msg> filtered = {{0x92, 64, 100, 3}, {0x82, 64, 0, 9}};
    const std::vector<Msg> rejected = {{0x92, 64, 90, 7}, {0x82, 64, 0, 5}};
    // These rows leave kind at 0, and the loop below does not read it. In the note remapper row
    // keys 60 and 72 sound together from one input key, and the releases come back as 72, then 60.
    // A module that kept just one target per key would lose the first and leave 60 sounding.
    const std::vector<HeldCase> cases = {
        {"note remapper", driven<MIDINoteRemapper>(), setting<MIDINoteRemapper>(0, 60), setting<MIDINoteRemapper>(0, 72),
         {{0x92, 60, 100, 3}, {0x92, 72, 90, 7}, {0x82, 72, 0, 5}, {0x82, 60, 0, 9}}},
        {"channel remapper", driven<MIDIChannelRemapper>(), setting<MIDIChannelRemapper>(0, 4),
         setting<MIDIChannelRemapper>(0, 9),
         {{0x94, 64, 100, 3}, {0x99, 64, 90, 7}, {0x89, 64, 0, 5}, {0x84, 64, 0, 9}}},
        {"note table", driven<MIDINoteRemapperMulti>(), setting<MIDINoteRemapperMulti>(64, 50),
         setting<MIDINoteRemapperMulti>(64, 40),
         {{0x92, 50, 100, 3}, {0x92, 40, 90, 7}, {0x82, 40, 0, 5}, {0x82, 50, 0, 9}}},
        {"channel table", driven<MIDIChannelRemapperMulti>(), setting<MIDIChannelRemapperMulti>(2, 11),
         setting<MIDIChannelRemapperMulti>(2, 0),
         {{0x9B, 64, 100, 3}, {0x90, 64, 90, 7}, {0x80, 64, 0, 5}, {0x8B, 64, 0, 9}}},
        {"channel from audio", driven<MIDIBasicChannelRemapper>(), audio(6.0), audio(1.0),
         {{0x96, 64, 100, 3}, {0x91, 64, 90, 7}, {0x81, 64, 0, 5}, {0x86, 64, 0, 9}}},
        {"note mode to controllers", driven<MIDIMessageRemapper>(), kNothing,
         setting<MIDIMessageRemapper>(MIDIMessageRemapper::NoteId, 1),
         {{0x92, 64, 100, 3}, {0xB2, 64, 90, 7}, {0xB2, 64, 0, 5}, {0x82, 64, 0, 9}}},
        // No change needed: the two velocities are two notes.
        {"swapped note mode", driven<MIDIMessageRemapper>(),
         setting<MIDIMessageRemapper>(MIDIMessageRemapper::NoteId, 9), kNothing,
         {{0x92, 100, 0, 2}, {0x92, 100, 64, 3}, {0x92, 90, 0, 6}, {0x92, 90, 64, 7}, {0x92, 90, 0, 5},
          {0x92, 100, 0, 9}}},
        {"note switch", driven<MIDINoteFilter>(), setting<MIDINoteFilter>(64, 1), setting<MIDINoteFilter>(64, 0),
         filtered, rejected},
        {"channel switch", driven<MIDIChannelFilter>(), kNothing, setting<MIDIChannelFilter>(2, 0), filtered,
         rejected},
        {"note range", driven<MIDINoteFilterRange>(), setting<MIDINoteFilterRange>(0, 60),
         setting<MIDINoteFilterRange>(0, 70), filtered, rejected},
        {"gate", driven<MIDIGate>(), audio(1.0), audio(0.0), filtered, rejected},
        {"comparison", driven<MIDIComparisonFilter>(), audio(100.0), audio(10.0), filtered, rejected},
        {"velocity range", driven<MIDINoteVelocityFilter>(), setting<MIDINoteVelocityFilter>(0, 1),
         setting<MIDINoteVelocityFilter>(0, 95), filtered, rejected},
    };
    for (const HeldCase& c : cases) {
        // Each event has its own block, so the change falls between the two strikes and both
        // releases arrive under the new setting. That setting alone would send both to the same
        // place; telling them apart takes a record of each strike.
        const auto out = play(c, {{{0x92, 64, 100, 3}}, {{0x92, 64, 90, 7}}, {{0x82, 64, 0, 5}}, {{0x82, 64, 0, 9}}});
        EXPECT_EQ(out[0], c.out0) << c.what;
        EXPECT_EQ(out[1], c.out1) << c.what;
    }
}

} // namespace midi_held_note_test
} // namespace kestro
