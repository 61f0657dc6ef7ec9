/*
 * Feeds signals to the modules that create MIDI messages from audio inputs, or from event lists in
 * the discrete builds, and compares the messages with their sample offsets. The creators remember
 * what they sent last and send again when the value changes, if auto-detect is on, or when a
 * trigger input reaches 1. Except for program changes, a budget limits the messages per block of
 * the context, however the host cuts that block up. Values, triggers and parameters stay set
 * between runs, so the steps of a test build on each other.
 */
#include "modules/midiconv/MIDIAftertouchCreator.h"
#include "modules/midiconv/MIDICCCreator.h"
#include "modules/midiconv/MIDICCCreatorMulti.h"
#include "modules/midiconv/MIDIChannelPressureCreator.h"
#include "modules/midiconv/MIDIPitchbendCreator.h"
#include "modules/midiconv/MIDIProgramChangeCreator.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kestro {
namespace value_creator_test {

using test::MIDIDriven;
using test::Msg;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Input k of a block: `from` from sample `at` on, `before` earlier.
std::vector<double> step(double before, double from, int at) {
    std::vector<double> v(64, before);
    for (std::size_t i = static_cast<std::size_t>(at); i < v.size(); ++i)
        v[i] = from;
    return v;
}

TEST(MIDIValueCreatorTest, SevenBitControllersFollowChangesAndTriggers) {
    MIDIDriven<MIDICCCreator> m;  // 48 kHz, 64 samples: budget ceil(1042 / 750) = 2
    // The controller number is truncated, so 7.9 means controller 7.
    m.setAudio(0, 7.9);
    // The memory starts at 0, so the ten leading zeros are no change and the first message comes
    // at sample 10.
    m.setAudio(1, step(0.0, 0.5, 10));
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 7, 64, 10}}));  // 127 x 0.5 + 0.5 = 64
    m.setAudio(1, 0.5);
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty()) << "no change, no message";
    m.setAudio(2, step(0.0, 1.0, 30));  // a trigger held at 1 sends at every sample, within the budget
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 7, 64, 30}, {0xB0, 7, 64, 31}}));
    m.setAudio(2, 0.0);
    struct Case {
        double number, value;
        Msg want;
    };
    // Number and value are both held to 0 .. 127. The last value, -4.0, becomes 0 and equals the
    // starting memory, so there only the trigger makes a message.
    for (const Case& c : {Case{-5.0, 1.0, {0xB0, 0, 127, 0}}, Case{500.0, 2.0, {0xB0, 127, 127, 0}},
                          Case{3.0, -4.0, {0xB0, 3, 0, 0}}}) {
        // A new module for each case starts with an empty memory and an unspent budget.
        MIDIDriven<MIDICCCreator> fresh;
        fresh.setAudio(0, c.number);
        fresh.setAudio(1, c.value);
        fresh.setAudio(2, 1.5);
        fresh.run(std::vector<Msg>{});
        ASSERT_FALSE(fresh.out().empty()) << c.number;
        EXPECT_EQ(fresh.outMsgs()[0], c.want) << c.number << " " << c.value;
    }
}

TEST(MIDIValueCreatorTest, FourteenBitPairsStayInsideTheBlock) {
    MIDIDriven<MIDICCCreator> m;
    m.set(MIDICCCreator::FourteenBitId, 1.0);
    m.setAudio(0, 5.0);
    // The low half normally goes one sample after the high one. The change falls on the last
    // sample, 63, so the high half moves forward to 62 to keep both inside the block.
    m.setAudio(1, step(0.0, 0.25, 63));  // 16383 x 0.25 + 0.5 = 4096: high 32, low 0
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 5, 32, 62}, {0xB0, 37, 0, 63}}));
    m.setAudio(1, 1.0);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 5, 127, 0}, {0xB0, 37, 127, 1}}));
    m.setAudio(0, 32.0);  // no partner above 63: nothing
    // The trigger stays at 1 from here on, so the two empty results show that an invalid number or
    // value is refused even when a message is asked for.
    m.setAudio(2, 1.0);
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty());
    m.setAudio(0, 1.0);
    // 14-bit values are refused when out of range, while the 7-bit mode holds 2.0 to 127.
    m.setAudio(1, 1.1);  // above 16383: nothing
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty());

    m.changeContext(1);  // one sample: both halves at 0, high first
    m.setAudio(0, 2.0);
    m.setAudio(1, 0.5);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 2, 64, 0}, {0xB0, 34, 0, 0}}));
}

TEST(MIDIValueCreatorTest, BudgetsFollowTheContext) {
    MIDIDriven<MIDICCCreator> cc;
    // 44100 / 512 is about 86.1 blocks a second, and 1042 / 86.1, about 12.1, is rounded up to 13.
    cc.changeContext(512, 44100);  // 13 a block; a pair counts two
    std::vector<double> ramp(512);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<double>(i + 1) / 512.0;
    cc.setAudio(0, 1.0);
    cc.setAudio(1, ramp);
    cc.run(std::vector<Msg>{});
    EXPECT_EQ(cc.out().size(), 13u);
    cc.set(MIDICCCreator::FourteenBitId, 1.0);
    cc.run(std::vector<Msg>{});
    // The seventh pair starts with 12 of the 13 spent and is sent whole, which makes 7 x 2 = 14.
    EXPECT_EQ(cc.out().size(), 14u);

    MIDIDriven<MIDIPitchbendCreator> bend;
    bend.changeContext(512, 44100);
    std::vector<double> saw(512);
    for (std::size_t i = 0; i < saw.size(); ++i)
        saw[i] = static_cast<double>(i) / 512.0;
    bend.setAudio(0, saw);
    bend.run(std::vector<Msg>{});
    EXPECT_EQ(bend.out().size(), 14u);

    MIDIDriven<MIDIProgramChangeCreator> program;
    program.changeContext(512, 44100);
    std::vector<double> numbers(512);
    // The number changes at each sample, and the 0 at sample 0 counts as a change too: the memory
    // of this creator does not start at 0, or there would be 511 messages.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = static_cast<double>(i % 100);
    program.setAudio(0, numbers);
    program.run(std::vector<Msg>{});
    EXPECT_EQ(program.out().size(), 512u) << "no budget";
}

TEST(MIDIValueCreatorTest, PressureBendAndProgramRules) {
    MIDIDriven<MIDIAftertouchCreator> at;
    at.setAudio(0, step(60.0, 300.0, 5));  // a note outside 0 .. 127 sends nothing
    at.setAudio(1, 0.5);
    at.run(std::vector<Msg>{});
    EXPECT_EQ(at.outMsgs(), (std::vector<Msg>{{0xA0, 60, 64, 0}}));
    // A note of -1 is refused and not held to 0, even with the trigger set; the CC creator holds
    // its controller number to the range instead.
    at.setAudio(0, -1.0);
    at.setAudio(2, 1.0);
    at.run(std::vector<Msg>{});
    EXPECT_TRUE(at.out().empty());

    MIDIDriven<MIDIChannelPressureCreator> cp;
    cp.setAudio(0, step(-0.5, 1.5, 3));  // outside 0 .. 127: nothing, also on a trigger
    cp.setAudio(1, 1.0);
    cp.run(std::vector<Msg>{});
    EXPECT_TRUE(cp.out().empty());
    // The trigger is held at 1, so a message goes at each sample until the block's budget of two
    // is spent.
    cp.setAudio(0, kNaN);  // reads 0, equal to the memory: only the trigger sends it
    cp.run(std::vector<Msg>{});
    EXPECT_EQ(cp.outMsgs(), (std::vector<Msg>{{0xD0, 0, 0, 0}, {0xD0, 0, 0, 1}}));

    MIDIDriven<MIDIPitchbendCreator> bend;  // the centre goes out once at the start
    bend.run(std::vector<Msg>{});
    // Pitch bend sends the low seven bits first: the centre is 64 x 128 + 0 = 8192, so the data
    // bytes are 0 and 64.
    EXPECT_EQ(bend.outMsgs(), (std::vector<Msg>{{0xE0, 0, 64, 0}}));
    // The input runs from -1 to 1 and is held to that range: 1.0 gives 16383, both bytes 127, and
    // -9.0 gives 0.
    bend.setAudio(0, step(1.0, -9.0, 1));
    bend.run(std::vector<Msg>{});
    EXPECT_EQ(bend.outMsgs(), (std::vector<Msg>{{0xE0, 127, 127, 0}, {0xE0, 0, 0, 1}}));

    MIDIDriven<MIDIProgramChangeCreator> pc;
    pc.setAudio(0, step(-3.0, 128.0, 2));
    pc.run(std::vector<Msg>{});
    EXPECT_TRUE(pc.out().empty());
    // Truncated to program 5, not rounded to 6.
    pc.setAudio(0, 5.9);
    pc.run(std::vector<Msg>{});
    EXPECT_EQ(pc.outMsgs(), (std::vector<Msg>{{0xC0, 5, 0, 0}}));
    pc.set(MIDIProgramChangeCreator::AutoDetectId, 0.0);  // memory -1, only triggers send
    pc.run(std::vector<Msg>{});
    EXPECT_TRUE(pc.out().empty());
}

// The module's own parameters in id order: id, name, type, value, window
// kind and export.
template <class M>
std::vector<std::string> ownParameters(M& m) {
    ParameterList all;
    m.getParameters(all);
    std::vector<std::string> out;
    // The list also holds parameters with negative ids, which are not the module's own; they are
    // skipped.
    for (Parameter* p : all)
        if (p->getId() >= 0) {
            bool on = false;
            // The value is read as a bool, so the function suits modules whose own parameters are
            // all flags.
            p->getValue(on);
            out.push_back(std::to_string(p->getId()) + " " + p->getName() + " " + std::to_string(p->getType()) +
                          " " + std::to_string(on) + " " + std::to_string(p->getGuiKind()) + " " +
                          std::to_string(p->isExported()));
        }
    return out;
}

TEST(MIDIValueCreatorTest, AutoDetectFlagIsDeclaredAlikeAndResetsAsEachCreatorSays) {
    const std::string flag = "Auto-detect value changes in inputs " + std::to_string(TypeBool) + " 1 " +
                             std::to_string(GuiCheckbox) + " 1";
    const std::vector<std::string> alone{"0 " + flag};
    MIDIDriven<MIDIAftertouchCreator> at;
    EXPECT_EQ(ownParameters(at), alone);
    MIDIDriven<MIDIChannelPressureCreator> cp;
    EXPECT_EQ(ownParameters(cp), alone);
    MIDIDriven<MIDIPitchbendCreator> bend;
    EXPECT_EQ(ownParameters(bend), alone);
    MIDIDriven<MIDIProgramChangeCreator> pc;
    EXPECT_EQ(ownParameters(pc), alone);
    MIDIDriven<MIDICCCreator> cc;
    // The CC creator has its 14-bit mode at id 0, which moves the shared flag to id 1; the flag is
    // otherwise described in the same words.
    EXPECT_EQ(ownParameters(cc), (std::vector<std::string>{"0 14bit CCs Mode " + std::to_string(TypeBool) + " 0 " +
                                                                std::to_string(GuiCheckbox) + " 1",
                                                            "1 " + flag}));

    // Setting the flag again empties the memories: an unchanged value goes again.
    cp.setAudio(0, 0.5);
    cp.run(std::vector<Msg>{});
    EXPECT_EQ(cp.outMsgs(), (std::vector<Msg>{{0xD0, 64, 0, 0}}));
    cp.run(std::vector<Msg>{});
    EXPECT_TRUE(cp.out().empty());
    cp.set(MIDIChannelPressureCreator::AutoDetectId, 1.0);
    cp.run(std::vector<Msg>{});
    EXPECT_EQ(cp.outMsgs(), (std::vector<Msg>{{0xD0, 64, 0, 0}}));
    cp.set(MIDIChannelPressureCreator::AutoDetectId, 0.0);
    // The value moves from 64 to 32, which would be sent if the flag were on.
    cp.setAudio(0, 0.25);
    cp.run(std::vector<Msg>{});
    EXPECT_TRUE(cp.out().empty()) << "off: changes alone send nothing";

    // The pitch bend keeps its memory.
    bend.run(std::vector<Msg>{});
    EXPECT_EQ(bend.outMsgs(), (std::vector<Msg>{{0xE0, 0, 64, 0}}));
    bend.set(MIDIPitchbendCreator::AutoDetectId, 1.0);
    bend.run(std::vector<Msg>{});
    EXPECT_TRUE(bend.out().empty());

    // The CC creator's mode empties them too, whatever the flag.
    cc.setAudio(0, 7.0);
    cc.setAudio(1, 0.5);
    cc.run(std::vector<Msg>{});
    EXPECT_EQ(cc.outMsgs(), (std::vector<Msg>{{0xB0, 7, 64, 0}}));
    cc.set(MIDICCCreator::FourteenBitId, 0.0);
    cc.run(std::vector<Msg>{});
    EXPECT_EQ(cc.outMsgs(), (std::vector<Msg>{{0xB0, 7, 64, 0}}));
    cc.set(MIDICCCreator::AutoDetectId, 0.0);
    cc.set(MIDICCCreator::FourteenBitId, 0.0);
    cc.setAudio(1, 0.25);
    cc.run(std::vector<Msg>{});
    EXPECT_TRUE(cc.out().empty()) << "the mode keeps the flag off";
}

TEST(MIDIValueCreatorTest, MultiSendsChangesSortedByOffset) {
    MIDIDriven<MIDICCCreatorMulti> m;
    EXPECT_EQ(m.getChannels(DirectionInput)[0].name, "CC   0 Normalized Value [0, 1]");
    EXPECT_EQ(m.getChannels(DirectionInput)[127].name, "CC 127 Normalized Value [0, 1]");
    EXPECT_EQ(m.getGuiState(), 2);
    // Inputs are read only once a cable is reported, so the test reports inputs 3 and 9 by hand;
    // input 50 gets a signal below but no cable.
    for (std::uint32_t k : {3u, 9u})
        m.channelConnectionOperation(DirectionInput, k, ConnectionAdded);
    m.changeContext(64, 48000);  // budget 4 x 2 = 8
    m.setAudio(3, step(0.0, 2.0, 20));  // clamped to 127
    // -1.0 is held to 0, which equals the starting memory, so the first message of this input
    // comes with the step at sample 5.
    m.setAudio(9, step(-1.0, 0.5, 5));
    m.setAudio(50, 1.0);                 // no cable: ignored
    m.run(std::vector<Msg>{});
    // Input 9 comes first because its change is earlier; the order follows the sample offset, not
    // the input number.
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 9, 64, 5}, {0xB0, 3, 127, 20}}));
}

// Messages of four blocks of 512 at 44.1 kHz, as a fresh M in a context of
// 512 sends them in a host's blocks of the given frames.
using Signal = std::function<double(std::int32_t)>;
using Blocking = std::vector<std::int32_t>;
using Render = std::function<std::vector<Msg>(const Blocking&)>;
constexpr std::int32_t kContextBlock = 512, kContextBlocks = 4;

// Packs a module type, its signals and its settings into a function that can be called with
// different block lengths. All of it is captured by value, and each call builds a new module, so
// no memory or spent budget carries over from one rendering to the next.
template <class M>
Render hostRun(std::vector<Signal> inputs, std::vector<std::pair<std::int32_t, double>> settings = {},
               std::vector<std::uint32_t> cables = {}) {
    return [=](const Blocking& frames) {
        MIDIDriven<M> m;
        m.changeContext(kContextBlock, 44100);
        for (auto [id, v] : settings)
            m.set(id, v);
        for (std::uint32_t k : cables)
            m.channelConnectionOperation(DirectionInput, k, ConnectionAdded);
        // Renders 4 x 512 = 2048 samples in all, whatever lengths the host's blocks have.
        return test::runHostBlocks(m, frames, kContextBlocks * kContextBlock, inputs);
    };
}

// Counts the messages in each of the context's four blocks. The offsets run on from the start of
// the rendering, so 600 / 512 = 1 is the second block; an offset of 2048 or more makes at() throw.
std::vector<std::size_t> perContextBlock(const std::vector<Msg>& msgs) {
    std::vector<std::size_t> counts(kContextBlocks);
    for (const Msg& m : msgs)
        ++counts.at(static_cast<std::size_t>(m.offset / kContextBlock));
    return counts;
}

// The budget is the context's block's, ceil(1042 / (44100 / 512)) = 13
// (14 for the bend; a pair counts two, so seven pairs): a host's short
// blocks spend what is left of the context's block they fall in, aligned
// to it or not. With a value that changes on every sample every creator
// sends the messages of whole blocks at the same times; the Multi's
// inputs take the budget in turn over the frames of each host block, so
// there only the counts hold, and a host block that ends one of the
// context's blocks with two steps and starts the next sends them in order.
TEST(MIDIValueCreatorTest, ShortHostBlocksShareTheBudgetOfTheContextsBlock) {
    const Signal toggle = [](std::int32_t t) { return static_cast<double>(t % 2); };
    const auto hold = [](double v) { return Signal([v](std::int32_t) { return v; }); };
    // Rests for the first 200 samples of each context block and then changes at each sample. Next
    // to an input that changes from the start, the share each one gets of the budget depends on
    // where the host's blocks end.
    const Signal lateToggle = [](std::int32_t t) { return t % kContextBlock < 200 ? 0.0 : t % 2; };
    // A single change from 0 to 1, used to check the order of two inputs rather than the budget.
    const auto stepAt = [](std::int32_t at) { return Signal([at](std::int32_t t) { return t < at ? 0.0 : 1.0; }); };
    struct Case {
        const char* what;
        Render render;
        std::vector<std::size_t> perBlock;
        bool sameAsWhole;
    };
    // The same count expected in each of the four blocks. The Multi allows four times the 13 of a
    // single creator, which makes 52.
    const auto each = [](std::size_t n) { return std::vector<std::size_t>(kContextBlocks, n); };
    const Case cases[] = {
        {"CC", hostRun<MIDICCCreator>({hold(1.0), toggle}), each(13), true},
        {"14-bit CC", hostRun<MIDICCCreator>({hold(5.0), toggle}, {{MIDICCCreator::FourteenBitId, 1.0}}), each(14),
         true},
        {"aftertouch", hostRun<MIDIAftertouchCreator>({hold(60.0), toggle}), each(13), true},
        {"channel pressure", hostRun<MIDIChannelPressureCreator>({toggle}), each(13), true},
        {"pitch bend", hostRun<MIDIPitchbendCreator>({toggle}), each(14), true},
        {"Multi, one input", hostRun<MIDICCCreatorMulti>({toggle}, {}, {0}), each(52), true},
        {"Multi, two inputs", hostRun<MIDICCCreatorMulti>({lateToggle, toggle}, {}, {0, 1}), each(52), false},
        {"Multi, two steps", hostRun<MIDICCCreatorMulti>({stepAt(300), stepAt(200)}, {}, {0, 1}), {2, 0, 0, 0},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One host block per context block is the reference; ASSERT stops the test if its counts
        // are wrong, as comparing others with it would then mean nothing.
        const std::vector<Msg> whole = c.render({kContextBlock});
        const std::vector<std::size_t>& want = c.perBlock;
        ASSERT_EQ(perContextBlock(whole), want);
        // Blocks of 64 fit 512 evenly eight times. The second list does not line up: its second
        // block runs from 100 to 612 and so crosses the border at 512, where a new budget begins.
        for (const Blocking& frames : {Blocking{64}, Blocking{100, 512, 512, 300}}) {
            SCOPED_TRACE(frames.size());
            const std::vector<Msg> got = c.render(frames);
            EXPECT_EQ(perContextBlock(got), want);
            if (c.sameAsWhole) {
                EXPECT_EQ(got, whole);
            }
        }
    }
}

TEST(MIDIValueCreatorTest, NoAllocationAfterTheFirstBlock) {
    MIDIDriven<MIDICCCreator> m;
    m.setAudio(1, step(0.0, 1.0, 7));
    // The first block runs before counting starts, so whatever the module sets up once is left
    // out; the output list gets its room in advance for the same reason.
    m.runHeld();
    m.out().reserve(64);
    // The signals are built before the counter exists, because step() itself allocates.
    std::vector<std::vector<double>> blocks;
    for (int k = 0; k < 4; ++k)
        blocks.push_back(step(0.1 * k, 0.9, 7));
    test::AllocationCounter counter;
    for (const auto& block : blocks) {
        m.setAudio(1, block);
        m.runHeld();
    }
    if (test::AllocationCounter::available()) {
        EXPECT_EQ(counter.count(), 0u);
    }
}

#if VORBEL_HAS_DISCRETE
using test::valueEvent;

TEST(MIDIValueCreatorTest, DiscreteVariantsWaitForEveryValueAndHoldIt) {
    MIDIDriven<MIDICCCreator> m(1);
    EXPECT_EQ(m.getTypeId(), "com.kestro.discrete.MIDICCCreator");
    m.discreteInput(2) = {valueEvent(1, 1.0)};  // no value yet: the trigger is ignored
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty());
    // The number arrives at sample 4 and the value at 6, so the message goes at 6, the first
    // sample where both are known. The value is 0 and is still sent, unlike in the audio variant,
    // whose memory starts at 0.
    m.discreteInput(0) = {valueEvent(4, 10.0)};
    m.discreteInput(1) = {valueEvent(6, 0.0)};
    m.discreteInput(2).clear();
    m.run(std::vector<Msg>{});  // memory -1: the first value goes
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 10, 0, 6}}));
    m.discreteInput(0).clear();
    m.discreteInput(1).clear();
    // The second event comes while the trigger already stands at 1 and sends nothing; in the audio
    // variant a held trigger sends at each sample.
    m.discreteInput(2) = {valueEvent(9, 1.0), valueEvent(12, 2.0)};
    m.run(std::vector<Msg>{});  // held values, one trigger
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 10, 0, 9}}));

    MIDIDriven<MIDICCCreatorMulti> multi(1);
    multi.channelConnectionOperation(DirectionInput, 4, ConnectionAdded);
    multi.channelConnectionOperation(DirectionInput, 2, ConnectionAdded);
    // The second 0.0 repeats the value already sent and is left out. The change at 9 follows the
    // message of input 2 at 8, so the result is in time order across the inputs.
    multi.discreteInput(4) = {valueEvent(0, 0.0), valueEvent(8, 0.0), valueEvent(9, 1.0)};
    multi.discreteInput(2) = {valueEvent(8, 0.5)};
    multi.run(std::vector<Msg>{});
    EXPECT_EQ(multi.outMsgs(),
              (std::vector<Msg>{{0xB0, 4, 0, 0}, {0xB0, 2, 64, 8}, {0xB0, 4, 127, 9}}));
}
#endif

} // namespace value_creator_test
} // namespace kestro
