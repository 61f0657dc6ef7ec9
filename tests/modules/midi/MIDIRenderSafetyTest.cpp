/*
 * Runs a table of module types on malformed events and extreme signals and checks each output
 * event against rules that hold whatever the module does. hostileBlock gives every input event a
 * nonzero time, and checkOutput uses that time to find the source of an output event or to
 * recognise one the module made. The three tests share these helpers: one adds out-of-range
 * parameters, one counts allocations, and one changes parameters from a second thread during
 * rendering.
 */
#include "modules/midi/BasicMIDIAftertouchTransposer.h"
#include "modules/midi/BasicMIDICCTransposer.h"
#include "modules/midi/MIDIAftertouchFilter.h"
#include "modules/midi/MIDIAftertouchPressureFilter.h"
#include "modules/midi/MIDIAftertouchRemapperMulti.h"
#include "modules/midi/MIDIAftertouchTransposer.h"
#include "modules/midi/MIDIBasicChannelRemapper.h"
#include "modules/midi/MIDIBasicPCTransposer.h"
#include "modules/midi/MIDICCFilter.h"
#include "modules/midi/MIDICCLatch.h"
#include "modules/midi/MIDICCRemapper.h"
#include "modules/midi/MIDICCRemapperMulti.h"
#include "modules/midi/MIDICCSplitter.h"
#include "modules/midi/MIDICCTransposer.h"
#include "modules/midi/MIDICCTypeRemapper.h"
#include "modules/midi/MIDICCValueFilter.h"
#include "modules/midi/MIDICCValueRemapper.h"
#include "modules/midi/MIDICCValueScaler.h"
#include "modules/midi/MIDIChannelFilter.h"
#include "modules/midi/MIDIChannelPressureFilter.h"
#include "modules/midi/MIDIChannelPressurePressureFilter.h"
#include "modules/midi/MIDIChannelPressureRemapperMulti.h"
#include "modules/midi/MIDIChannelRemapper.h"
#include "modules/midi/MIDIChannelRemapperMulti.h"
#include "modules/midi/MIDIComparisonFilter.h"
#include "modules/midi/MIDIGate.h"
#include "modules/midi/MIDIMessageFilter.h"
#include "modules/midi/MIDIMessageRemapper.h"
#include "modules/midi/MIDIMessageRemapperToPitchbend.h"
#include "modules/midi/MIDIMiscSysexFilter.h"
#include "modules/midi/MIDINoteDynamicFilter.h"
#include "modules/midi/MIDINoteFilter.h"
#include "modules/midi/MIDINoteFilterRange.h"
#include "modules/midi/MIDINoteLatch.h"
#include "modules/midi/MIDINoteOffToNoteOn.h"
#include "modules/midi/MIDINoteRemapper.h"
#include "modules/midi/MIDINoteRemapperMulti.h"
#include "modules/midi/MIDINoteShuffler.h"
#include "modules/midi/MIDINoteSplitter.h"
#include "modules/midi/MIDINoteVelocityFilter.h"
#include "modules/midi/MIDINoteVelocityRemapper.h"
#include "modules/midi/MIDIPCFilter.h"
#include "modules/midi/MIDIPCRemapperMulti.h"
#include "modules/midi/MIDIPCTransposer.h"
#include "modules/midi/MIDIPitchbendValueFilter.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace kestro {
namespace midi_render_safety_test {

using test::MIDIDriver;
using test::MIDIDriven;

// Each instantiation is a plain function without arguments, so its address fits the pointer in
// Entry. Constructor arguments have to be compile-time integers for that reason; the table passes
// 1 to get the second form of a class. The caller owns the returned driver.
template <class M, int... Args>
std::unique_ptr<MIDIDriver> make() {
    return std::make_unique<MIDIDriven<M>>(Args...);
}

// Pairs the name printed in failure messages with a factory. The table stores factories and not
// modules, so every test, and every round, can start from a fresh module without state left by an
// earlier one.
struct Entry {
    const char* name;
    std::unique_ptr<MIDIDriver> (*make)();
};

// Every module type of the family, both forms of the two-form classes.
const Entry kModules[] = {
    {"BasicMIDIAftertouchTransposer", &make<BasicMIDIAftertouchTransposer>},
    {"BasicMIDICCTransposer", &make<BasicMIDICCTransposer>},
    {"MIDIAftertouchFilter", &make<MIDIAftertouchFilter>},
    {"MIDIAftertouchPressureFilter", &make<MIDIAftertouchPressureFilter>},
    {"MIDIAftertouchRemapperMulti", &make<MIDIAftertouchRemapperMulti>},
    {"MIDIAftertouchTransposer", &make<MIDIAftertouchTransposer>},
    {"MIDIBasicChannelRemapper", &make<MIDIBasicChannelRemapper>},
    {"MIDIBasicPCTransposer", &make<MIDIBasicPCTransposer>},
    {"MIDICCFilter", &make<MIDICCFilter>},
    {"MIDICCLatch", &make<MIDICCLatch>},
    {"MIDICCRemapper", &make<MIDICCRemapper>},
    {"MIDICCRemapperMulti", &make<MIDICCRemapperMulti>},
    {"MIDICCSplitter", &make<MIDICCSplitter>},
    {"MIDICCTransposer", &make<MIDICCTransposer>},
    {"MIDICCTypeRemapper", &make<MIDICCTypeRemapper>},
    {"MIDICCValueFilter", &make<MIDICCValueFilter>},
    {"MIDICCValueRemapper", &make<MIDICCValueRemapper>},
    {"MIDICCValueScaler", &make<MIDICCValueScaler>},
    {"MIDIChannelFilter", &make<MIDIChannelFilter>},
    {"MIDIChannelPressureFilter", &make<MIDIChannelPressureFilter>},
    {"MIDIChannelPressurePressureFilter", &make<MIDIChannelPressurePressureFilter>},
    {"MIDIChannelPressureRemapperMulti", &make<MIDIChannelPressureRemapperMulti>},
    {"MIDIChannelRemapper", &make<MIDIChannelRemapper>},
    {"MIDIChannelRemapperMulti", &make<MIDIChannelRemapperMulti>},
    {"MIDIComparisonFilter", &make<MIDIComparisonFilter>},
    {"MIDIGate", &make<MIDIGate>},
    {"MIDIMessageFilter", &make<MIDIMessageFilter>},
    {"MIDIMessageRemapper", &make<MIDIMessageRemapper>},
    {"MIDIMessageRemapperToPitchbend", &make<MIDIMessageRemapperToPitchbend>},
    {"MIDIMiscSysexFilter", &make<MIDIMiscSysexFilter>},
    {"MIDINoteDynamicFilter", &make<MIDINoteDynamicFilter>},
    {"MIDINoteFilter", &make<MIDINoteFilter>},
    {"MIDINoteFilterRange", &make<MIDINoteFilterRange>},
    {"MIDINoteLatch", &make<MIDINoteLatch>},
    {"MIDINoteOffToNoteOn", &make<MIDINoteOffToNoteOn>},
    {"MIDINoteRemapper", &make<MIDINoteRemapper>},
    {"MIDINoteRemapperMulti", &make<MIDINoteRemapperMulti>},
    {"MIDINoteShuffler", &make<MIDINoteShuffler>},
    {"MIDINoteSplitter", &make<MIDINoteSplitter>},
    {"MIDINoteVelocityFilter", &make<MIDINoteVelocityFilter>},
    {"MIDINoteVelocityRemapper", &make<MIDINoteVelocityRemapper>},
    {"MIDIPCFilter", &make<MIDIPCFilter>},
    {"MIDIPCRemapperMulti", &make<MIDIPCRemapperMulti>},
    {"MIDIPCTransposer", &make<MIDIPCTransposer>},
    {"MIDIPitchbendValueFilter", &make<MIDIPitchbendValueFilter>},
    {"MIDINoteOffVelocityRemapper", &make<MIDINoteVelocityRemapper, 1>},
    {"MIDINoteOnToNoteOff", &make<MIDINoteOffToNoteOn, 1>},
};

// 1,000 events of every kind a host would refuse too: any status byte, data
// bytes of 128 and more, offsets outside the block. Each carries its index
// + 1 as its time so that copies can be traced back to their source.
std::vector<MIDIEvent> hostileBlock(std::uint32_t seed) {
    // A fixed seed lets a failing round be repeated. The arguments of fullEvent below draw from
    // the generator in an order C++ leaves open, so another compiler may build different events
    // from the same seed.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255), offset(-10, 100), low(0, 127);
    std::vector<MIDIEvent> events;
    for (int k = 0; k < 1000; ++k) {
        // Even indices get a status from 0x80 to 0xFF and data bytes below 128; odd ones get any
        // byte in all three places. Half of the block therefore reaches the normal paths of a
        // module even if it ignores malformed events.
        const bool valid = k % 2 == 0;
        // Every third well-formed event (k = 0, 6, 12 and so on) has 127 as its second data byte,
        // so the upper end of the range is certain to occur.
        MIDIEvent e = test::fullEvent(static_cast<std::uint8_t>(valid ? 0x80 + low(random) : byte(random)),
                                      static_cast<std::uint8_t>(valid ? low(random) : byte(random)),
                                      static_cast<std::uint8_t>(valid ? (k % 6 == 0 ? 127 : low(random)) : byte(random)),
                                      offset(random));
        // Counting from 1 keeps time 0 free for events a module makes itself. The time is set
        // before the sort, so it stays with its event when the order changes.
        e.timeStamp = static_cast<std::uint64_t>(k + 1);
        events.push_back(e);
    }
    // Puts the events in ascending order of offset. A thousand events share 111 possible offsets,
    // so many are equal, and the stable sort keeps those in the order they were made.
    std::stable_sort(events.begin(), events.end(), [](const MIDIEvent& a, const MIDIEvent& b) { return a.offset < b.offset; });
    return events;
}

// A copied event keeps every further field of its source and changes a
// byte only to a valid one; a made event has zeros there and valid bytes.
void checkOutput(const char* name, const MIDIEvent& out, const std::vector<MIDIEvent>& in) {
    // Input times run from 1 to 1000, so 0 can only mean an event that was not copied from the
    // input. Such an event has no malformed source to excuse it, so its bytes must be valid
    // outright.
    if (out.timeStamp == 0) {
        EXPECT_TRUE(test::isMadeEvent(out)) << name;
        EXPECT_GE(out.status, 0x80) << name;
        EXPECT_LT(out.data1, 128) << name;
        EXPECT_LT(out.data2, 128) << name;
        return;
    }
    // The time identifies the source wherever the module put the event. The ASSERT below returns
    // from this function when nothing matches, which keeps the later lines from reading through
    // the end iterator.
    const auto source = std::find_if(in.begin(), in.end(), [&](const MIDIEvent& e) { return e.timeStamp == out.timeStamp; });
    ASSERT_NE(source, in.end()) << name;
    EXPECT_EQ(out.port, source->port) << name;
    EXPECT_EQ(out.cents, source->cents) << name;
    EXPECT_EQ(out.reservedPointer, source->reservedPointer) << name;
    EXPECT_EQ(out.reservedWord, source->reservedWord) << name;
    // An unchanged status is accepted even if it was malformed on input, since a module may pass
    // such an event on as it came.
    if (out.status != source->status) {
        // Channel remappers rewrite the low bits of any status byte, data bytes too.
        EXPECT_TRUE(out.status >= 0x80 || source->status < 0x80) << name;
        // A changed status keeps the kind, or turns a note into the other note kind.
        const bool noteKinds = (out.status & 0xE0) == 0x80 && (source->status & 0xE0) == 0x80;
        // Masking with 0xE0 drops the bit that tells 0x80 from 0x90: 0x93 & 0xE0 and 0x85 & 0xE0
        // are both 0x80, while 0xA0 stays 0xA0. The casts to int make the message show numbers, as
        // a byte would print as a character.
        EXPECT_TRUE((out.status & 0xF0) == (source->status & 0xF0) || noteKinds) << name << " " << int(source->status) << " -> " << int(out.status);
    }
    // An input byte of 200 may leave as 200, but once a module changes it the result has to be
    // below 128. The second data byte follows the same rule.
    if (out.data1 != source->data1)
        EXPECT_LT(out.data1, 128) << name << " from " << int(source->status) << " " << int(source->data1);
    if (out.data2 != source->data2)
        EXPECT_LT(out.data2, 128) << name << " from " << int(source->status) << " " << int(source->data2);
}

// Every parameter of the module stored as a layout could hold it, out of range.
void setOutOfRange(Vorbel& m, std::uint32_t seed) {
    // The list mixes values far outside a range with near misses: 16 is one past the last channel
    // index, 128 one past the last data byte, and -1 one below both.
    static const char* const kValues[] = {"200", "300", "-300", "1e9", "-1e9", "16", "128", "-1"};
    std::mt19937 random(seed);
    ParameterList all;
    m.getParameters(all);
    // Parameters with a negative id keep their values; the thread test below leaves them out in
    // the same way.
    for (Parameter* p : all)
        if (p->getId() >= 0)
            m.setParameter(p->getId(), std::string(kValues[random() % std::size(kValues)]));
    // The loop stores the values first, and this single report then makes the module take them
    // over together.
    m.parameterChanged(ParamAllChanged, nullptr);
}

TEST(MIDIRenderSafetyTest, HostileInputAndOutOfRangeParametersGiveValidBytesAndCopiedFields) {
    // One signal for each round. Converting NaN or 1e300 to an integer is undefined in C++, so a
    // module that derives a channel or value from its audio has to limit the sample before the
    // conversion. 32.0 and -1.0 convert cleanly but lie outside the channel range 0 to 15.
    const std::vector<std::vector<double>> audio = {
        std::vector<double>(64, std::numeric_limits<double>::quiet_NaN()),
        std::vector<double>(64, 1e300),
        std::vector<double>(64, -1e300),
        std::vector<double>(64, 32.0),
        std::vector<double>(64, -1.0),
    };
    for (const Entry& entry : kModules) {
        // The round number picks the signal and seeds both the events and the parameters, so a
        // failure can be traced to one combination. It must stay below the number of signals
        // above.
        for (std::uint32_t round = 0; round < 5; ++round) {
            std::unique_ptr<MIDIDriver> d = entry.make();
            // Round 0 keeps the default parameters, so the hostile events are also tried on a
            // module in its initial state.
            if (round > 0)
                setOutOfRange(d->module(), round);
            d->setAllAudio(audio[round]);
            // Kept apart from the driver's input because checkOutput needs the events as they were
            // before rendering.
            const std::vector<MIDIEvent> in = hostileBlock(round);
            d->input() = in;
            // The second block repeats the same input on whatever state the first one left behind,
            // such as notes still held.
            for (int block = 0; block < 2; ++block) {
                d->runHeld();
                // Modules differ in their number of outputs, so each one is visited; the splitters
                // have 128.
                for (std::uint32_t k = 0; k < d->outputCount(); ++k)
                    for (const MIDIEvent& e : d->out(k))
                        checkOutput(entry.name, e, in);
            }
        }
    }
}

TEST(MIDIRenderSafetyTest, AThousandEventsInABlockAllocateNothing) {
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off under sanitizers";
    for (const Entry& entry : kModules) {
        std::unique_ptr<MIDIDriver> d = entry.make();
        d->setAllAudio(std::vector<double>(64, 1.0));
        d->input() = hostileBlock(9);
        // One block runs before the counter exists, so buffers that grow on first use are not
        // counted. The two blocks after it must manage with the memory already there.
        d->runHeld();
        test::AllocationCounter counter;
        d->runHeld();
        d->runHeld();
        // EXPECT lets the loop go on after a failure, so one run names every module that
        // allocates.
        EXPECT_EQ(counter.count(), 0u) << entry.name;
    }
}

// Parameters change on another thread while blocks render: the render
// side reads only its own copies (a build with VORBEL_SANITIZE=thread checks
// that they are shared safely).
TEST(MIDIRenderSafetyTest, ParameterChangesWhileRenderingKeepTheOutputValid) {
    for (const Entry& entry : kModules) {
        std::unique_ptr<MIDIDriver> d = entry.make();
        Vorbel& m = d->module();
        ParameterList all;
        m.getParameters(all);
        // Collected before the thread starts, so the thread only walks a finished list. The
        // pointers stay usable because the driver that holds the module outlives the thread.
        std::vector<Parameter*> own;
        for (Parameter* p : all)
            if (p->getId() >= 0)
                own.push_back(p);
        const std::vector<MIDIEvent> in = hostileBlock(4);
        d->input() = in;
        // The lambda refers to m and own in this loop's scope, so the thread must end before an
        // iteration does. It does not touch the driver's input or outputs, which belong to the
        // rendering side.
        std::thread control([&] {
            std::mt19937 random(5);
            for (int round = 0; round < 20; ++round) {
                for (Parameter* p : own) {
                    const double lo = p->getMin();
                    const double hi = p->getMax();
                    // The draw runs from 0 to 999, so dividing by 999 reaches both ends of the
                    // range. With a range of 0 to 127, a draw of 333 gives about 42.33, so
                    // fractional values are set as well.
                    m.setParameter(p, lo + (hi - lo) * (random() % 1000) / 999.0);
                    // The report follows the store, so a module that reads the parameter when told
                    // finds the new value.
                    m.fireParameterUpdate(p, true);
                }
            }
        });
        // How blocks and changes interleave differs from run to run, so exact output cannot be
        // expected. The rules in checkOutput do not depend on parameter values and can be applied
        // to every block.
        for (int block = 0; block < 20; ++block) {
            d->runHeld();
            for (std::uint32_t k = 0; k < d->outputCount(); ++k)
                for (const MIDIEvent& e : d->out(k))
                    checkOutput(entry.name, e, in);
        }
        // Destroying a thread that was not joined ends the program. A failed ASSERT inside
        // checkOutput leaves only that function, so the loop above still arrives here.
        control.join();
    }
}

} // namespace midi_render_safety_test
} // namespace kestro
