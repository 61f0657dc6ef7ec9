/*
 * Checks the text form of MIDI events, one line of a decimal frame and hexadecimal bytes each. One
 * test takes a list through parse and back through format, which shows the order and spelling the
 * other auhost tests compare against. The other feeds bad lines and expects an error with the line
 * number and an unchanged event list.
 */
#include "tools/auhost/lib/MidiEventList.h"

#include <gtest/gtest.h>

namespace kestro::auhost {
namespace midi_event_list_test {

TEST(MidiEventList, ParsesSortsAndFormatsBack) {
    std::vector<MidiEvent> events;
    std::string error;
    // The lines are out of order on purpose: parse sorts by frame, so the event at 20 moves last
    // and the two at 10 stay as they were written. Upper and lower case digits are both read,
    // while format writes lower case and drops the comments.
    ASSERT_TRUE(MidiEventList::parse("# comment\n\n20 80 3C 00 port=2\n10 c5 07\n10 F0 7E 01 F7  # sysex\n15 f8\n",
                                     events, error))
        << error;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].bytes, (std::vector<std::uint8_t>{0xC5, 0x07}));
    EXPECT_EQ(events[1].bytes.size(), 4u) << "equal frames keep their order";
    EXPECT_EQ(events[3].port, 2);
    EXPECT_EQ(MidiEventList::format(events), "10 c5 07\n10 f0 7e 01 f7\n15 f8\n20 80 3c 00 port=2\n");
}

TEST(MidiEventList, RefusesMalformedLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Parsing stops at the first bad line, so the second line of the "0, 5" row is not reported.
    // Lines count from 1.
    const Case cases[] = {
        {"x 90 3c 7f", "line 1: frame must be a non-negative whole number"},
        {"-1 90 3c 7f", "line 1: frame must be a non-negative whole number"},
        {"0\n5", "line 1: no bytes"},
        {"0 3c 7f", "line 1: first byte is not a status byte"},
        {"0 90 3c 80", "line 1: data byte above 7F"},
        {"0 90 3c", "line 1: status 90 needs 3 bytes"},
        {"0 c0 01 02", "line 1: status c0 needs 2 bytes"},
        {"0 f0 01 02", "line 1: system exclusive message must end with F7"},
        {"0 f0 01 90 f7", "line 1: status byte inside a system exclusive message"},
        {"0 90 3c 7f\n1 9g 00 00", "line 2: not a hexadecimal byte: 9g"},
        {"0 90 3c 7f port=300", "line 1: bad port: port=300"},
        {"0 123 3c 7f", "line 1: not a hexadecimal byte: 123"},
    };
    for (const auto& c : cases) {
        // The list starts with one event, so a parse that cleared it or added to it before failing
        // would change the size checked below.
        std::vector<MidiEvent> events{MidiEvent{}};
        std::string error;
        EXPECT_FALSE(MidiEventList::parse(c.text, events, error)) << c.text;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(events.size(), 1u) << "untouched";
    }
}

} // namespace midi_event_list_test
} // namespace kestro::auhost
