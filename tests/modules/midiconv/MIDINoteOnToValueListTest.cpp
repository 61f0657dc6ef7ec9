/*
 * Drives a module that parses a text of numbers into a list and moves one output parameter to the
 * next entry on each note on. A new text takes effect only after it is stored and the parameter
 * update has fired. The index goes back to 0 on a trigger, or when a new list is too short for it.
 * A change made on the render thread is only noted there, and a command run later swaps the list.
 */
#include "modules/midiconv/MIDINoteOnToValueList.h"
#include "tests/fixtures/MIDIModuleDriver.h"
#include "tests/fixtures/RenderThreadChange.h"

namespace kestro {
namespace value_list_test {

using test::MIDIDriven;
using test::Msg;
using L = MIDINoteOnToValueList;

// Stores the text first, then fires the update that makes the module rebuild its list. The render
// thread test does the two steps apart so that the second can run on another thread.
void setValues(MIDIDriven<L>& m, const std::string& text) {
    m.setParameter(m.getParameter(L::ValuesId), text);
    m.fireParameterUpdate(m.getParameter(L::ValuesId), true);
}

TEST(MIDINoteOnToValueListTest, NoteOnsStepAndTriggersResetOnce) {
    MIDIDriven<L> m;
    EXPECT_EQ(m.getChannels(DirectionInput)[0].kind, PortKind::MIDI);
    EXPECT_EQ(m.getChannels(DirectionInput)[1].name, "Input Trigger for reset");
    setValues(m, "0.1;0.2;0.3");
    std::vector<double> seen;
    for (int k = 0; k < 3; ++k) {
        // The index moves before the entry is read, so the first note gives entry 1, 0.2, and the
        // third wraps to entry 0. The message of velocity 0 is a note end and does not step.
        m.run(std::vector<Msg>{{0x90, 1, 1, 5}, {0x90, 1, 0, 6}});
        seen.push_back(m.get(L::ModulationId));
    }
    EXPECT_EQ(seen, (std::vector<double>{0.2, 0.3, 0.1}));

    std::vector<double> trigger(64, 0.0);
    trigger[10] = 1.0;
    // Stays below the threshold of 1; a reset here would come after both notes and leave 0.1.
    trigger[40] = 0.999;
    m.setAudio(0, trigger);
    m.run(std::vector<Msg>{{0x90, 1, 1, 20}, {0x90, 1, 1, 30}});
    EXPECT_EQ(m.get(L::ModulationId), 0.3) << "one reset at 10, then entries 1 and 2";
    trigger.assign(64, 0.0);
    trigger[50] = 1.0;
    m.setAudio(0, trigger);
    m.run(std::vector<Msg>{{0x90, 1, 1, 20}});
    EXPECT_EQ(m.get(L::ModulationId), 0.1) << "a trigger after the last event still resets";
    EXPECT_EQ(m.currentIndex(), 0u);
}

TEST(MIDINoteOnToValueListTest, ClampsWrapsAndRebuilds) {
    MIDIDriven<L> m;
    setValues(m, "2;-1");
    // Entries are held to 0 .. 1 as they go out: entry 1, -1, gives 0, then entry 0, 2, gives 1.
    m.run(std::vector<Msg>{{0x90, 1, 1}});
    EXPECT_EQ(m.get(L::ModulationId), 0.0);
    m.run(std::vector<Msg>{{0x90, 1, 1}});
    EXPECT_EQ(m.get(L::ModulationId), 1.0);
    setValues(m, "1;2;3;4;5");
    for (int k = 0; k < 3; ++k)
        m.run(std::vector<Msg>{{0x90, 1, 1}});
    EXPECT_EQ(m.currentIndex(), 3u);
    // Index 3 does not fit a list of two, so it starts again at 0, not at 3 mod 2 = 1.
    setValues(m, "0.5;0.25");
    EXPECT_EQ(m.currentIndex(), 0u);
    setValues(m, " ");
    m.run(std::vector<Msg>{{0x90, 1, 1}});
    EXPECT_EQ(m.get(L::ModulationId), 0.0) << "an empty list gives the user minimum";

    OSCArgument text;
    text.type = OSCArgument::String;
    text.stringValue = "1;2;3";
    m.handleOSCMessage("/m/value_list_set", {text});
    EXPECT_EQ(m.getParameter(L::ValuesId)->getStringValue(), "1;2;3");
    OSCArgument number;
    number.type = OSCArgument::Float;
    // An argument that is not a string empties the text; it does not leave the old one in place.
    m.handleOSCMessage("/m/value_list_set", {number});
    EXPECT_EQ(m.getParameter(L::ValuesId)->getStringValue(), "");
    std::string help;
    EXPECT_TRUE(m.getOSCMethodHelp("value_list_set", help));
    EXPECT_EQ(help, "Set the value list :\n[string]");
}

// "Values" moved over a link, on the render thread, twice: nothing is
// allocated or locked there and the list in use stays; the one module
// command, run as the GUI thread runs it, takes the last text.
TEST(MIDINoteOnToValueListTest, ValuesChangedOnTheRenderThreadAreTakenByTheGuiThread) {
    for (const bool passthrough : {false, true}) {
        SCOPED_TRACE(passthrough);
        MIDIDriven<L> m(passthrough);
        auto& context = static_cast<test::FakeVorbelContext&>(*m.getContext());
        setValues(m, "0.1;0.2");
        std::size_t allocations = 0;
        for (const char* values : {"0.5;0.6;0.7", "0.8;0.9;0.25"}) {
            m.setParameter(m.getParameter(L::ValuesId), std::string(values));
            allocations += test::fireOnRenderThread(m, L::ValuesId);
        }
        // Allocations can be counted in some builds only, so the check is skipped in the others.
        if (test::AllocationCounter::available()) {
            EXPECT_EQ(allocations, 0u);
        }
        m.run(std::vector<Msg>{{0x90, 60, 100}});
        EXPECT_EQ(m.get(L::ModulationId), 0.2) << "the list before, until the command has run";
        EXPECT_EQ(test::runPostedCommands(context, m), 1u);
        std::vector<double> seen;
        for (int k = 0; k < 3; ++k) {
            m.run(std::vector<Msg>{{0x90, 60, 100}});
            seen.push_back(m.get(L::ModulationId));
        }
        // The swap keeps an index that still fits: the note before left it at 1, so the new list
        // goes on with entry 2, 0.25, and then wraps to 0.8.
        EXPECT_EQ(seen, (std::vector<double>{0.25, 0.8, 0.9}));
    }
}

TEST(MIDINoteOnToValueListTest, PassthroughOutputEqualsInput) {
    MIDIDriven<L> m(true);
    EXPECT_EQ(m.getTypeId(), "com.kestro.MIDINoteOnToValueList1");
    m.run(std::vector<Msg>{{0x90, 1, 1, 2}, {0xB0, 7, 7, 3}});
    EXPECT_EQ(m.outMsgs(), (std::vector<Msg>{{0x90, 1, 1, 2}, {0xB0, 7, 7, 3}}));
}

} // namespace value_list_test
} // namespace kestro
