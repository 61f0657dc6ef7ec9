/*
 * Tests the modules that replace one byte of one message kind, or the channel, through a table
 * with an entry per value. Rows of entry and new value are set on a module, a block is run and the
 * output compared with a copy in which only the expected byte differs. Further tests cover values
 * outside the table, stored entries out of range, the link that moves an entry's octaves along
 * with it, and the texts shown for entries and choices.
 */
#include "modules/midi/MIDIAftertouchRemapperMulti.h"
#include "modules/midi/MIDICCRemapperMulti.h"
#include "modules/midi/MIDIChannelPressureRemapperMulti.h"
#include "modules/midi/MIDIChannelRemapperMulti.h"
#include "modules/midi/MIDINoteRemapperMulti.h"
#include "modules/midi/MIDIPCRemapperMulti.h"
#include "tests/fixtures/MIDIModuleDriver.h"

namespace kestro {
namespace midi_multi_remapper_test {

using test::MIDIDriven;
using test::Msg;
using test::runMIDICases;

TEST(MIDIMultiRemapperTest, TablesRewriteTheirByteOfTheirKindOnly) {
    // The channel messages carry 5 as their first data byte, and several as the second too. An
    // entry from 5 to 9 therefore shows at once if a module touches another kind or the wrong
    // byte.
    const std::vector<Msg> mixed = {{0x90, 5, 5}, {0x80, 5, 0}, {0xA0, 5, 5}, {0xB0, 5, 5}, {0xC0, 5, 0}, {0xD0, 5, 0}, {0xE0, 5, 5}, {0xF5, 0, 0}};
    runMIDICases<MIDICCRemapperMulti>({
        {"identity", {}, mixed, mixed},
        {"1 to 11", {{1, 11}}, {{0xB0, 1, 0x40}, {0xB0, 2, 0x40}}, {{0xB0, 11, 0x40}, {0xB0, 2, 0x40}}},
        {"only controllers", {{5, 9}}, mixed, {{0x90, 5, 5}, {0x80, 5, 0}, {0xA0, 5, 5}, {0xB0, 9, 5}, {0xC0, 5, 0}, {0xD0, 5, 0}, {0xE0, 5, 5}, {0xF5, 0, 0}}},
    });
    runMIDICases<MIDIPCRemapperMulti>({
        {"only programs", {{5, 9}}, mixed, {{0x90, 5, 5}, {0x80, 5, 0}, {0xA0, 5, 5}, {0xB0, 5, 5}, {0xC0, 9, 0}, {0xD0, 5, 0}, {0xE0, 5, 5}, {0xF5, 0, 0}}},
    });
    runMIDICases<MIDINoteRemapperMulti>({
        {"only notes", {{5, 9}}, mixed, {{0x90, 9, 5}, {0x80, 9, 0}, {0xA0, 5, 5}, {0xB0, 5, 5}, {0xC0, 5, 0}, {0xD0, 5, 0}, {0xE0, 5, 5}, {0xF5, 0, 0}}},
    });
    runMIDICases<MIDIAftertouchRemapperMulti>({
        {"only poly pressure", {{5, 9}}, mixed, {{0x90, 5, 5}, {0x80, 5, 0}, {0xA0, 9, 5}, {0xB0, 5, 5}, {0xC0, 5, 0}, {0xD0, 5, 0}, {0xE0, 5, 5}, {0xF5, 0, 0}}},
    });
    // This table has 16 entries, 0 to 15, so 16 is the first value that passes as it came.
    runMIDICases<MIDIChannelPressureRemapperMulti>({
        {"3 to 9, 16 and up unchanged", {{3, 9}}, {{0xD2, 3, 0}, {0xD2, 16, 0}, {0xB0, 3, 3}}, {{0xD2, 9, 0}, {0xD2, 16, 0}, {0xB0, 3, 3}}},
    });
    // The low four bits of 0xF0 and 0xF8 are 0 and 8, just the entries changed here. If they were
    // read as channels, both system messages would turn into others.
    runMIDICases<MIDIChannelRemapperMulti>({
        {"channel 1 to 10, system messages unchanged", {{0, 9}, {8, 3}}, {{0x90, 0x3C, 0x64}, {0xF8, 0, 0}, {0xF0, 0, 0}},
         {{0x99, 0x3C, 0x64}, {0xF8, 0, 0}, {0xF0, 0, 0}}},
    });
}

TEST(MIDIMultiRemapperTest, DataBytesWithoutAnEntryPassUnchanged) {
    MIDIDriven<MIDINoteRemapperMulti> m;
    // The reversed table leaves no entry equal to its own number, so a byte that comes out
    // unchanged was not looked up. 128 is the first value beyond the table.
    for (std::int32_t i = 0; i < 128; ++i)
        m.set(i, 127 - i);
    m.run(std::vector<Msg>{{0x90, 200, 1}, {0x90, 128, 1}, {0x90, 0, 1}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 200, 1}, {0x90, 128, 1}, {0x90, 127, 1}}));
}

TEST(MIDIMultiRemapperTest, EntriesFromALayoutAreClampedIntoTheTable) {
    MIDIDriven<MIDIChannelRemapperMulti> channel;
    // The limit depends on the table: 200 becomes 15 for a channel, giving status 0x9F, but 127
    // for a controller. The -7 below becomes 0.
    channel.setParameter(0, std::string("200"));
    channel.parameterChanged(ParamAllChanged, nullptr);
    channel.run(std::vector<Msg>{{0x90, 1, 1}});
    EXPECT_EQ(channel.outMsgs(), (std::vector<Msg>{{0x9F, 1, 1}}));
    MIDIDriven<MIDICCRemapperMulti> cc;
    cc.setParameter(3, std::string("200"));
    cc.setParameter(4, std::string("-7"));
    cc.parameterChanged(ParamAllChanged, nullptr);
    cc.run(std::vector<Msg>{{0xB0, 3, 1}, {0xB0, 4, 1}});
    EXPECT_EQ(cc.outMsgs(), (std::vector<Msg>{{0xB0, 127, 1}, {0xB0, 0, 1}}));
}

TEST(MIDIMultiRemapperTest, OctaveLinkShiftsEveryOctaveThatStaysInRange) {
    struct LinkCase {
        std::int32_t entry;
        double value;
        std::vector<std::pair<std::int32_t, std::int32_t>> expected;  // entry, value
    };
    // The linked entries move by the same distance. Setting 60 to 62 is a shift of 2, so 48
    // becomes 50 and 120 becomes 122, while 61 is no octave of 60 and stays. Setting 0 to 10 would
    // take 120 to 130, above 127, so that entry keeps its value while 108 still goes to 118.
    const LinkCase cases[] = {
        {60, 62, {{48, 50}, {36, 38}, {24, 26}, {12, 14}, {0, 2}, {72, 74}, {84, 86}, {96, 98}, {108, 110}, {120, 122}, {61, 61}}},
        {0, 10, {{12, 22}, {108, 118}, {120, 120}}},
        {120, 127, {{108, 115}, {0, 7}}},
    };
    for (const LinkCase& c : cases) {
        MIDIDriven<MIDINoteRemapperMulti> m;
        // The link must be on before the entry changes, since it is the change of the entry that
        // moves the others.
        m.set(MIDIMultiRemapper::OctaveLinkId, 1);
        m.set(c.entry, c.value);
        for (const auto& [entry, v] : c.expected)
            EXPECT_EQ(m.get(entry), v) << c.entry << " -> " << entry;
        // The parameters read above and the table used for playing must agree, so the same entries
        // are sent through as notes too.
        std::vector<Msg> in, out;
        for (const auto& [entry, v] : c.expected) {
            in.push_back({0x90, static_cast<std::uint8_t>(entry), 1});
            out.push_back({0x90, static_cast<std::uint8_t>(v), 1});
        }
        m.run(in);
        EXPECT_EQ(m.outMsgs(), out) << c.entry;
    }
    MIDIDriven<MIDIAftertouchRemapperMulti> unlinked;
    unlinked.set(60, 62);
    EXPECT_EQ(unlinked.get(48), 48);
    EXPECT_EQ(unlinked.get(72), 72);
    // A report of all parameters propagates nothing.
    MIDIDriven<MIDIAftertouchRemapperMulti> reloaded;
    // Stored settings bring a value for every entry; moving the octaves of 60 at that point would
    // overwrite values that were stored on purpose.
    reloaded.set(MIDIMultiRemapper::OctaveLinkId, 1);
    reloaded.setParameter(60, std::string("62"));
    reloaded.parameterChanged(ParamAllChanged, nullptr);
    EXPECT_EQ(reloaded.get(48), 48);
}

TEST(MIDIMultiRemapperTest, NamesAndChoiceLists) {
    // The entry also serves as the index of its own choice, whose text may differ from the
    // parameter's name. A failed ASSERT leaves only this lambda, before the null pointer is used,
    // and the checks after it still run.
    const auto check = [](Vorbel& m, std::int32_t entry, const char* name, const char* choice, const char* list) {
        Parameter* p = m.getParameter(entry);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), name);
        EXPECT_EQ(p->getChoices()[static_cast<std::size_t>(entry)], choice);
        std::string cache;
        EXPECT_TRUE(p->getProperty("cachedChoiceName", cache));
        EXPECT_EQ(cache, list);
    };
    MIDIDriven<MIDICCRemapperMulti> cc;
    check(cc, 7, " CC#  7", " CC#  7 : Channel Volume", "MIDICCs");
    MIDIDriven<MIDIPCRemapperMulti> pc;
    check(pc, 5, " Program Change #   5", " Program Change #  5", "MIDIPCs");
    MIDIDriven<MIDIChannelRemapperMulti> ch;
    // Channels are counted from 0 in the table and from 1 in the text.
    check(ch, 0, "Channel: 1", "Channel: 1", "MIDIChannels");
    MIDIDriven<MIDIAftertouchRemapperMulti> at;
    check(at, 60, "C5 Aftertouch:  60", "C5 Aftertouch:  60", "MIDIAftertouchs");
    MIDIDriven<MIDIChannelPressureRemapperMulti> cp;
    check(cp, 15, "Channel Pressure:16", "Channel Pressure:16", "MIDIChannelPressures");
    // Entry 15 is shown as 16 and is the last one, so there is no parameter 16.
    EXPECT_EQ(cp.getParameter(16), nullptr);
}

} // namespace midi_multi_remapper_test
} // namespace kestro
