/*
 * Runs MIDI events through two event monitors, one listing raw bytes under a header and one
 * listing descriptive texts, and checks the text they publish. A block run turns events into lines
 * and forwards them; the idle call then moves the finished text into the activity parameter. The
 * render side holds a new text back until the idle side took the last, so the order of run and
 * published decides what a test sees. Freeze and clear take effect through the same path.
 */
#include "modules/monitors/MIDIMonitor.h"
#include "modules/monitors/MIDIMonitor2.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/MIDIModuleDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace midi_monitor_test {

using test::MIDIDriven;
using test::Msg;

// The idle call has to come before the read, as it is what updates the parameter.
template <class M>
std::string published(MIDIDriven<M>& m) {
    m.onNonGuiIdle();
    std::string text;
    m.getParameter(EventMonitor::ActivityId)->getValueAsString(text);
    return text;
}

// Takes texts with or without a final break: "a\nb" and "a\nb\n" both give two lines. An empty
// line between two breaks is kept, and an empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size())
                lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(MIDIMonitorTest, RawLinesUnderTheHeader) {
    MIDIDriven<MIDIMonitor> m(0);
    EXPECT_EQ(published(m), MIDIMonitor::kHeader);  // nothing new to publish yet
    m.run(std::vector<Msg>{{0x99, 0x3C, 0x00, 3}, {0x90, 0x3C, 0x64, 7}, {0xB0, 0x07, 0x7F, 9}, {0xE0, 0x00, 0x40, 10}});
    const std::uint64_t t = m.getCurrentTime();
    char first[64];
    // The fields are the block time in eight hex digits, then the offset, status, two data bytes
    // and channel in hex, then the short text. Status 99 is channel 10, shown as 0A.
    std::snprintf(first, sizeof first, "%08llX 003 99 3C 00 0A Note Off(C5)", static_cast<unsigned long long>(t));
    const auto lines = linesOf(published(m));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Tick     BO  ST D1 D2 CH Event");
    EXPECT_EQ(lines[1], first);
    // The time is cut off at the first space, so these lines compare from the offset on.
    EXPECT_EQ(lines[2].substr(lines[2].find(' ')), " 007 90 3C 64 01 Note On (C5)");
    EXPECT_EQ(lines[3].substr(lines[3].find(' ')), " 009 B0 07 7F 01 CC(7)");
    EXPECT_EQ(lines[4].substr(lines[4].find(' ')), " 00A E0 00 40 01 Pitch Bend");
}

TEST(MIDIMonitorTest, DescriptiveLinesWithoutHeader) {
    MIDIDriven<MIDIMonitor2> m(0);
    EXPECT_FALSE(m.getParameter(EventMonitor::ActivityId)->isEditable());
    m.run(std::vector<Msg>{{0x90, 0x3C, 0x64, 0}, {0x9F, 0x3C, 0x00, 1}, {0xE0, 0x7F, 0x7F, 2}});
    EXPECT_EQ(published(m), "Chn:  1 Note On ( 60 -   C5): 100\nChn: 16 Note Off( 60 -   C5):   0\n"
                            "Chn:  1 Pitch Bend: 8191");
}

// More events than the ring holds: the newest lines remain, oldest first.
TEST(MIDIMonitorTest, RingKeepsTheNewestLines) {
    struct Case {
        bool raw;
        std::size_t ring;
    };
    // The raw monitor keeps 62 lines below its header, the descriptive one 63 without a header.
    // Out of 100 events numbered from 0, the oldest left are therefore 38 and 37.
    for (const Case c : {Case{true, 62}, Case{false, 63}}) {
        std::unique_ptr<test::MIDIDriver> driver;
        if (c.raw)
            driver = std::make_unique<MIDIDriven<MIDIMonitor>>(0);
        else
            driver = std::make_unique<MIDIDriven<MIDIMonitor2>>(0);
        std::vector<Msg> events;
        for (int k = 0; k < 100; ++k)
            events.push_back({0xB0, static_cast<std::uint8_t>(k), 1, 0});
        driver->input() = test::midiEvents(events);
        driver->runHeld();
        auto& monitor = dynamic_cast<EventMonitor&>(driver->module());
        monitor.onNonGuiIdle();
        std::string text;
        monitor.getParameter(EventMonitor::ActivityId)->getValueAsString(text);
        auto lines = linesOf(text);
        // The header is no event line, so it goes before the count.
        if (c.raw)
            lines.erase(lines.begin());
        ASSERT_EQ(lines.size(), c.ring);
        const int oldest = 100 - static_cast<int>(c.ring);
        // The two forms pad differently: the raw line has "CC(38)", the descriptive one pads the
        // number to three places, "CC( 37)".
        EXPECT_NE(lines.front().find(c.raw ? "CC(" + std::to_string(oldest) + ")" : "CC( " + std::to_string(oldest)),
                  std::string::npos)
            << lines.front();
        EXPECT_NE(lines.back().find(c.raw ? "CC(99)" : "CC( 99)"), std::string::npos) << lines.back();
        EXPECT_EQ(driver->out().size(), 100u);  // every event forwarded
    }
}

TEST(MIDIMonitorTest, FreezeAndClear) {
    MIDIDriven<MIDIMonitor> m(0);
    m.run(std::vector<Msg>{{0x90, 0x3C, 0x64, 0}});
    const std::string before = published(m);

    m.set(EventMonitor::FreezeId, 1);
    m.run(std::vector<Msg>{{0x90, 0x3D, 0x64, 0}, {0x80, 0x3D, 0x00, 1}});
    // Freezing stops the text only; the events still pass through to the output.
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 0x3D, 0x64, 0}, {0x80, 0x3D, 0x00, 1}}));
    EXPECT_EQ(published(m), before);

    // Clear while frozen: dropped, and the button returns.
    m.set(EventMonitor::ClearId, 1);
    // A press is handled by the next block, so an empty run is needed before the button reads 0
    // again.
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.get(EventMonitor::ClearId), 0.0);
    EXPECT_EQ(published(m), before);

    m.set(EventMonitor::FreezeId, 0);
    // The press made while frozen was not kept for later, so clear has to be pressed again after
    // the freeze ends.
    m.set(EventMonitor::ClearId, 1);
    m.run(std::vector<Msg>{});
    EXPECT_EQ(m.get(EventMonitor::ClearId), 0.0);
    // After a clear the header is followed by a break, unlike the bare header of a new monitor.
    // The monitor without a header goes back to an empty text.
    EXPECT_EQ(published(m), std::string(MIDIMonitor::kHeader) + "\n");

    MIDIDriven<MIDIMonitor2> m2(0);
    m2.run(std::vector<Msg>{{0x90, 0x3C, 0x64, 0}});
    EXPECT_EQ(published(m2), "Chn:  1 Note On ( 60 -   C5): 100");
    m2.set(EventMonitor::ClearId, 1);
    m2.run(std::vector<Msg>{});
    EXPECT_EQ(published(m2), "");
}

// Texts the idle side has not taken yet are not overwritten under it; the
// newest one goes over after it took the last.
TEST(MIDIMonitorTest, NewestTextWaitsForTheIdleSide) {
    MIDIDriven<MIDIMonitor2> m(0);
    m.run(std::vector<Msg>{{0xF8, 0, 0, 0}});
    m.run(std::vector<Msg>{{0xFA, 0, 0, 0}});  // pending: kept as a draft
    EXPECT_EQ(published(m), "Clock");
    // An empty block is enough to hand over the draft, so a text held back needs no further event
    // to appear.
    m.run(std::vector<Msg>{});
    EXPECT_EQ(published(m), "Clock\nStart");
}

TEST(MIDIMonitorTest, PlainVariantWithoutCableDoesNothing) {
    MIDIDriven<MIDIMonitor> m(1);
    EXPECT_EQ(m.outputCount(), 0u);
    m.input() = test::midiEvents({{0x90, 0x3C, 0x64, 0}});
    // The event is in the input, yet without a cable the tick leaves the text at the header.
    m.clockTick(0, false);
    EXPECT_EQ(published(m), MIDIMonitor::kHeader);
    EXPECT_FALSE(m.getParameter(EventMonitor::FreezeId)->isSaveable());
    EXPECT_FALSE(m.getParameter(EventMonitor::ActivityId)->isSaveable());
}

TEST(MIDIMonitorTest, RenderPathDoesNotAllocate) {
    MIDIDriven<MIDIMonitor> m(0);
    std::vector<MIDIEvent> events;
    // 200 events per block are far more than the 62 lines kept, so each block also overwrites
    // older lines.
    for (int k = 0; k < 200; ++k)
        events.push_back(test::midiEvent(0x90, static_cast<std::uint8_t>(k & 127), 100, k % 64));
    // The output needs room for all forwarded events up front, or its growth would be counted as
    // an allocation of the render path.
    m.out().reserve(events.size());
    m.input() = events;
    m.runHeld();
    m.onNonGuiIdle();
    if (!test::AllocationCounter::available())
        GTEST_SKIP() << "allocation counting unavailable";
    test::AllocationCounter counter;
    // The idle side does not run in this loop, so the later blocks also cover the path where a
    // text is still waiting.
    for (int b = 0; b < 4; ++b) {
        m.input() = events;
        m.runHeld();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace midi_monitor_test
} // namespace kestro
