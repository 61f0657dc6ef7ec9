#include "modules/values/SampleMap.h"

#include "tests/fixtures/AllocationCounter.h"
#include "tests/fixtures/LogCapture.h"
#include "tests/fixtures/ModeFade.h"
#include "tests/fixtures/ModuleHarness.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/modules/values/ValuesTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include <sys/resource.h>

namespace kestro::test {
namespace sample_map_test {

using namespace values_support;
using Map = ValuesDriven<SampleMap>;

// One sample of the eight inputs: read, write (index, value), clear, clear all.
struct Op {
    double readIndex = 0, read = 0, writeIndex = 0, write = 0, writeValue = 0, clearIndex = 0, clear = 0,
           clearAll = 0;
};

std::vector<double> step(Map& m, const Op& o) {
    return m.sample({o.readIndex, o.read, o.writeIndex, o.write, o.writeValue, o.clearIndex, o.clear, o.clearAll});
}

// Writes values at indexes 0, 1, ... one sample each, then saves.
void storeAndSave(Map& m, const std::vector<double>& values) {
    m.beginSampleMode();
    for (std::size_t k = 0; k < values.size(); ++k)
        step(m, {.writeIndex = static_cast<double>(k), .write = 1, .writeValue = values[k]});
    m.endSampleMode();
    m.preSave();
}

// A map read from the saved attribute text.
void load(Map& m, const std::string& text) {
    m.setAttribute("mapContents", text);
    m.postLoad();
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SampleMapTest, ReadWriteClearInOneSample) {
    Map m;
    m.beginSampleMode();
    EXPECT_EQ(step(m, {.readIndex = 3, .read = 1}), (std::vector<double>{0, 0}));
    EXPECT_EQ(step(m, {.readIndex = 3, .read = 1, .writeIndex = 3, .write = 1, .writeValue = 0.5}),
              (std::vector<double>{0, 1}));  // the read sees the value before the write
    EXPECT_EQ(step(m, {.readIndex = 3.9, .read = 1}), (std::vector<double>{0.5, 1}));
    EXPECT_EQ(step(m, {.readIndex = 3, .read = 0.999}), (std::vector<double>{0, 1}));
    EXPECT_EQ(step(m, {.writeIndex = -2.9, .write = 1, .writeValue = 7}), (std::vector<double>{0, 2}));
    EXPECT_EQ(step(m, {.readIndex = -2, .read = 1}), (std::vector<double>{7, 2}));
    EXPECT_EQ(step(m, {.writeIndex = 9, .write = 1, .writeValue = 1, .clearIndex = 9, .clear = 1}),
              (std::vector<double>{0, 2}));
    EXPECT_EQ(step(m, {.writeIndex = 9, .write = 2.0, .writeValue = 1}), (std::vector<double>{0, 2}));
    EXPECT_EQ(step(m, {.writeIndex = 4, .write = 1, .writeValue = 1, .clearAll = 1}), (std::vector<double>{0, 0}));
    m.endSampleMode();
}

TEST(SampleMapTest, MapTextBothWays) {
    Map m;
    m.beginSampleMode();
    step(m, {.writeIndex = 10, .write = 1, .writeValue = -2});
    step(m, {.writeIndex = 3, .write = 1, .writeValue = 0.5});
    m.endSampleMode();
    EXPECT_EQ(m.mapText(), "3;0.500000;10;-2.0;");
    struct Case {
        const char* text;
        std::string expected;
    };
    for (const Case& c : {Case{"5;abc;6;1.5;", "6;1.500000;"}, Case{"1;2;3", "1;2.0;"}, Case{"7;2,5;", "7;2.500000;"},
                          Case{"1;0.25", "1;0.250000;"}, Case{"", ""}, Case{"4294967297;1;", "1;1.0;"},
                          Case{"2;1;2;3;", "2;3.0;"}}) {
        SCOPED_TRACE(c.text);
        m.readMapText(c.text);
        EXPECT_EQ(m.mapText(), c.expected);
    }
}

// Values that are not finite come back from the text they are saved as:
// the store keeps every entry over a save and a load.
TEST(SampleMapTest, ValuesThatAreNotFiniteComeBackFromTheirText) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> values = {inf, -inf, nan, -nan, 0.5};
    Map saved;
    storeAndSave(saved, values);
    Map loaded;
    load(loaded, saved.getAttribute("mapContents"));
    loaded.beginSampleMode();
    for (std::size_t k = 0; k < values.size(); ++k) {
        SCOPED_TRACE(values[k]);
        const std::vector<double> out = step(loaded, {.readIndex = static_cast<double>(k), .read = 1});
        EXPECT_EQ(out[1], static_cast<double>(values.size()));
        EXPECT_EQ(std::isnan(out[0]), std::isnan(values[k]));
        EXPECT_EQ(std::signbit(out[0]), std::signbit(values[k]));
        if (!std::isnan(values[k])) {
            EXPECT_EQ(out[0], values[k]);
        }
    }
    loaded.endSampleMode();
    EXPECT_EQ(loaded.mapText(), saved.mapText());
}

// Stored values come back exactly, not to six decimals (1/128 came back
// as 0.007812, 0.5 + 2^-21 as 0.5); values six decimals hold keep that
// text. The values pass the inputs of either sample width unchanged.
TEST(SampleMapTest, SavedValuesComeBackExactly) {
    const std::vector<double> values = {0.0078125, 0.5, 0.5 + 0x1p-21, -1234.56787109375, 0.25, 3.0};
    Map saved;
    storeAndSave(saved, values);
    const std::string text = saved.getAttribute("mapContents");
    EXPECT_EQ(text, "0;0.0078125;1;0.500000;2;0.5000004768371582;3;-1234.56787109375;4;0.250000;5;3.0;");
    Map loaded;
    load(loaded, text);
    loaded.beginSampleMode();
    for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(step(loaded, {.readIndex = static_cast<double>(k), .read = 1})[0], values[k]) << text;
    loaded.endSampleMode();
}

TEST(SampleMapTest, AttributeAndFilesKeepTheStore) {
    TempFolder folder;
    Map m;
    m.readMapText("1;0.25;");
    m.preSave();
    EXPECT_EQ(m.getAttribute("mapContents"), "1;0.250000;");
    const std::string path = folder / "map.txt";
    m.saveMap(path);
    EXPECT_EQ(fileText(path), "1;0.250000;");
    m.readMapText("");
    m.loadMap(path);
    EXPECT_EQ(m.mapText(), "1;0.250000;");
    // An empty file, as saving an empty store writes, changes nothing.
    m.saveMap(folder / "empty.txt");
    m.loadMap(folder / "empty.txt");
    EXPECT_EQ(m.mapText(), "1;0.250000;");
    // A save that cannot be written leaves the old file whole.
    m.readMapText("2;3;");
    m.saveMap(folder / "no-such-folder/map.txt");
    EXPECT_EQ(fileText(path), "1;0.250000;");
    m.setAttribute("mapContents", "");
    m.postLoad();
    EXPECT_EQ(m.mapText(), "");
}

// A recall of an index past the bank recalls nothing: what was written
// since the last load stays; a preset that exists brings its store back.
TEST(SampleMapTest, ARecallPastTheBankKeepsTheStore) {
    Map m;
    m.setAttribute("mapContents", "1;2;");
    m.postLoad();
    m.beginSampleMode();
    step(m, {.writeIndex = 5, .write = 1, .writeValue = 3});
    m.endSampleMode();
    m.set(ParamPresetNumber, 0.0);  // no preset yet
    EXPECT_EQ(m.mapText(), "1;2.0;5;3.0;");
    m.addPreset(true, true);
    m.beginSampleMode();
    step(m, {.writeIndex = 6, .write = 1, .writeValue = 4});
    m.endSampleMode();
    m.recallPreset(3);
    EXPECT_EQ(m.mapText(), "1;2.0;5;3.0;6;4.0;");
    m.recallPreset(0);
    EXPECT_EQ(m.mapText(), "1;2.0;5;3.0;");
}

// Recalling a preset, and all parameters reported changed, leave a fade
// between processing modes running: a preset that holds Mute fades the
// read value out over the 6 ms fade as setting the mode does, one that
// holds Process fades it in from a muted map, and the report one block
// into a fade to Mute lets it go on. The store is read all the same.
TEST(SampleMapTest, APresetOrAllParametersChangedKeepAModeFade) {
    enum class Step { RecallMute, RecallProcess, AllChanged };
    for (const Step step : {Step::RecallMute, Step::RecallProcess, Step::AllChanged}) {
        SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(step));
        SampleMap m;
        ModuleHarness h(m, 64, 44100);
        ASSERT_EQ(h.dspInfo().fadeLength, kModeFade44k);
        m.setAttribute("mapContents", "0;0.5;");
        m.postLoad();
        h.setConstantInput(1, 1.0, 1 << 13);  // read index 0 on every sample
        const auto before = h.runBlocks(512);
        ASSERT_EQ(before.samples[0].back(), 0.5);
        const bool toMute = step != Step::RecallProcess;
        HarnessOutputs out;
        if (step == Step::AllChanged) {
            m.setProcessingMode(ModeMute, false);
            out = h.runBlocks(64);
            m.parameterChanged(ParamAllChanged, nullptr);
            const auto rest = h.runBlocks(448);
            out.samples[0].insert(out.samples[0].end(), rest.samples[0].begin(), rest.samples[0].end());
        } else {
            m.setProcessingMode(toMute ? ModeMute : ModeProcess, false);
            m.addPreset(false, true);
            const std::string kept = m.mapText();
            m.setProcessingMode(toMute ? ModeProcess : ModeMute, false);
            m.readMapText("0;0.25;");
            h.runBlocks(1024);
            m.recallPreset(0);
            EXPECT_EQ(m.mapText(), kept);
            out = h.runBlocks(512);
        }
        ASSERT_EQ(out.samples[0].size(), 512u);
        EXPECT_EQ(modeFadeMisses(out.samples[0], 0.5, toMute), 0u);
    }
}

// The names in a folder.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Runs body with the process's file size limit at 4096 bytes: a write
// beyond it fails with EFBIG, root's too, instead of raising SIGXFSZ.
void withFileSizeLimit(const std::function<void()>& body) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 4096;
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    const bool limited = ::setrlimit(RLIMIT_FSIZE, &low) == 0;
    EXPECT_TRUE(limited);
    if (limited) {
        body();
        ::setrlimit(RLIMIT_FSIZE, &old);
    }
    std::signal(SIGXFSZ, previous);
}

// A save over an existing target that cannot be finished leaves the target
// as it was and nothing beside it, and logs why: the write cut short (a
// save that emptied the old file first would lose it here), and a target
// that is a folder (the rename refused).
TEST(SampleMapTest, AFailedSaveOverAFileKeepsItWholeAndLogsWhy) {
    TempFolder folder;
    Map m;
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += std::to_string(i) + ";0.5;";
    m.readMapText(text);
    ASSERT_GT(m.mapText().size(), 4096u);
    {
        std::ofstream(folder / "map.txt") << "1;0.250000;";
        std::filesystem::create_directory(folder / "maps");
        std::ofstream(folder / "maps/inside.txt") << "kept";
    }
    struct Case {
        const char* what;
        std::string target;
        int error;
        bool limited;
    };
    const Case cases[] = {
        {"write beyond the file size limit", folder / "map.txt", EFBIG, true},
        {"the target is a folder", folder / "maps", EISDIR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        if (c.limited)
            withFileSizeLimit([&] { m.saveMap(c.target); });
        else
            m.saveMap(c.target);
        EXPECT_EQ(fileText(folder / "map.txt"), "1;0.250000;");
        EXPECT_TRUE(std::filesystem::is_directory(folder / "maps"));
        EXPECT_EQ(fileText(folder / "maps/inside.txt"), "kept");
        EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"map.txt", "maps"}));
        EXPECT_TRUE(log.containsError("SampleMap, cannot write map file " + c.target + ": " + std::strerror(c.error)))
            << ::testing::PrintToString(log.messages());
    }
    // The same save with room goes through.
    m.saveMap(folder / "map.txt");
    EXPECT_EQ(fileText(folder / "map.txt"), m.mapText());
}

TEST(SampleMapTest, OSCFileMethodsUseOnlyTheProductFolders) {
    TempFolder folder;
    ScopedEnv data{"XDG_DATA_HOME", folder / "data"};
    const std::string product = folder / "data/Kestro/Vorbel";
    std::filesystem::create_directories(product);
    Map m;
    m.readMapText("1;2;");
    const std::string outside = folder / "osc.txt";
    m.handleOSCMessage("/a/map_save", {OSCArgument{OSCArgument::String, 0, 0.0f, outside}});
    EXPECT_FALSE(std::ifstream(outside).good());
    const std::string inside = product + "/osc.txt";
    m.handleOSCMessage("/a/map_save", {OSCArgument{OSCArgument::String, 0, 0.0f, inside}});
    EXPECT_EQ(fileText(inside), "1;2.0;");
    m.readMapText("");
    m.handleOSCMessage("/a/map_load", {OSCArgument{OSCArgument::String, 0, 0.0f, inside}});
    EXPECT_EQ(m.mapText(), "1;2.0;");
    m.handleOSCMessage("/a/map_load", {OSCArgument{OSCArgument::Int32, 3, 0.0f, ""}});
    EXPECT_EQ(m.mapText(), "1;2.0;");
    std::string help;
    EXPECT_TRUE(m.getOSCMethodHelp("map_load", help));
    EXPECT_EQ(help, "Load a file and use it to set map contents:\n[string]");
}

// Writes beyond the reserved room are dropped and counted, never made room
// for on the render thread; the idle tick makes room for the next ones.
TEST(SampleMapTest, RoomIsMadeOnTheIdleTick) {
    Map m;
    std::vector<double> index(kBlock), ones(kBlock, 1.0);
    m.setAudio(SampleMap::WriteTriggerIn, ones);
    int written = 0;
    AllocationCounter counter;
    for (int b = 0; b < 100; ++b) {
        for (int s = 0; s < kBlock; ++s)
            index[static_cast<std::size_t>(s)] = written++;
        m.setAudio(SampleMap::WriteIndexIn, index);
        m.runHeld();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(m.audioOut(SampleMap::CountOut).back(), 4096.0);
    EXPECT_EQ(m.droppedWrites(), 6400u - 4096u);
    m.onNonGuiIdle();
    m.runHeld();
    EXPECT_EQ(m.audioOut(SampleMap::CountOut).back(), 4096.0 + kBlock);
}

} // namespace sample_map_test
} // namespace kestro::test
