// The plug-in bundle of this build driven through the host program: its
// exports, what each flavour tells a host before and after initialising,
// renders of a pass-through layout, its idle on the host's main loop and the
// saved state.

#include "tests/fixtures/TestPaths.h"
#include "platform/au/PropertyList.h"
#include "platform/au/PropertyListXml.h"
#include "platform/log/TraceLog.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/LogFileLines.h"
#include "tests/tools/auhost/AuhostFixture.h"
#include "tools/auhost/lib/LayoutChunk.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <set>

namespace kestro::auhost::test {
namespace shell_bundle_test {

using Args = std::vector<std::string>;

const std::string kShellBundle = vorbel::test::besideTestProgram(VORBEL_SHELL_BUNDLE);
const std::string kBundleName = VORBEL_SHELL_BUNDLE_NAME;

// Tests here run a command of the host program through run(), then check its exit code, its
// printed text or the files it left. The folder behind path() links the steps: writeInput() puts
// in.wav there, renderThrough() reads it and writes the named output next to it, and readWav()
// loads that output for comparison with `in`.
class ShellBundleTest : public AuhostTest {
protected:
    // This is the copy inside the bundle, so the tests that pass --layout and those that leave it
    // out are about the same file.
    std::string layout() const { return kShellBundle + "/Contents/Resources/layouts/defaultAU.vorbel"; }

    // A stereo input of `frames` frames, no two samples alike.
    void writeInput(std::size_t frames) {
        WavFile input;
        input.sampleRate = 44100;
        input.channels.assign(2, std::vector<float>(frames));
        // The channels carry different signals, so swapped or duplicated channels show up in a
        // comparison. The second is a ramp that starts again every 2000 frames: frame 0 gives
        // -1000/2048 = -0.48828125, frame 1000 gives 0 and frame 1999 gives 999/2048. The divisor
        // is a power of two, so these values are exact as floats.
        for (std::size_t i = 0; i < frames; ++i) {
            input.channels[0][i] = std::sin(static_cast<float>(i) * 0.01f) * 0.5f;
            input.channels[1][i] = static_cast<float>(static_cast<int>(i % 2000) - 1000) / 2048.0f;
        }
        std::string error;
        ASSERT_TRUE(input.write(path("in.wav"), error)) << error;
        in = input;
    }

    // Needs writeInput() first, since in.wav is always the input. The options in `extra` go after
    // the fixed ones. The exit code is not checked here; callers assert it before they open the
    // output file.
    Result renderThrough(const std::string& out, const Args& extra) {
        Args args = {"render", kShellBundle, "--flavour", "effect", "--layout", layout(), "--in", path("in.wav"),
                     "--out", path(out)};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }

    // Compares with zero exactly, so one sample of any size makes the file count as not silent. A
    // file with no channels or no frames counts as silent, which lets the callers' EXPECT_FALSE
    // catch an empty output too.
    static bool silent(const WavFile& wav) {
        for (const auto& channel : wav.channels)
            for (float v : channel)
                if (v != 0.0f)
                    return false;
        return true;
    }

    // Takes the first matching line of the probe's output, in seconds. Without a match it records
    // a failure and returns -1, which no caller expects as a latency. The empty() test matters
    // because std::stod throws on an empty string, and that would hide the output printed with the
    // failure.
    double latencyAfterInitialise(const std::string& out) {
        std::smatch m;
        static const std::regex line("latency after initialise: ([0-9.e+-]+) s");
        EXPECT_TRUE(std::regex_search(out, m, line)) << out;
        return m.empty() ? -1.0 : std::stod(m[1]);
    }

    // Holds the samples of the last writeInput() call, the reference that rendered files are
    // compared with.
    WavFile in;
};

// Compares whole sets, so an additional exported symbol fails the test just as a missing one does.
// A new entry point has to be added to `expected` on purpose.
TEST_F(ShellBundleTest, ExportsExactlyTheTenEntryPoints) {
    const std::string so = kShellBundle + "/Contents/x86_64-linux/" + kBundleName + ".so";
    // popen() succeeds even when the shell cannot find nm. In that case nothing is read, `names`
    // stays empty and the set comparison below is what fails.
    std::unique_ptr<FILE, int (*)(FILE*)> nm(popen(("nm -D --defined-only '" + so + "'").c_str(), "r"), pclose);
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    std::array<char, 512> line{};
    while (fgets(line.data(), line.size(), nm.get())) {
        std::string text(line.data());
        // The symbol name is what follows the last space, without the newline: a line ending in "
        // T VorbelAUPluginEntry" yields "VorbelAUPluginEntry". A line with no space is taken
        // whole, because npos + 1 wraps round to 0.
        const auto space = text.find_last_of(' ');
        names.insert(text.substr(space + 1, text.find('\n') - space - 1));
    }
    const std::set<std::string> expected = {
        "VorbelAUPluginEntry",           "VorbelAUPluginFactory",
        "VorbelAUPluginEffectEntry",     "VorbelAUPluginEffectFactory",
        "VorbelAUPluginMIDIEffectEntry", "VorbelAUPluginMIDIEffectFactory",
        "VorbelAUPluginEffectSidechainEntry", "VorbelAUPluginEffectSidechainFactory",
        "VorbelAUPluginMIDIEntry",       "VorbelAUPluginMIDIFactory"};
    EXPECT_EQ(names, expected);

    // Its code must stay mapped after a host closes it (threads and
    // handlers of the process services may still point into it).
    std::unique_ptr<FILE, int (*)(FILE*)> readelf(popen(("readelf -d '" + so + "'").c_str(), "r"), pclose);
    ASSERT_NE(readelf, nullptr);
    std::string dynamic;
    while (fgets(line.data(), line.size(), readelf.get()))
        dynamic += line.data();
    // readelf -d prints this word among the dynamic flags of a library linked with -z nodelete;
    // the loader then keeps such a library mapped after dlclose().
    EXPECT_NE(dynamic.find("NODELETE"), std::string::npos) << dynamic;
}

// Each expected text is searched for anywhere in the probe's output, so neither their order nor
// further output matters. A text that ends in a newline also fixes the end of its line: the
// sidechain table ends after {1,32}, and a further {-64,-64}, as the effect has, would fail it.
TEST_F(ShellBundleTest, ProbeOfEveryFlavour) {
    const std::string effectTable = "{1,1} {1,2} {2,2} {2,4} {4,4} {2,6} {6,6} {2,8} {8,8} {2,16} {8,16} {2,24} "
                                    "{8,24} {2,32} {8,32} {1,32}";
    const std::string tags = " 6553601 6619138 7077892 7929862 8192007 8388616 9633804 9633802 9502736 9633816 "
                             "9633824 9568277 9633856 (layout of element 0: tag 6619138, 52 bytes)";
    struct Case {
        const char* flavour;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"instrument",
         {"channel table: {0,1} {0,2} {0,4} {0,6} {0,8} {0,10} {0,16} {0,24} {0,32} {0,-64}\n",
          "  input tags: none\n", "  output tags:" + tags + "\n",
          "  global: 0:8w 3:2048 4:104 8:40w 11:4w 12:8 13:40 14:4w 20:8 27:40w 31:16 47:8 1000:4 9000:4 64000:8 "
          "64001:4\n"}},
        {"effect",
         {"channel table: " + effectTable + " {-64,-64}\n", "  input tags:" + tags + "\n",
          "  output tags:" + tags + "\n",
          "  global: 0:8w 3:2048 4:104 8:40w 11:4w 12:8 13:68 14:4w 20:8 21:4w 27:40w 29:4w 31:16 47:8 9000:4 "
          "64000:8 64001:4\n"}},
        {"midi-effect", {"channel table: " + effectTable + " {-64,-64}\n", "  input tags:" + tags + "\n"}},
        {"sidechain",
         {"channel table: " + effectTable + "\n", "input buses: 2\n", "  input tags: none\n",
          "  output tags: none\n"}},
        {"midi-instrument",
         {"channel table: none (-10879 (invalid property))\n", "  output tags: none\n",
          "  global: 0:8w 3:2048 4:104 8:40w 11:4w 12:8 14:4w 20:8 27:40w 31:16 47:8 1000:4 9000:4 64000:8 64001:4\n"}},
    };
    for (const Case& c : cases) {
        const auto r = run({"probe", kShellBundle, "--flavour", c.flavour});
        ASSERT_EQ(r.code, 0) << c.flavour << ": " << r.err << r.out;
        // A copy, because the case is const and the lines that hold for every flavour are added to
        // its own.
        std::vector<std::string> lines = c.lines;
        // Indexes count from 0 and names from 1, with the number padded to three places: index 0
        // is "Parameter   1", 99 is "Parameter 100" and 511, the last of 512, is "Parameter 512".
        // The two unknown ids and the render before initialising check that the unit answers with
        // the right error.
        lines.insert(lines.end(), {"parameters: 512\n", "  0 \"Parameter   1\" unit 0 range 0..1 default 0",
                                   "  99 \"Parameter 100\" unit 0", "  511 \"Parameter 512\" unit 0",
                                   "  parameter 99999: -10878 (invalid parameter)\n",
                                   "  property 77777: -10879 (invalid property)\n",
                                   "  render before initialise: -10867 (uninitialised)\n", "initialise: ok\n"});
        for (const std::string& line : lines)
            EXPECT_NE(r.out.find(line), std::string::npos) << c.flavour << ": " << line << "\n" << r.out;
    }
}

TEST_F(ShellBundleTest, InternalBlockSizeFollowsTheHostMaximum) {
    struct Case {
        const char* maxFrames;
        double latency;  // one internal block when the adapter is in the road
    };
    // In this table a maximum of 32, 512 or 2048 adds no latency. The others cost one internal
    // block: 100 goes to 128 and 1000 to 1024, the next power of two, while 16 gives 32 and 4096
    // gives 1024, so the block is neither smaller than 32 nor larger than 1024 in these cases.
    for (const Case& c : {Case{"16", 32}, Case{"32", 0}, Case{"100", 128}, Case{"512", 0}, Case{"1000", 1024},
                          Case{"2048", 0}, Case{"4096", 1024}}) {
        const auto r = run({"probe", kShellBundle, "--flavour", "effect", "--max-frames", c.maxFrames});
        ASSERT_EQ(r.code, 0) << r.err;
        // The probe prints seconds, so the expected frames are divided by the rate: 1024 / 44100
        // is about 0.02322 s. One frame is about 0.0000227 s, far above the tolerance, so an error
        // of a single frame fails.
        EXPECT_NEAR(latencyAfterInitialise(r.out), c.latency / 44100.0, 1e-12) << c.maxFrames;
    }
}

TEST_F(ShellBundleTest, PassThroughLayoutRendersInputToOutput) {
    writeInput(20000);
    struct Case {
        const char* maxFrames;
        std::size_t delay;
    };
    // The delays are the latencies that InternalBlockSizeFollowsTheHostMaximum expects for the
    // same maxima. If the block size rule changes, both tables have to change together.
    for (const Case& c : {Case{"512", 0}, Case{"1000", 1024}, Case{"100", 128}}) {
        const auto r = renderThrough("out.wav", {"--max-frames", c.maxFrames});
        ASSERT_EQ(r.code, 0) << r.err;
        const WavFile out = readWav("out.wav");
        // Checked before the samples, so that a layout that was not loaded gives this message and
        // not a mismatch at some frame.
        ASSERT_FALSE(silent(out)) << "the layout did not reach the plug-in";
        ASSERT_EQ(out.channels.size(), 2u);
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < out.channels[ch].size(); ++i)
                ASSERT_EQ(out.channels[ch][i], i < c.delay ? 0.0f : in.channels[ch][i - c.delay])
                    << c.maxFrames << " channel " << ch << " frame " << i;
    }
}

// With nothing restored, the instance plays the default layout its bundle
// ships, which wires the host straight through.
TEST_F(ShellBundleTest, AnInstanceGivenNoLayoutPlaysTheOneItsBundleShips) {
    writeInput(5000);
    // Built by hand because renderThrough() always passes --layout. Comparing the channel vectors
    // covers their number and length as well as the samples, so the output must have no delay and
    // no missing tail.
    const auto r = run({"render", kShellBundle, "--flavour", "effect", "--in", path("in.wav"), "--out", path("out.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readWav("out.wav").channels, in.channels);
}

TEST_F(ShellBundleTest, VaryingHostBlocksGiveTheSameOutputAsFixedOnes) {
    writeInput(12000);
    // The maximum stays at 1000 in both runs, so both have the same latency and differ only in how
    // the host cuts up its calls. The results can therefore be compared without any offset.
    auto r = renderThrough("fixed.wav", {"--max-frames", "1000", "--block", "1000"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = renderThrough("varying.wav", {"--max-frames", "1000", "--blocks", "17,256,1000"});
    ASSERT_EQ(r.code, 0) << r.err;
    const WavFile fixed = readWav("fixed.wav");
    // Two silent files would be equal as well, so the comparison below proves something only if
    // this holds.
    EXPECT_FALSE(silent(fixed));
    EXPECT_EQ(readWav("varying.wav").channels, fixed.channels);
}

// The host renders on a render thread while its main thread runs the main
// loop, and with it the plug-in's idle. Four calls of 32 frames make the
// plug-in ask for 32 as its block size; the new context is made by an idle
// tick on the main thread while the layout goes on in its old blocks. The
// one-frame calls after them keep the render going for many idle periods.
TEST_F(ShellBundleTest, ABlockSizeChangeAskedForWhileRenderingIsAppliedByIdleOnTheMainThread) {
    // Must be set before the render: the log path below lies under this folder, and the log is
    // this test's only view of which thread did what.
    const kestro::test::ScopedEnv dataHome("XDG_DATA_HOME", path("data"));
    const std::size_t frames = 2000000;
    writeInput(frames);
    std::string blocks = "32,32,32,32";
    for (int i = 0; i < 1000; ++i)
        blocks += ",1";
    const auto r = renderThrough("out.wav", {"--max-frames", "1000", "--blocks", blocks});
    ASSERT_EQ(r.code, 0) << r.err;
    const WavFile out = readWav("out.wav");
    // Here only the length and the presence of sound are checked. The frame by frame check around
    // a block size change is in ASmallerBlockSizeKeptWhilePlayingLosesNoFrame.
    ASSERT_EQ(out.frames(), frames);
    EXPECT_FALSE(silent(out)) << "the new block size was not applied while rendering";

    // Log lines are "<level>:<thread>:<time>:<message>"; this test's thread
    // is the host's main thread.
    const std::string log = path("data/Kestro/Vorbel/vadadedidaduAU") + program_invocation_short_name + ".log";
    const std::string mainThread = std::to_string(TraceLog::currentThreadId());
    // The level is a single letter, so the thread number starts at index 2. In "I:1234:5678:text"
    // the next colon is at 6, and substr(2, 4) gives "1234".
    const auto threadOf = [](const std::string& line) { return line.substr(2, line.find(':', 2) - 2); };
    std::string asked, applied;
    // Keeps the thread of the first request and of the first apply line that follows it. An apply
    // line logged before the request is passed over, so a change made for another reason is not
    // taken for the answer. If none follows, `applied` stays empty and the last check fails.
    for (const std::string& line : kestro::test::readLogLines(log)) {
        const std::string message = kestro::test::logMessageOf(line);
        if (asked.empty() && message.find(" block size 32 asked of the main thread") != std::string::npos)
            asked = threadOf(line);
        else if (!asked.empty() && applied.empty() && message == "OnIdle: DSP change request apply in")
            applied = threadOf(line);
    }
    ASSERT_FALSE(asked.empty()) << "the layout never asked for the new block size";
    EXPECT_NE(asked, mainThread) << "the render calls ran on the main thread";
    EXPECT_EQ(applied, mainThread);
}

// A host playing in real time that keeps a smaller block size: the context
// is remade on the main thread between two calls, and every frame before,
// during and after the change is the input.
TEST_F(ShellBundleTest, ASmallerBlockSizeKeptWhilePlayingLosesNoFrame) {
    const kestro::test::ScopedEnv dataHome("XDG_DATA_HOME", path("data"));
    // That is 4096 + 22528 = 26624 frames, used up by 4 calls of 1024 and 44 of 512. The list
    // below has 60 entries of 512, so the render finishes before the list does and the smaller
    // size is kept to the end.
    writeInput(4 * 1024 + 44 * 512);
    std::string blocks = "1024,1024,1024,1024";
    for (int i = 0; i < 60; ++i)
        blocks += ",512";
    const auto r = renderThrough("kept.wav", {"--max-frames", "1024", "--blocks", blocks, "--realtime"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Zero latency is what allows frame i of the output to be compared with frame i of the input
    // below.
    EXPECT_NE(r.out.find("latency reported: 0 frames"), std::string::npos) << r.out;
    const std::string log = path("data/Kestro/Vorbel/vadadedidaduAU") + program_invocation_short_name + ".log";
    bool applied = false;
    for (const std::string& line : kestro::test::readLogLines(log))
        applied = applied || kestro::test::logMessageOf(line) == "OnIdle: DSP change request apply in";
    // Without this check the test would also pass if the context were never remade, since the old
    // one passes the input through too.
    EXPECT_TRUE(applied) << "the smaller block size was never applied while playing";
    const WavFile out = readWav("kept.wav");
    ASSERT_EQ(out.channels.size(), 2u);
    // Equal lengths make the loop below cover the whole input and keep its indexes into `in`
    // within range.
    ASSERT_EQ(out.frames(), in.frames());
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < out.channels[ch].size(); ++i)
            ASSERT_EQ(out.channels[ch][i], in.channels[ch][i]) << "channel " << ch << " frame " << i;
}

TEST_F(ShellBundleTest, StateRoundTripKeepsParametersAndLayout) {
    // Only this run is given a layout and parameter values. The second gets nothing but
    // first.plist, so whatever second.plist holds of them has come through the saved state.
    auto r = run({"render", kShellBundle, "--flavour", "instrument", "--layout", layout(), "--seconds", "0.1",
                  "--set-param", "3=0.25", "--set-param", "511=0.75", "--out", path("a.wav"), "--save-state",
                  path("first.plist")});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"render", kShellBundle, "--flavour", "instrument", "--state", path("first.plist"), "--seconds", "0.1",
             "--out", path("b.wav"), "--save-state", path("second.plist")});
    ASSERT_EQ(r.code, 0) << r.err;

    au::PropertyList first, second;
    std::string why;
    ASSERT_TRUE(au::PropertyListXml::read(readText("first.plist"), first, why)) << why;
    ASSERT_TRUE(au::PropertyListXml::read(readText("second.plist"), second, why)) << why;
    EXPECT_EQ(*first.find("data"), *second.find("data"));
    r = run({"params", kShellBundle, "--flavour", "instrument", "--state", path("second.plist")});
    ASSERT_EQ(r.code, 0) << r.err;
    // --set-param counts from 0 and the names from 1, so 3=0.25 shows up as "Parameter   4". Both
    // values are exact in binary, so they print without rounding digits.
    EXPECT_NE(r.out.find("3 \"Parameter   4\" 0.25\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("511 \"Parameter 512\" 0.75\n"), std::string::npos) << r.out;

    const au::PropertyList* chunk1 = first.find(LayoutChunk::kStateKey);
    const au::PropertyList* chunk2 = second.find(LayoutChunk::kStateKey);
    ASSERT_TRUE(chunk1 && chunk2) << "the saved states hold no layout";
    // The layouts are compared as unpacked text, so the test does not depend on the packed bytes
    // being the same in both files.
    std::string text1, text2;
    ASSERT_TRUE(LayoutChunk::unpack(chunk1->asData(), text1, why)) << why;
    ASSERT_TRUE(LayoutChunk::unpack(chunk2->asData(), text2, why)) << why;
    EXPECT_EQ(text1, text2);
    // Guards against two states that agree only because neither holds the layout's contents.
    EXPECT_NE(text1.find("SlaveDuplex_0"), std::string::npos);
}

// Exit code 2 is for a command line that cannot be accepted: an unknown flavour, a layout together
// with a state, or an empty entry in the block list. A well-formed command that fails while
// running, like the missing layout at the end, exits with 1.
TEST_F(ShellBundleTest, BadFlavourAndConflictingSourcesAreUsageErrors) {
    for (const Args& args :
         {Args{"probe", kShellBundle, "--flavour", "organ"},
          Args{"render", kShellBundle, "--flavour", "effect", "--layout", "x", "--state", "y", "--out", "o.wav",
               "--seconds", "1"},
          Args{"render", kShellBundle, "--flavour", "effect", "--blocks", "17,,3", "--out", "o.wav", "--seconds", "1"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.code, 2) << r.out << r.err;
    }
    const auto missing = run({"render", kShellBundle, "--flavour", "effect", "--layout", path("none.vorbel"),
                              "--out", path("o.wav"), "--seconds", "0.1"});
    EXPECT_EQ(missing.code, 1);
}

// The layout the bundle ships opens in every flavour without an error line,
// though the flavours' host devices differ (no audio inputs in the
// instruments, no MIDI input in the effects).
TEST_F(ShellBundleTest, TheShippedLayoutLoadsInEveryFlavourWithoutAnError) {
    const kestro::test::ScopedEnv dataHome("XDG_DATA_HOME", path("data"));
    const std::string log = path("data/Kestro/Vorbel/vadadedidaduAU") + program_invocation_short_name + ".log";
    for (const char* flavour : {"instrument", "effect", "midi-effect", "sidechain", "midi-instrument"}) {
        SCOPED_TRACE(flavour);
        const auto r = run({"save-state", kShellBundle, "--flavour", flavour, "--out", path("state.plist")});
        ASSERT_EQ(r.code, 0) << r.err;
        bool loading = false, loaded = false;
        // Watches the stretch between the "--Loading" line for the shipped layout and the one for
        // the same file ending in " done!". Error lines outside it are not this test's concern. A
        // second load would set `loaded` back to false, so the last load seen has to finish as
        // well.
        for (const std::string& line : kestro::test::readLogLines(log)) {
            const std::string message = kestro::test::logMessageOf(line);
            if (message.rfind("--Loading ", 0) == 0 && message.find("/layouts/defaultAU.vorbel") != std::string::npos) {
                // The size test comes first because size() - 6 would wrap round on a shorter
                // message.
                loaded = message.size() > 6 && message.compare(message.size() - 6, 6, " done!") == 0;
                loading = !loaded;
                continue;
            }
            if (loading) {
                EXPECT_NE(line.rfind("E:", 0), 0u) << line;
            }
        }
        EXPECT_TRUE(loaded) << "the shipped layout was not opened";
    }
}

// What the host program answers when something fails: the exit code and
// the message that says why, never a rendered default in place of what was
// asked for.
TEST_F(ShellBundleTest, FailuresExitNonZeroAndSayWhy) {
    const kestro::test::ScopedEnv dataHome("XDG_DATA_HOME", path("data"));
    writeInput(3000);
    writeText("broken.vorbel", "this is not a layout\n");
    // A state whose layout chunk holds no layout.
    auto r = run({"save-state", kShellBundle, "--flavour", "effect", "--out", path("good.plist")});
    ASSERT_EQ(r.code, 0) << r.err;
    au::PropertyList state;
    std::string why;
    ASSERT_TRUE(au::PropertyListXml::read(readText("good.plist"), state, why)) << why;
    std::vector<std::uint8_t> chunk;
    ASSERT_TRUE(LayoutChunk::pack("<not a layout/>", chunk, why)) << why;
    state.set(LayoutChunk::kStateKey, au::PropertyList::data(std::move(chunk)));
    writeText("refused.plist", au::PropertyListXml::write(state));
    // An input whose data chunk ends early.
    {
        // Cutting the tail leaves the header announcing 3000 frames. Two channels of four-byte
        // samples make 8 bytes a frame, so 4000 bytes are 500 frames and 2500 remain. That number
        // is expected twice below, in the warning and in the length of c.wav.
        const std::string whole = readText("in.wav");
        writeText("short.wav", whole.substr(0, whole.size() - 4000));
    }
    struct Case {
        const char* name;
        Args args;
        int code;
        std::vector<std::string> said;  // on stderr
    };
    // Input that ends early is the one case that still succeeds: it exits with 0 and a warning,
    // and what was read is rendered. The two refused layouts must also pass on the plug-in's own
    // log line, so that the user sees the cause and not just a status number.
    const Case cases[] = {
        {"a file that is not a layout",
         {"--layout", path("broken.vorbel"), "--in", path("in.wav"), "--out", path("a.wav")},
         1,
         {"layout " + path("broken.vorbel") + ": unit refused the state: -10851",
          "  log: ", "openDocumentChunk the chunk holds no layout"}},
        {"a state the unit refuses",
         {"--state", path("refused.plist"), "--in", path("in.wav"), "--out", path("b.wav")},
         1,
         {"unit refused the state: -10851", "  log: ", "openDocumentChunk the chunk holds no layout"}},
        {"an input that ends early",
         {"--in", path("short.wav"), "--out", path("c.wav")},
         0,
         {"warning: " + path("short.wav") + " ends early: 2500 frames read of 3000 announced"}},
        {"an output that cannot be written",
         {"--in", path("in.wav"), "--out", path("no/such/folder/d.wav")},
         1,
         {"cannot write " + path("no/such/folder/d.wav")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Args args = {"render", kShellBundle, "--flavour", "effect"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = run(args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        for (const std::string& text : c.said)
            EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    }
    // A refused layout or state must leave no output file behind, as a file could be mistaken for
    // a valid render. The shortened input gives exactly the frames that were read, not padded to
    // the announced 3000.
    EXPECT_FALSE(std::filesystem::exists(path("a.wav")));
    EXPECT_FALSE(std::filesystem::exists(path("b.wav")));
    EXPECT_EQ(readWav("c.wav").frames(), 2500u);
}

// Calls of several sizes, among them shorter ones than the host's maximum
// and a last one of an odd length: every frame arrives, at once.
TEST_F(ShellBundleTest, MixedBlockSizesCarryEveryFrame) {
    // The four sizes below are multiples of 128, but 20101 is 157 * 128 + 5. Whatever mix of them
    // is used, the last call has to be cut to an odd length.
    writeInput(20000 + 101);
    // A maximum of 512 adds no latency, so the frames are compared without an offset even though
    // many calls are shorter than the maximum.
    const auto r = renderThrough("mixed.wav", {"--max-frames", "512", "--blocks", "512,256,512,128"});
    ASSERT_EQ(r.code, 0) << r.err;
    const WavFile out = readWav("mixed.wav");
    ASSERT_EQ(out.channels.size(), 2u);
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < out.channels[ch].size(); ++i)
            ASSERT_EQ(out.channels[ch][i], in.channels[ch][i]) << "channel " << ch << " frame " << i;
}

} // namespace shell_bundle_test
} // namespace kestro::auhost::test
