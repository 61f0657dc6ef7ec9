#include "modules/midi/MIDICCLatch.h"
#include "modules/midi/MIDINoteLatch.h"
#include "tests/fixtures/MIDIModuleDriver.h"

namespace kestro {
namespace midi_latch_test {

using test::MIDIDriven;
using test::Msg;

// Blocks run one after the other on one module; each gives its output.
struct Step {
    std::vector<Msg> in;
    std::vector<Msg> out;
};

template <class M>
void runSteps(const char* what, M& m, const std::vector<Step>& steps) {
    int k = 0;
    for (const Step& s : steps) {
        m.run(s.in);
        EXPECT_EQ(m.outMsgs(), s.out) << what << " block " << k++;
    }
}

TEST(MIDILatchTest, CCLatchTogglesPerControllerNumber) {
    MIDIDriven<MIDICCLatch> m;
    runSteps("toggle", m, {
        {{{0xB0, 64, 127}, {0xB0, 64, 0}, {0xB0, 64, 127}}, {{0xB0, 64, 127}, {0xB0, 64, 0}}},
        {{{0xB0, 64, 127}, {0xB1, 64, 127}}, {{0xB0, 64, 127}, {0xB1, 64, 0}}},
        {{{0xB0, 1, 126}, {0x90, 1, 127}, {0xE0, 1, 127}, {0xB0, 200, 127}}, {}},
    });
}

TEST(MIDILatchTest, CCLatchResetSendsOffsOnTheChannelThatLatched) {
    MIDIDriven<MIDICCLatch> m;
    m.run(std::vector<Msg>{{0xB4, 20, 127, 5}, {0xB4, 10, 127, 7}, {0xB2, 30, 127, 8}, {0xB2, 30, 127, 9}});
    m.set(MIDICCLatch::ResetId, 1);
    m.run(std::vector<Msg>{{0xB0, 40, 127, 3}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB4, 10, 0, 0}, {0xB4, 20, 0, 0}, {0xB0, 40, 127, 3}}));
    for (const MIDIEvent& e : m.out())
        if (e.offset == 0)
            EXPECT_TRUE(test::isMadeEvent(e));
    m.run(std::vector<Msg>{});
    EXPECT_TRUE(m.out().empty());
    m.set(MIDICCLatch::ResetId, 1);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0xB0, 40, 0, 0}}));
    EXPECT_FALSE(m.getParameter(MIDICCLatch::ResetId)->isSaveable());
}

TEST(MIDILatchTest, NoteLatchStartsAndStopsEachNote) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"on, off, on", {{{{0x90, 60, 100}, {0x80, 60, 0}, {0x90, 60, 80}}, {{0x90, 60, 100}, {0x90, 60, 0}}}}},
        {"released on the channel of the second press", {{{{0x92, 60, 100}, {0x93, 60, 90}}, {{0x92, 60, 100}, {0x93, 60, 0}}}}},
        {"all notes off at its offset",
         {{{{0x91, 40, 100}, {0x98, 50, 100}}, {{0x91, 40, 100}, {0x98, 50, 100}}},
          {{{0xB0, 123, 0, 17}, {0xB0, 7, 1}}, {{0x91, 40, 0, 17}, {0x98, 50, 0, 17}}}}},
        {"bytes of 128 and more dropped", {{{{0x90, 200, 100}, {0x90, 60, 200}, {0x90, 60, 0}, {0xF8, 0, 0}}, {}}}},
    };
    for (const Case& c : cases) {
        MIDIDriven<MIDINoteLatch> m;
        runSteps(c.what, m, c.steps);
    }
}

} // namespace midi_latch_test
} // namespace kestro
