/*
 * Sends controller, parameter number, note, program and pressure messages to modules that turn
 * them into parameter values, and reads those parameters back. For controllers a slot is channel x
 * 128 + controller, and each slot has a type that says how its data byte is decoded. The types
 * travel through the "CCTypes" attribute: loading parses it and preSave writes it again. Learning
 * needs a fixed order: a first poll arms it, a run delivers the messages, and a second poll hands
 * over the captured parameter.
 */
#include "modules/midiconv/MIDICCToParams.h"
#include "modules/midiconv/MIDINoteToParams.h"
#include "modules/midiconv/MIDIParameterNumberToParams.h"
#include "modules/midiconv/MIDIValueToParam.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/RecordingParameterSource.h"

namespace kestro {
namespace midi_params_test {

using test::MIDIDriven;
using test::Msg;

// A learn client: counts the source's end.
struct FakeClient : MIDIParamsSourceLifeListener {
    int destroyed = 0;
    void sourceDestroyed() override { ++destroyed; }
};

TEST(MIDIParamsTest, ControllersSetTheirChannelsParameter) {
    MIDIDriven<MIDICCToParams> m;
    EXPECT_EQ(m.getParameter(7)->getName(), "CC_007 Channel Volume Channel  01");
    // The low four bits of the status byte are the channel, so 0xB4 with controller 7 lands in
    // slot 4 x 128 + 7 = 519.
    m.run(std::vector<Msg>{{0xB4, 7, 127}, {0xB0, 1, 64}});
    EXPECT_EQ(m.get(4 * 128 + 7), 1.0);
    EXPECT_NEAR(m.get(1), 64.0 / 127.0, 1e-7);
    // With the switch on, the channel is left out of the slot: 0xB4 now moves parameter 7, and 519
    // keeps its 1.0.
    m.set(MIDICCSource::kSlots, 1.0);  // "Assume Channel 1"
    m.run(std::vector<Msg>{{0xB4, 7, 0}});
    EXPECT_EQ(m.get(7), 0.0);
    EXPECT_EQ(m.get(4 * 128 + 7), 1.0);
}

TEST(MIDIParamsTest, CCTypesDecodeRelativeAnd14BitValues) {
    MIDIDriven<MIDICCToParams> m;
    // The text is a flat list of slot and type in turn: slot 1 gets type 4, slot 2 type 1, slot 3
    // type 2 and slot 4 type 3.
    m.readCCTypes("1,4,2,1,3,2,4,3");
    test::RecordingSource target("T");
    Parameter* linked = target.addInt(0, "Steps", 100, 0, 1000);
    // Three relative controllers drive one integer parameter, so the steps add up and each
    // expected value below builds on the one before; the order of the cases matters.
    m.addLink(2, linked);
    m.addLink(3, linked);
    m.addLink(4, linked);
    struct Case {
        Msg msg;
        std::int32_t want;
    };
    // Type 1 reads two's complement, so 127 is -1 and 64 is -64: 100 - 64 = 36. Type 2 counts from
    // 64, so 65 is +1, 63 is -1 and 64 stands still. In type 3 a byte above 64 steps down by the
    // amount over 64, while 64 itself steps up by 64: 36 + 64 = 100.
    for (const Case& c : {Case{{0xB0, 2, 1}, 101}, Case{{0xB0, 2, 127}, 100}, Case{{0xB0, 2, 64}, 36},
                          Case{{0xB0, 3, 65}, 37}, Case{{0xB0, 3, 63}, 36}, Case{{0xB0, 3, 64}, 36},
                          Case{{0xB0, 4, 65}, 35}, Case{{0xB0, 4, 1}, 36}, Case{{0xB0, 4, 64}, 100}}) {
        m.run(std::vector<Msg>{c.msg});
        std::int32_t v = 0;
        linked->getValue(v);
        EXPECT_EQ(v, c.want) << int(c.msg.data1) << " " << int(c.msg.data2);
    }
    // Controller 33 = 1 + 32 carries the low half of controller 1, so the pair gives 64 x 128 + 0
    // = 8192 of 16383. The low half is used up by the pair and does not move its own parameter.
    m.run(std::vector<Msg>{{0xB0, 1, 64}, {0xB0, 33, 0}});
    EXPECT_DOUBLE_EQ(m.get(1), 8192.0 / 16383.0);
    EXPECT_EQ(m.get(33), 0.0);
    m.run(std::vector<Msg>{{0xB0, 1, 10}});  // no partner: nothing
    EXPECT_DOUBLE_EQ(m.get(1), 8192.0 / 16383.0);
}

TEST(MIDIParamsTest, CCTypesTextRoundTripsAndRefusesUnpairedFourteenBit) {
    MIDIDriven<MIDICCToParams> m;
    m.preSave();
    EXPECT_FALSE(m.hasAttribute("CCTypes")) << "all types 0 write nothing";
    test::LogCapture log;
    // Only the first two pairs are accepted. Slot 130 is controller 2 on the second channel and
    // has its partner at 34; 2200 lies beyond the 16 x 128 = 2048 slots, and the last 7 has no
    // type behind it.
    m.readCCTypes("5,1,130,4,100,4,2200,1,7");
    EXPECT_EQ(m.ccType(5), 1);
    EXPECT_EQ(m.ccType(130), 4);
    EXPECT_EQ(m.ccType(100), 0) << "controller 100 has no partner 132";
    EXPECT_FALSE(log.messages().empty());
    m.preSave();
    EXPECT_EQ(m.getAttribute("CCTypes"), "5,1,130,4");
}

// A damaged "CCTypes" naming a type no decoding knows: the controller
// moves its parameter as an absolute one, with a log line, where it moved
// nothing.
TEST(MIDIParamsTest, AnUnknownCCTypeLoadsAsAbsolute) {
    for (const char* type : {"5", "-1", "99"}) {
        MIDIDriven<MIDICCToParams> m;
        test::LogCapture log;
        m.readCCTypes(std::string("9,") + type);
        EXPECT_EQ(m.ccType(9), MIDICCSource::Absolute7) << type;
        EXPECT_FALSE(log.messages().empty()) << type;
        m.run(std::vector<Msg>{{0xB0, 9, 127}});
        EXPECT_EQ(m.get(9), 1.0) << type;
        m.preSave();
        // Absolute 7-bit is the type that is not written, so the damaged entry is gone from the
        // next save.
        EXPECT_FALSE(m.hasAttribute("CCTypes")) << type;
    }
}

// A layout saved with a relative controller, opened, the controller learnt
// again as absolute 7-bit and saved: the new save holds no relative type.
TEST(MIDIParamsTest, ATypeLearntBackToAbsoluteLeavesTheSavedTypes) {
    struct Case {
        const char* loaded;
        std::int32_t relearnt;
        const char* saved;  // null: no attribute
    };
    for (const Case& c : {Case{"5,1", 5, nullptr}, Case{"5,1,9,2", 5, "9,2"}, Case{"130,4", 130, nullptr}}) {
        MIDIDriven<MIDICCToParams> m;
        m.setAttribute("CCTypes", c.loaded);
        m.postLoad();
        // Saving once before learning makes sure the attribute is there, so the save after it has
        // to rewrite or remove it, not just leave it unwritten.
        m.preSave();
        ASSERT_EQ(m.getAttribute("CCTypes"), c.loaded);
        Parameter* learned = nullptr;
        m.setLearnCCType(MIDICCSource::Absolute7);
        m.pollLearnedParameter(&learned);
        // Turns the slot back into a message: 130 / 128 = 1 gives status 0xB1 and 130 % 128 = 2
        // the controller.
        const auto channel = static_cast<std::uint8_t>(0xB0 + c.relearnt / 128);
        m.run(std::vector<Msg>{{channel, static_cast<std::uint8_t>(c.relearnt % 128), 64}});
        ASSERT_TRUE(m.pollLearnedParameter(&learned)) << c.loaded;
        ASSERT_EQ(m.ccType(c.relearnt), MIDICCSource::Absolute7);
        m.preSave();
        if (c.saved)
            EXPECT_EQ(m.getAttribute("CCTypes"), c.saved) << c.loaded;
        else
            EXPECT_FALSE(m.hasAttribute("CCTypes")) << c.loaded << " saved as " << m.getAttribute("CCTypes");
    }
}

TEST(MIDIParamsTest, LearnCapturesByTypeAndTellsListeners) {
    FakeClient client;
    {
        MIDIDriven<MIDICCToParams> m;
        EXPECT_TRUE(m.isLearnSource());
        // Registering the same client twice counts twice and null is ignored. One removal further
        // down therefore leaves one registration, and the end of the source calls the client once.
        m.addListener(&client);
        m.addListener(&client);
        m.addListener(nullptr);
        Parameter* learned = nullptr;
        m.setLearnCCType(MIDICCSource::TwosComplement);
        EXPECT_FALSE(m.pollLearnedParameter(&learned));  // arms
        m.run(std::vector<Msg>{{0xB2, 9, 64}});          // an absolute knob: no capture, followed
        EXPECT_FALSE(m.pollLearnedParameter(&learned));
        EXPECT_NEAR(m.get(2 * 128 + 9), 64.0 / 127.0, 1e-7);
        // As two's complement 127 is a step of -1, which a relative knob sends when turned slowly,
        // so it is captured; the 64 before would have been a step of -64.
        m.run(std::vector<Msg>{{0xB2, 9, 127}});
        EXPECT_TRUE(m.pollLearnedParameter(&learned));
        EXPECT_EQ(learned, m.getParameter(2 * 128 + 9));
        EXPECT_EQ(m.ccType(2 * 128 + 9), MIDICCSource::TwosComplement);

        m.setLearnCCType(MIDICCSource::Absolute14);
        EXPECT_FALSE(m.pollLearnedParameter(&learned));
        // 40 and 72 are 32 apart, but a high half has to lie below 32, so they are passed over; 3
        // and 35 make the pair, and the parameter of the high half is the one learnt.
        m.run(std::vector<Msg>{{0xB0, 40, 1}, {0xB0, 72, 1}, {0xB0, 3, 1}, {0xB0, 35, 5}});
        EXPECT_TRUE(m.pollLearnedParameter(&learned));
        EXPECT_EQ(learned, m.getParameter(3));
        m.cancelLearn();
        EXPECT_FALSE(m.isLearning());
        EXPECT_TRUE(findLearnSources().empty()) << "a source outside any group is not offered";
        m.removeListener(&client);
    }
    EXPECT_EQ(client.destroyed, 1) << "one call per registration left";
}

TEST(MIDIParamsTest, LearnCaptureRulePerType) {
    struct Case {
        std::int32_t type;
        std::vector<Msg> in;
        bool captures;
    };
    // The relative types capture on a step of one, such as 1 and 127, 63 and 65, or 1 and 65, and
    // pass over the large steps shown. The 14-bit type waits for a controller below 32 followed by
    // the one 32 higher; the partner may come on another channel, as 0xB5 does here. An unknown
    // type such as 7 captures nothing.
    const std::vector<Case> cases = {
        {MIDICCSource::Absolute7, {{0xB0, 9, 64}}, true},
        {MIDICCSource::TwosComplement, {{0xB0, 9, 64}}, false},
        {MIDICCSource::TwosComplement, {{0xB0, 9, 1}}, true},
        {MIDICCSource::TwosComplement, {{0xB0, 9, 127}}, true},
        {MIDICCSource::BinaryOffset, {{0xB0, 9, 1}}, false},
        {MIDICCSource::BinaryOffset, {{0xB0, 9, 63}}, true},
        {MIDICCSource::BinaryOffset, {{0xB0, 9, 65}}, true},
        {MIDICCSource::SignedBit, {{0xB0, 9, 127}}, false},
        {MIDICCSource::SignedBit, {{0xB0, 9, 1}}, true},
        {MIDICCSource::SignedBit, {{0xB0, 9, 65}}, true},
        {MIDICCSource::Absolute14, {{0xB0, 3, 1}}, false},
        {MIDICCSource::Absolute14, {{0xB0, 3, 1}, {0xB0, 36, 1}}, false},
        {MIDICCSource::Absolute14, {{0xB0, 40, 1}, {0xB0, 72, 1}}, false},
        {MIDICCSource::Absolute14, {{0xB0, 3, 1}, {0xB5, 35, 1}}, true},
        {7, {{0xB0, 9, 64}}, false},
    };
    for (const Case& c : cases) {
        MIDIDriven<MIDICCToParams> m;
        Parameter* learned = nullptr;
        m.setLearnCCType(c.type);
        m.pollLearnedParameter(&learned);
        m.run(c.in);
        EXPECT_EQ(m.pollLearnedParameter(&learned), c.captures) << c.type << " " << int(c.in[0].data2);
        if (c.captures) {
            EXPECT_EQ(m.ccType(c.in[0].data1), c.type);
        }
    }
}

TEST(MIDIParamsTest, ParameterNumbersKeepEachSelectionHalf) {
    MIDIDriven<MIDIRPNToParams> m;
    EXPECT_EQ(m.getParameter(128)->getName(), "RPN_00128");
    m.run(std::vector<Msg>{{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 2}});
    EXPECT_DOUBLE_EQ(m.get(0), 256.0 / 16383.0);
    // The 7-bit value is now copied into both halves, so that 127 reaches the full 16383: 2 gives
    // 2 x 128 + 2 = 258, where it gave 256 before.
    m.set(MIDIParameterNumberToParams::kValuesAre7BitId, 1.0);
    m.run(std::vector<Msg>{{0xB0, 6, 2}});
    EXPECT_DOUBLE_EQ(m.get(0), 258.0 / 16383.0);
    // 101 = 0 then 100 = 1 selects 1 (high x 128 + low); a lone half keeps the other's last value.
    m.run(std::vector<Msg>{{0xB0, 101, 0}, {0xB0, 100, 1}, {0xB0, 6, 127}, {0xB0, 38, 127}});
    EXPECT_EQ(m.get(1), 1.0);
    // Only the high half is sent, and in a run of its own: the low half 1 selected earlier is
    // still held, which makes 2 x 128 + 1 = 257.
    m.run(std::vector<Msg>{{0xB0, 101, 2}});
    m.run(std::vector<Msg>{{0xB0, 6, 127}, {0xB0, 38, 127}});
    EXPECT_EQ(m.get(2 * 128 + 1), 1.0);
    // Controllers 99 and 98 leave the selection at 257, so the data entry of 0 still lands there.
    m.run(std::vector<Msg>{{0xB0, 99, 5}, {0xB0, 98, 5}, {0xB0, 6, 0}});
    EXPECT_EQ(m.get(2 * 128 + 1), 0.0) << "NRPN selection is ignored";

    MIDIDriven<MIDINRPNToParams> n;
    EXPECT_EQ(n.getGuiState(), 2);
    n.run(std::vector<Msg>{{0xB0, 6, 100}});  // nothing selected: nothing
    // Here 101 is the one that is ignored: 99 and 98 select 1 x 128 + 2 = 130, and parameter 1
    // stays at 0.
    n.run(std::vector<Msg>{{0xB0, 101, 1}, {0xB0, 99, 1}, {0xB0, 98, 2}, {0xB0, 6, 127}, {0xB0, 38, 127}});
    EXPECT_EQ(n.get(130), 1.0);
    EXPECT_EQ(n.get(1), 0.0);
    Parameter* learned = nullptr;
    EXPECT_FALSE(n.pollLearnedParameter(&learned));
    // Selecting a number is enough to learn it, without data entry: the high half 1 is kept, so
    // the result is 1 x 128 + 3 = 131.
    n.run(std::vector<Msg>{{0xB0, 98, 3}});
    EXPECT_TRUE(n.pollLearnedParameter(&learned));
    EXPECT_EQ(learned, n.getParameter(131));
}

// Selecting 127/127 (the null number) closes the selection: data entry and
// steps that follow change nothing, and learning keeps the number edited.
TEST(MIDIParamsTest, NullParameterNumberSelectsNothing) {
    struct Case {
        const char* what;
        bool nrpn;
        std::vector<Msg> after;
    };
    const std::vector<Case> cases = {
        {"RPN, data entry", false, {{0xB0, 6, 127}, {0xB0, 38, 127}}},
        {"RPN, lone data entry", false, {{0xB0, 6, 100}}},
        {"RPN, increment", false, {{0xB0, 96, 3}}},
        {"NRPN, data entry", true, {{0xB0, 6, 127}, {0xB0, 38, 127}}},
    };
    for (const Case& c : cases) {
        // Generic because the RPN and NRPN modules are different types; high and low are the
        // controllers that select a number in each.
        auto check = [&](auto& m, std::uint8_t high, std::uint8_t low) {
            Parameter* learned = nullptr;
            EXPECT_FALSE(m.pollLearnedParameter(&learned));  // arms
            // Selects number 2, sets it to 64 x 128 = 8192 and then closes the selection, all in
            // one block.
            m.run(std::vector<Msg>{{0xB0, high, 0}, {0xB0, low, 2}, {0xB0, 6, 64}, {0xB0, 38, 0},
                                   {0xB0, high, 127}, {0xB0, low, 127}});
            m.run(c.after);
            EXPECT_DOUBLE_EQ(m.get(2), 8192.0 / 16383.0) << c.what;
            // 127 x 128 + 127 = 16383 is the parameter that would move if the null number were
            // taken as an ordinary one.
            EXPECT_EQ(m.get(16383), 0.0) << c.what;
            EXPECT_TRUE(m.pollLearnedParameter(&learned)) << c.what;
            EXPECT_EQ(learned, m.getParameter(2)) << c.what;
        };
        if (c.nrpn) {
            MIDIDriven<MIDINRPNToParams> m;
            check(m, 99, 98);
        } else {
            MIDIDriven<MIDIRPNToParams> m;
            check(m, 101, 100);
        }
    }
}

TEST(MIDIParamsTest, NoteAndValueModules) {
    buildNoteNameTable();  // at start-up in the programs, before any module is made
    MIDIDriven<MIDIAftertouchToParams> at;
    EXPECT_EQ(at.getParameter(61)->getName(), "Note_060 C5");
    // Note n is parameter n + 1. The pressure of 0 is ignored until the reset flag is set, so the
    // parameter stays at 1.
    at.run(std::vector<Msg>{{0xA3, 60, 127}, {0xA3, 60, 0}});
    EXPECT_EQ(at.get(61), 1.0);
    at.set(MIDINoteToParams::ResetId, 1.0);
    at.run(std::vector<Msg>{{0xA3, 60, 0}});
    EXPECT_EQ(at.get(61), 0.0);

    MIDIDriven<MIDINoteVelocityToParams> vel(true);
    EXPECT_EQ(vel.getTypeId(), "com.kestro.MIDINoteVelocityToParams1");
    vel.set(MIDINoteToParams::ResetId, 1.0);
    // Only the note that ends goes back to 0: parameter 11 keeps the velocity of note 10, while 12
    // follows note 11 down.
    vel.run(std::vector<Msg>{{0x90, 10, 127, 3}, {0x90, 11, 127, 4}, {0x90, 11, 0, 5}, {0xB0, 1, 1, 6}});
    EXPECT_EQ(vel.get(11), 1.0);
    EXPECT_EQ(vel.get(12), 0.0);
    EXPECT_EQ(vel.outMsgs(), (std::vector<Msg>{{0x90, 10, 127, 3}, {0x90, 11, 127, 4}, {0x90, 11, 0, 5},
                                               {0xB0, 1, 1, 6}}));

    MIDIDriven<MIDIPCToParam> pc;
    pc.run(std::vector<Msg>{{0xC5, 5, 0}});
    EXPECT_EQ(pc.get(MIDIPCToParam::ValueId), 5.0);
    MIDIDriven<MIDICPToParam> cp;
    // Bit 7 of the data byte is cleared, so 0xFF reads as 127. Program and channel pressure values
    // are kept as plain numbers, not scaled to 1.
    cp.run(std::vector<Msg>{{0xD0, 0xFF, 0}});
    EXPECT_EQ(cp.get(MIDICPToParam::ValueId), 127.0);

    MIDIDriven<MIDINoteNumberToParam> nn;
    nn.set(MIDINoteNumberToParam::ResetId, 1.0);
    nn.run(std::vector<Msg>{{0x90, 60, 1}, {0x90, 127, 1}});
    EXPECT_EQ(nn.get(MIDINoteNumberToParam::ValueId), 1.0);
    // The last note number, scaled by 127, is the value, and its end resets it at once: held notes
    // are not tracked.
    nn.run(std::vector<Msg>{{0x80, 127, 0}});
    EXPECT_EQ(nn.get(MIDINoteNumberToParam::ValueId), 0.0) << "although 60 is held";
}

} // namespace midi_params_test
} // namespace kestro
