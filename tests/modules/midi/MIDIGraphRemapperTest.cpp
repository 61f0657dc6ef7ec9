/*
 * Checks the modules that replace an event's value byte through a table of 128 parameters, where
 * the parameter's index is the incoming value and its setting the outgoing one. An untouched table
 * passes values as they are. The velocity module takes a constructor argument that selects
 * note-ons (0) or note-offs (1).
 */
#include "modules/midi/MIDICCValueRemapper.h"
#include "modules/midi/MIDINoteVelocityRemapper.h"
#include "tests/fixtures/MIDIModuleDriver.h"

namespace kestro {
namespace midi_graph_remapper_test {

using test::MIDIDriven;
using test::Msg;

TEST(MIDIGraphRemapperTest, CurvesMapTheValueByteOfTheirEvents) {
    const std::vector<Msg> mixed = {{0xB3, 7, 64}, {0x90, 60, 64}, {0x90, 60, 0}, {0x80, 60, 64}, {0xA0, 60, 64}};
    MIDIDriven<MIDICCValueRemapper> cc;
    cc.run(mixed);
    EXPECT_EQ(cc.outMsgs(), mixed);
    // The curve belongs to the value, not to the controller number, so controllers 7 and 10 both
    // go from 64 to 100.
    cc.set(64, 100);
    cc.run(std::vector<Msg>{{0xB3, 0x07, 0x40}, {0xB3, 0x0A, 0x40}, {0x90, 60, 64}});
    EXPECT_EQ(cc.outMsgs(), (std::vector<Msg>{{0xB3, 0x07, 0x64}, {0xB3, 0x0A, 0x64}, {0x90, 60, 64}}));

    MIDIDriven<MIDINoteVelocityRemapper> on(0);
    EXPECT_EQ(on.getTypeId(), "com.kestro.MIDINoteVelocityRemapper");
    // A note-on mapped to 0 goes out with velocity 1, since a note-on of velocity 0 means a
    // release.
    on.set(100, 0);
    on.set(64, 10);
    on.run(std::vector<Msg>{{0x90, 60, 100}, {0x90, 60, 0}, {0x80, 60, 64}, {0x91, 61, 64}});
    EXPECT_EQ(on.outMsgs(), (std::vector<Msg>{{0x90, 60, 1}, {0x90, 60, 0}, {0x80, 60, 64}, {0x91, 61, 10}}));

    MIDIDriven<MIDINoteVelocityRemapper> off(1);
    EXPECT_EQ(off.getTypeId(), "com.kestro.MIDINoteOffVelocityRemapper");
    EXPECT_EQ(off.getTypeName(), "Note Off Velocity Remapper");
    off.set(64, 0);
    off.run(std::vector<Msg>{{0x80, 0x3C, 0x40}, {0x90, 0x3C, 0x00}, {0x90, 0x3C, 0x40}});
    EXPECT_EQ(off.outMsgs(), (std::vector<Msg>{{0x80, 0x3C, 0x00}, {0x90, 0x3C, 0x00}, {0x90, 0x3C, 0x40}}));
    EXPECT_EQ(off.getParameter(5)->getName(), "Velocity   5");
    EXPECT_EQ(cc.getParameter(5)->getName(), "Value   5");
}

TEST(MIDIGraphRemapperTest, ValuesWithoutAnEntryPassAndStoredEntriesAreClamped) {
    MIDIDriven<MIDICCValueRemapper> cc;
    for (std::int32_t i = 0; i < 128; ++i)
        cc.set(i, 127 - i);
    // These override what the loop set: entry 5 held 122 and becomes 127, entry 6 held 121 and
    // becomes 0. Value 130 lies past the last entry, 127, and passes.
    cc.setParameter(5, std::string("200"));
    cc.setParameter(6, std::string("-3"));
    cc.parameterChanged(ParamAllChanged, nullptr);
    cc.run(std::vector<Msg>{{0xB0, 1, 130}, {0xB0, 1, 5}, {0xB0, 1, 6}, {0xB0, 1, 0}});
    EXPECT_EQ(cc.outMsgs(), (std::vector<Msg>{{0xB0, 1, 130}, {0xB0, 1, 127}, {0xB0, 1, 0}, {0xB0, 1, 127}}));
}

} // namespace midi_graph_remapper_test
} // namespace kestro
