/*
 * Checks three display modules that show the latest audio, MIDI or discrete value as their own
 * name. The block run only notes the value; the rename happens in onNonGuiIdle, so several changes
 * between two idle calls end in one name, the last. A value equal to the one before does not
 * rename, which lets a name set by hand stay. The tests also check that the input is passed on and
 * that the MIDI render path does not allocate.
 */
#include "modules/monitors/AudioValueDisplay.h"
#include "modules/monitors/DiscreteValueDisplay.h"
#include "modules/monitors/MIDIValueDisplay.h"

#include "engine/instance/InstanceEvent.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace value_display_test {

using test::MIDIDriven;
using test::Msg;

// Runs the idle side first, since a name read straight after a block would still be the old one.
template <class M>
std::string idleName(MIDIDriven<M>& m) {
    m.onNonGuiIdle();
    return m.getName();
}

TEST(ValueDisplayTest, AudioFirstSampleBecomesTheName) {
    struct Case {
        double value;
        const char* name;
    };
    // Whole numbers show one decimal and ordinary fractions six, while tiny values take an
    // exponent form with 17 significant digits. Those digits reveal the rounding of the sample
    // type, so 1e-7 needs one text per build.
    const Case cases[] = {
        {0.25, "0.250000"},
        {1.0, "1.0"},
#if VORBEL_DOUBLE_SAMPLES
        {1e-7, "9.9999999999999995e-08"},
#else
        {1e-7, "1.0000000116860974e-07"},
#endif
    };
    for (const Case& c : cases) {
        MIDIDriven<AudioValueDisplay> m(0);
        std::vector<double> block(64, 0.0);
        // The rest of the block is zero, so a name taken from any later sample would read
        // differently.
        block[0] = c.value;
        m.setAudio(0, block);
        m.runHeld();
        EXPECT_EQ(m.audioOut(0), std::vector<double>(m.audioOutPointer(0), m.audioOutPointer(0) + 64));
        // The expected value takes the same trip through Sample as the input, because 1e-7 changes
        // slightly when samples are not double.
        EXPECT_EQ(m.audioOut(0)[0], static_cast<double>(static_cast<Sample>(c.value)));
        EXPECT_EQ(idleName(m), c.name);
    }
}

// Many changes between two idle ticks rename once, to the latest; a
// constant input renames once; the render thread posts no rename at all.
TEST(ValueDisplayTest, AudioRenamesOncePerChangeSeenAtIdle) {
    MIDIDriven<AudioValueDisplay> m(1);
    EXPECT_TRUE(m.isTerminal());
    const std::string initial = m.getName();
    for (double v : {0.5, 0.75, 0.125}) {
        m.setAudio(0, v);
        m.process();  // the terminal variant ignores process
        EXPECT_EQ(idleName(m), initial);
    }
    MIDIDriven<AudioValueDisplay> p(0);
    // No idle call comes between these three blocks, so 0.5 and 0.75 are never shown.
    for (double v : {0.5, 0.75, 0.125}) {
        p.setAudio(0, v);
        p.runHeld();
    }
    EXPECT_EQ(idleName(p), "0.125000");
    p.setName("renamed by hand");  // a later identical value must not come back
    // The input still holds 0.125, the value already shown, so the block gives no reason to
    // rename.
    p.runHeld();
    EXPECT_EQ(idleName(p), "renamed by hand");
}

TEST(ValueDisplayTest, MIDINamesRawAndUserFriendly) {
    MIDIDriven<MIDIValueDisplay> m(0);
    m.run(std::vector<Msg>{{0x90, 0x3C, 0x64, 0}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 0x3C, 0x64, 0}}));
    // The raw form prints the bytes in hex without leading zeros, so a zero byte is a single 0.
    EXPECT_EQ(idleName(m), "90 - 3c - 64");
    m.run(std::vector<Msg>{{0xF8, 0, 0, 0}});
    EXPECT_EQ(idleName(m), "f8 - 0 - 0");

    // From the next message on, the name is the descriptive text instead of the hex bytes.
    m.set(MIDIValueDisplay::UserFriendlyId, 1);
    m.run(std::vector<Msg>{{0x90, 0x3C, 0x64, 0}});
    EXPECT_EQ(idleName(m), "Chn:  1 Note On ( 60 -   C5): 100");
    m.run(std::vector<Msg>{{0x90, 0x3C, 0x00, 0}});
    EXPECT_EQ(idleName(m), "Chn:  1 Note Off( 60 -   C5):   0");

    // A repeat renames nothing.
    m.setName("held");
    m.run(std::vector<Msg>{{0x90, 0x3C, 0x00, 0}});
    EXPECT_EQ(idleName(m), "held");
}

// A burst of different messages in many blocks: no rename request is queued
// from the render thread, and the idle tick shows the last message.
TEST(ValueDisplayTest, MIDIBurstQueuesNothingAndTheLastWins) {
    MIDIDriven<MIDIValueDisplay> m(0);
    auto& context = dynamic_cast<test::FakeVorbelContext&>(*m.getContext());
    // Requests recorded during setup are dropped, so the count below covers the burst alone.
    context.kinds.clear();
    for (int b = 0; b < 500; ++b)
        m.run(std::vector<Msg>{{0xB0, 7, static_cast<std::uint8_t>(b & 127), 0},
                               {0xB0, 8, static_cast<std::uint8_t>(b & 127), 1}});
    EXPECT_EQ(context.countOf(Rename), 0u);
    EXPECT_EQ(idleName(m), "b0 - 8 - 73");  // 499 & 127 = 0x73
}

TEST(ValueDisplayTest, MIDIOffersNoOSCMethodsAndWithdrawsItsSettings) {
    MIDIDriven<MIDIValueDisplay> m(1);
    std::vector<std::string> names;
    m.getOSCMethods(names);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(m.getParameter(ParamMode)->isExported());
    EXPECT_FALSE(m.getParameter(ParamOpenUI)->isExported());
    EXPECT_FALSE(m.getParameter(MIDIValueDisplay::UserFriendlyId)->isExported());
    // Saving and exporting are separate settings: this one is withdrawn from export but still
    // saved.
    EXPECT_TRUE(m.getParameter(MIDIValueDisplay::UserFriendlyId)->isSaveable());
}

#if VORBEL_HAS_DISCRETE
TEST(ValueDisplayTest, DiscreteRenamesOnValueChanges) {
    MIDIDriven<DiscreteValueDisplay> m(0);
    // Replaces the input with the given events at offsets 0, 1, 2 and so on, runs one block and
    // returns how many events reached the output.
    auto send = [&](std::vector<std::pair<std::int32_t, double>> events) {
        m.discreteInput(0).clear();
        std::uint32_t offset = 0;
        for (const auto& [kind, value] : events) {
            DiscreteEvent e;
            e.kind = kind;
            e.value = value;
            e.offset = offset++;
            m.discreteInput(0).push_back(e);
        }
        m.runHeld();
        return m.discreteOutput(0).size();
    };
    const std::string initial = m.getName();
    EXPECT_EQ(send({{0, 0.0}}), 1u);
    EXPECT_EQ(idleName(m), initial);  // 0 first: no rename
    EXPECT_EQ(send({{0, 0.5}}), 1u);
    EXPECT_EQ(idleName(m), "0.500000");
    EXPECT_EQ(send({{0, 0.0}}), 1u);
    // Zero does rename here, because the value before it was 0.5. What counts is the change, not
    // the value itself.
    EXPECT_EQ(idleName(m), "0.0");
    EXPECT_EQ(send({{7, 3.0}}), 1u);  // another kind: forwarded, no rename
    m.setName("held");
    // The event of kind 7 left no rename waiting, otherwise the idle call would replace "held"
    // with its value.
    EXPECT_EQ(idleName(m), "held");
    EXPECT_EQ(send({{0, 1.0}, {0, 2.0}, {0, 3.0}}), 3u);  // the last one wins
    EXPECT_EQ(idleName(m), "3.0");
}
#endif

TEST(ValueDisplayTest, RenderPathDoesNotAllocate) {
    MIDIDriven<MIDIValueDisplay> m(0);
    m.out().reserve(8);
    // A first message runs before counting starts, so one-time allocations are not counted.
    m.run(std::vector<Msg>{{0x90, 1, 2, 0}});
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    const std::vector<MIDIEvent> events = test::midiEvents({{0x90, 3, 4, 0}});
    test::AllocationCounter counter;
    for (int b = 0; b < 8; ++b) {
        m.input().assign(events.begin(), events.end());
        // The changing data byte makes each block bring a new message, so the path for a changed
        // value is measured and not the one for a repeat.
        m.input()[0].data2 = static_cast<std::uint8_t>(b);
        m.runHeld();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace value_display_test
} // namespace kestro
