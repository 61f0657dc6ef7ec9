/*
 * Tests the matrix modules through a harness that feeds them blocks and records the events they
 * post. Port names are set by direct call, command, attribute or preset and read back from the
 * ports or with findCustomIOName. An OSC rename takes effect in two stages: the handler posts a
 * command event, and the name changes when that command is executed. The remaining tests cover
 * fades between processing modes and, where the discrete form is built, how events of several
 * inputs share an output.
 */
#include "modules/routing/AudioMatrix.h"
#include "modules/routing/AudioMatrix2.h"
#include "modules/routing/DiscreteMatrix.h"

#include "engine/instance/InstanceEvent.h"
#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/ModeFade.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ModuleTestTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace matrix2_test {

using test::changeParameter;
using test::HarnessOutputs;
using test::ModuleHarness;

std::string portName(Vorbel& module, int direction, std::size_t k) { return module.getChannels(direction)[k].name; }

TEST(Matrix2Test, CustomNamesNamePortsMonoAndStereo) {
    AudioMatrix mono;
    ModuleHarness monoHarness(mono, 16);
    mono.setIOName(3, true, "Kick");
    mono.setIOName(5, false, "");
    EXPECT_EQ(portName(mono, DirectionInput, 3), "Kick");
    EXPECT_EQ(portName(mono, DirectionOutput, 5), "");
    // Default names count from 1 while indexes count from 0, so input 2 without a custom name is
    // "Input 3".
    EXPECT_EQ(portName(mono, DirectionInput, 2), "Input 3");

    AudioMatrix2 stereo(8, true);
    ModuleHarness stereoHarness(stereo, 16);
    // In stereo one name covers two channels: index 3 names channels 2 x 3 = 6 and 2 x 3 + 1 = 7,
    // with the side appended.
    stereo.setIOName(3, true, "Pads");
    EXPECT_EQ(portName(stereo, DirectionInput, 6), "Pads Left");
    EXPECT_EQ(portName(stereo, DirectionInput, 7), "Pads Right");
    std::string name = "unchanged";
    EXPECT_TRUE(stereo.findCustomIOName(3, true, name));
    EXPECT_EQ(name, "Pads");
    // The preset text shows that a failed lookup leaves the caller's string alone. It also shows
    // that input 3 and output 3 are named separately.
    name = "unchanged";
    EXPECT_FALSE(stereo.findCustomIOName(3, false, name));
    EXPECT_EQ(name, "unchanged");
    // A rate change rebuilds the ports; the custom names come back.
    stereoHarness.changeContext(32, 44100);
    EXPECT_EQ(portName(stereo, DirectionInput, 6), "Pads Left");
}

TEST(Matrix2Test, RenameCommands) {
    // A command counts as handled once its prefix matches, even if the index is out of range and
    // nothing is renamed.
    struct Case {
        const char* command;
        bool handled;
        bool input;
        std::int32_t index;  // -1: nothing renamed
    };
    // The index is read leniently: no digits give 0, and "+4x" gives 4 because reading stops at
    // the x. With 8 ports, 8 and -1 fall outside 0 to 7. Without the final underscore the prefix
    // does not match.
    const Case cases[] = {
        {"MATRIX_setInputName_2", true, true, 2},
        {"MATRIX_setOutputName_7", true, false, 7},
        {"MATRIX_setInputName_", true, true, 0},
        {"MATRIX_setInputName_+4x", true, true, 4},
        {"MATRIX_setInputName_8", true, true, -1},
        {"MATRIX_setOutputName_-1", true, false, -1},
        {"MATRIX_setInputName", false, true, -1},
        {"SOMETHING_else", false, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        AudioMatrix module;
        ModuleHarness harness(module, 16);
        EXPECT_EQ(module.executeCommand(c.command, "Named"), c.handled);
        // Looks at every index on both sides, so a rename that hits a wrong port, or the output
        // instead of the input, fails too.
        for (std::int32_t k = 0; k < 8; ++k) {
            std::string name;
            const bool expected = c.index == k;
            EXPECT_EQ(module.findCustomIOName(k, c.input, name), expected) << k;
            EXPECT_FALSE(module.findCustomIOName(k, !c.input, name)) << k;
        }
    }
}

TEST(Matrix2Test, OSCMethodsPostRenamesOnly) {
    AudioMatrix module;
    ModuleHarness harness(module, 16);
    std::vector<std::string> methods;
    module.getOSCMethods(methods);
    // Must hold before the next line, where size() - 2 would wrap around on a shorter list. The
    // list may hold other methods ahead of these two.
    ASSERT_GE(methods.size(), 2u);
    EXPECT_EQ(methods[methods.size() - 2], "input_name_set");
    EXPECT_EQ(methods.back(), "output_name_set");
    std::string help;
    EXPECT_TRUE(module.getOSCMethodHelp("input_name_set", help));
    EXPECT_EQ(help, "Set the name for an input:\n input number: [int] name: [string]");
    EXPECT_TRUE(module.getOSCMethodHelp("output_name_set", help));
    EXPECT_EQ(help, "Set the name for an output:\n output number: [int] name: [string]");

    // Fills the integer and float fields whatever the type, so the handler has to go by the type.
    // The String argument with 2 and "2" would otherwise pass as a valid index.
    auto arg = [](OSCArgument::Type type, std::int32_t i, const char* s) {
        OSCArgument a;
        a.type = type;
        a.intValue = i;
        a.floatValue = static_cast<float>(i);
        a.stringValue = s;
        return a;
    };
    struct Case {
        const char* address;
        std::vector<OSCArgument> arguments;
        const char* command;  // null: nothing posted
    };
    // A rename needs an Int32 index from 0 to 7 followed by a name. A Float index is refused even
    // when it is a whole number, and so is a message that lacks the name.
    const std::vector<Case> cases = {
        {"/vorbel/m/input_name_set", {arg(OSCArgument::Int32, 2, ""), arg(OSCArgument::String, 0, "Bass")},
         "MATRIX_setInputName_2"},
        {"/vorbel/m/output_name_set", {arg(OSCArgument::Int32, 7, ""), arg(OSCArgument::String, 0, "Out")},
         "MATRIX_setOutputName_7"},
        {"/vorbel/m/input_name_set", {arg(OSCArgument::Int32, 8, ""), arg(OSCArgument::String, 0, "x")}, nullptr},
        {"/vorbel/m/input_name_set", {arg(OSCArgument::Int32, -1, ""), arg(OSCArgument::String, 0, "x")}, nullptr},
        {"/vorbel/m/input_name_set", {arg(OSCArgument::String, 2, "2"), arg(OSCArgument::String, 0, "x")}, nullptr},
        {"/vorbel/m/input_name_set", {arg(OSCArgument::Float, 2, ""), arg(OSCArgument::String, 0, "x")}, nullptr},
        {"/vorbel/m/input_name_set", {arg(OSCArgument::Int32, 2, "")}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // One module serves all cases, so events posted for the case before have to go first.
        harness.context().events.clear();
        module.handleOSCMessage(c.address, c.arguments);
        const auto& events = harness.context().events;
        // The case with a single argument leaves the loop here, before arguments[1] is read
        // further down.
        if (!c.command) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        // The rename comes first and the refresh second, so that the refresh finds the new name in
        // place.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, ModuleCommand);
        EXPECT_EQ(std::string(events[0].uid), module.getUID());
        EXPECT_EQ(std::string(events[0].payload.texts.first), c.command);
        EXPECT_EQ(std::string(events[0].payload.texts.second), c.arguments[1].stringValue);
        EXPECT_EQ(std::string(events[1].payload.texts.first), Matrix2::kRefreshCommand);
        // The handler itself renamed nothing.
        std::string name;
        EXPECT_FALSE(module.findCustomIOName(c.arguments[0].intValue, true, name));
    }
}

TEST(Matrix2Test, NamesSavedAsAttributesAndLoadedBack) {
    AudioMatrix module;
    ModuleHarness harness(module, 16);
    module.setIOName(0, true, "Vox");
    module.setIOName(5, false, "FX send");
    module.preSave();
    std::vector<std::string> keys;
    // Keeps just the name attributes, as the module may save others. Ports without a custom name
    // get no key, hence two keys for sixteen ports.
    for (const std::string& key : module.getAttributeNames())
        if (key.find("IOName") != std::string::npos)
            keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"InputIOName0", "OutputIOName5"}));

    AudioMatrix loaded;
    ModuleHarness loadedHarness(loaded, 16);
    loaded.setAttribute("InputIOName0", "Vox");
    loaded.setAttribute("OutputIOName5", "FX send");
    loaded.setAttribute("InputIOName8", "beyond the matrix");
    // Names are taken over from the attributes here, so the attributes have to be set before this
    // call. Index 8 lies past the last port and is ignored.
    loaded.postLoad();
    EXPECT_EQ(portName(loaded, DirectionInput, 0), "Vox");
    EXPECT_EQ(portName(loaded, DirectionOutput, 5), "FX send");
    std::string name;
    EXPECT_FALSE(loaded.findCustomIOName(8, true, name));
}

TEST(Matrix2Test, PresetsCarryNames) {
    AudioMatrix module;
    ModuleHarness harness(module, 16);
    module.addPreset(false, true);  // preset 1: no names
    module.addPreset(false, true);
    // Presets are recalled by an index from 0, so this makes the second one current. The name set
    // next belongs to it and is stored when another preset is recalled.
    module.recallPreset(1);
    module.setIOName(2, true, "Later");
    module.recallPreset(0);  // stores preset 2 with the name first
    EXPECT_EQ(portName(module, DirectionInput, 2), "Input 3");
    std::string name;
    EXPECT_FALSE(module.findCustomIOName(2, true, name));
    EXPECT_EQ(std::string(harness.context().events.back().payload.texts.first), Matrix2::kRefreshCommand);
    module.recallPreset(1);
    EXPECT_EQ(portName(module, DirectionInput, 2), "Later");
}

// Recalling a preset, and the names' first reading (the grid panel
// opening), leave a fade between processing modes running: a preset that
// holds Mute fades the outputs out over the 6 ms fade (264 samples at
// 44.1 kHz, the last not used, by 1 - sin(i / 264 x pi / 2)) as setting the
// mode does, one that holds Process fades them in from a muted matrix, and
// the names read one block into a fade to Mute let it go on. The names of
// the preset are read all the same.
TEST(Matrix2Test, APresetOrTheFirstNameReadingKeepsAModeFade) {
    enum class Step { RecallMute, RecallProcess, NamesDuringFade };
    for (const Step step : {Step::RecallMute, Step::RecallProcess, Step::NamesDuringFade}) {
        SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(step));
        AudioMatrix m;
        ModuleHarness h(m, 64, 44100);
        // The expected curve is worked out for this length, so a different fade length stops the
        // test here instead of showing up as many missed samples.
        ASSERT_EQ(h.dspInfo().fadeLength, test::kModeFade44k);
        changeParameter(m, 0, 1);  // input 1 to output 1
        // 1 << 13 is 8192 samples, more than the 2048 that the longest step runs, so the input
        // never ends within a fade.
        h.setConstantInput(0, 0.5, 1 << 13);
        const auto before = h.runBlocks(512);
        ASSERT_DOUBLE_EQ(before.samples[0].back(), 0.5);
        const bool toMute = step != Step::RecallProcess;
        std::string name;
        HarnessOutputs out;
        if (step == Step::NamesDuringFade) {
            m.setProcessingMode(ModeMute, false);
            // Runs 64 of the 264 fade samples, so the name lookup that follows lands in the middle
            // of the fade. The other 448 are appended to give 512 samples, as in the other steps.
            out = h.runBlocks(64);
            EXPECT_FALSE(m.findCustomIOName(0, true, name));
            const auto rest = h.runBlocks(448);
            out.samples[0].insert(out.samples[0].end(), rest.samples[0].begin(), rest.samples[0].end());
        } else {
            // The preset stores the mode to fade to. The module is then put in the opposite mode,
            // with another name, so that the recall has both to change.
            m.setProcessingMode(toMute ? ModeMute : ModeProcess, false);
            m.setIOName(1, true, "Keys");
            m.addPreset(false, true);
            m.setProcessingMode(toMute ? ModeProcess : ModeMute, false);
            m.setIOName(1, true, "Other");
            // Lets the fade to the opposite mode finish, 1024 samples against 264, so that the
            // recall starts from a settled level.
            h.runBlocks(1024);
            m.recallPreset(0);
            EXPECT_TRUE(m.findCustomIOName(1, true, name));
            EXPECT_EQ(name, "Keys");
            out = h.runBlocks(512);
        }
        // 512 samples hold the whole fade of 264 and 248 samples after it.
        ASSERT_EQ(out.samples[0].size(), 512u);
        EXPECT_EQ(test::modeFadeMisses(out.samples[0], 0.5, toMute), 0u);
    }
}

#if VORBEL_HAS_DISCRETE
TEST(Matrix2Test, DiscreteMatrixCopiesEventsGroupedByInput) {
    using test::TimedEvent;
    for (std::int32_t n : {8, 16, 32, 64}) {
        SCOPED_TRACE(n);
        DiscreteMatrix module(n);
        ModuleHarness harness(module, 16);
        EXPECT_EQ(module.getTypeId(), "com.kestro.DiscreteMatrix_" + std::to_string(n));
        EXPECT_EQ(module.getTypeName(), "Discrete Matrix");
        EXPECT_EQ(module.getChannels(DirectionInput).size(), static_cast<std::size_t>(n));
        EXPECT_EQ(portName(module, DirectionInput, 0), "Discrete Input Port 1");
        // The parameters are the n x n cells and nothing else: for 8 ports they run from 0 to 63,
        // and 64 is null.
        EXPECT_EQ(module.getParameter(n * n), nullptr);
        // A timed event is a sample time, a value and an optional kind. No cell is on yet, so this
        // block must leave every output empty.
        harness.setDiscreteInput(0, {{3, 1.0}, {9, 2.0, 4}});
        harness.setDiscreteInput(1, {{1, 5.0}});
        auto out = harness.runBlocks(16);
        for (const auto& events : out.events)
            EXPECT_TRUE(events.empty());
        // (In 1, Out 3) and (In 2, Out 3), 1-based.
        changeParameter(module, 0 * n + 2, 1);
        // A cell's parameter is input x n + output, counted from 0. With 8 ports, input 1 to
        // output 3 is parameter 2 and input 2 to output 3 is parameter 10.
        changeParameter(module, 1 * n + 2, 1);
        // Times count from the start of the run, not of the block, so 16 + 3 is offset 3 of the
        // second block.
        harness.setDiscreteInput(0, {{16 + 3, 1.0}, {16 + 9, 2.0, 4}});
        harness.setDiscreteInput(1, {{16 + 1, 5.0}});
        out = harness.runBlocks(16);
        // Events are grouped by input, not sorted by time: the event of input 2 comes last
        // although its offset 1 is the earliest.
        ASSERT_EQ(out.events[2].size(), 3u);
        EXPECT_EQ(out.events[2][0].value, 1.0);
        EXPECT_EQ(out.events[2][1].kind, 4);
        EXPECT_EQ(out.events[2][2].value, 5.0);
        EXPECT_TRUE(out.events[0].empty());
    }
}

// Inputs routed to one output can bring more than its room of one event a
// sample (64 at block 64). The output keeps its room, with no allocation
// on the render thread, and the block ends on its latest event; an output
// fed by one full input still takes all of it.
TEST(Matrix2Test, DiscreteMatrixOutputsFedBySeveralInputsKeepTheirRoom) {
    using test::TimedEvent;
    struct Case {
        const char* what;
        bool secondFull;  // input 2 on every sample, else at offset 10 only
        double last;      // the value ending output 1's block
    };
    const Case cases[] = {
        {"two full inputs", true, 2063.0},
        {"the second input earlier", false, 1063.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiscreteMatrix module(8);
        ModuleHarness harness(module, 64);
        std::vector<TimedEvent> first, second;
        // Covers samples 64 to 191, the second and third blocks: allocations are counted in one
        // and the output is checked in the other. The value tells input and offset, so 2063 is
        // input 2 at offset 63.
        for (std::uint64_t t = 64; t < 3 * 64; ++t) {
            first.push_back({t, 1000.0 + static_cast<double>(t % 64)});
            if (c.secondFull || t % 64 == 10)
                second.push_back({t, 2000.0 + static_cast<double>(t % 64)});
        }
        harness.setDiscreteInput(0, first);
        harness.setDiscreteInput(1, second);
        // In 1 and In 2 to Out 1; In 1 alone to Out 2.
        changeParameter(module, 0 * 8 + 0, 1);
        changeParameter(module, 1 * 8 + 0, 1);
        changeParameter(module, 0 * 8 + 1, 1);
        harness.pullBlock();  // a quiet first block
        // Created right before the pull and read right after it, so that storage the test itself
        // allocates is not counted.
        test::AllocationCounter counter;
        harness.pullBlock();
        const std::size_t allocations = counter.count();
        if (test::AllocationCounter::available())
            EXPECT_EQ(allocations, 0u);
        const auto out = harness.runBlocks(64);
        ASSERT_EQ(out.events[0].size(), 64u);
        // Input 1 fills the 64 places first and keeps the first 63. The last place goes to the
        // latest event: input 2 at offset 63 replaces input 1's there, while a single event at
        // offset 10 is earlier and gets dropped.
        for (std::size_t i = 0; i + 1 < 64; ++i) {
            EXPECT_EQ(out.events[0][i].time, 128 + i);
            EXPECT_EQ(out.events[0][i].value, 1000.0 + static_cast<double>(i));
        }
        EXPECT_EQ(out.events[0].back().time, 128u + 63u);
        EXPECT_EQ(out.events[0].back().value, c.last);
        // One full input brings exactly 64 events, which just fit, so nothing is replaced and the
        // block ends on input 1's own 1063.
        ASSERT_EQ(out.events[1].size(), 64u);
        EXPECT_EQ(out.events[1].back().value, 1063.0);
    }
}
#endif

} // namespace matrix2_test
} // namespace kestro
