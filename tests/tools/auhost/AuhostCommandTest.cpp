/*
 * Checks the auhost command line from the outside: the tests build an argument list, run it
 * in-process through the fixture and compare the exit code, both text streams and the files left
 * in the test's folder. A result of 0 is success, 1 a command that failed while working and 2 a
 * command line that was refused. Expected output is mostly exact text or exact samples, so a
 * change of wording or of block handling in the host shows here. Tests of failed writes first make
 * good output, then fail over it and compare the bytes.
 */
#include "platform/au/BundleLocator.h"
#include "tests/persistence/FileSizeLimit.h"
#include "tests/tools/auhost/AuhostFixture.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>

namespace kestro::auhost::test {
namespace auhost_command_test {

using Args = std::vector<std::string>;

// Audio Unit versions pack major, minor and bug-fix numbers as 0xMMMMmmbb: 66048 is 0x00010200,
// version 1.2.0, and 65536 is 0x00010000, version 1.0.0.
TEST_F(AuhostTest, ListsTheUnitsOfTheBundle) {
    const auto r = run({"list", bundle});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Kestro: Test Gain  aufx:gain:Kstr  version 66048  TestGainFactory\n"
                     "Kestro: Test MIDI Counter  aumu:mcnt:Kstr  version 65536  TestMidiCounterFactory\n");
}

// The probe asks for things a unit must refuse, such as scope 7 or output 99, and prints the code
// it gets back. Those refusals are part of a good report, so the exit code stays 0.
TEST_F(AuhostTest, ProbeDescribesAUnitAndItsErrorCodes) {
    const auto r = run({"probe", bundle, "-c", "aufx:gain:Kstr"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* line : {"unit: Kestro: Test Gain (aufx:gain:Kstr)\n", "channel table: {1,1} {2,2}\n",
                             "tail: 0.25 s\n", "  0 \"Gain\" unit 14 range 0..2 default 1",
                             "  stream format in scope 7: -10866 (invalid scope)\n",
                             "  stream format of output 99: -10877 (invalid element)\n",
                             "  property 77777: -10879 (invalid property)\n",
                             "  parameter 99999: -10878 (invalid parameter)\n",
                             "  24-bit integer output format: -10868 (format not supported)\n",
                             "  maximum frames 0: -10851 (invalid property value)\n",
                             "  render before initialise: -10867 (uninitialised)\n", "initialise: ok\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    // The channel table offers only {1,1} and {2,2}, so three output channels cannot be
    // initialised. The reason stands in the report on standard output, and only the exit code of 1
    // marks the failure.
    const auto refused = run({"probe", bundle, "-c", "Kestro: Test Gain", "--out-channels", "3"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.out.find("initialise: failed: cannot initialise Kestro: Test Gain: -10868"), std::string::npos)
        << refused.out;

    // A unit without a channel table answers the property request with -10879. The probe reports
    // that as "none" and still succeeds.
    const auto instrument = run({"probe", bundle, "-c", "aumu:mcnt:Kstr", "--entry", "TestMidiCounterEntry"});
    ASSERT_EQ(instrument.code, 0) << instrument.err;
    EXPECT_NE(instrument.out.find("opened through: TestMidiCounterEntry\n"), std::string::npos);
    EXPECT_NE(instrument.out.find("channel table: none (-10879 (invalid property))"), std::string::npos);
}

TEST_F(AuhostTest, RendersAnEffectSampleExactThroughBothEntryForms) {
    WavFile input;
    input.sampleRate = 48000;
    input.channels.assign(2, std::vector<float>(1000));
    // The channels carry different signals, a sine and a falling ramp, so swapped or doubled
    // channels would fail the comparison.
    for (std::size_t i = 0; i < 1000; ++i) {
        input.channels[0][i] = std::sin(i * 0.01f);
        input.channels[1][i] = -0.001f * i;
    }
    std::string error;
    ASSERT_TRUE(input.write(path("in.wav"), error)) << error;

    // The same render runs twice, first with the unit chosen by its codes alone and then through
    // the named entry symbol. Both rounds write the same out.wav, so each is read back before the
    // next one starts.
    for (const Args& opener : {Args{"-c", "aufx:gain:Kstr"}, Args{"-c", "aufx:gain:Kstr", "--entry", "TestGainEntry"}}) {
        // 1000 frames in blocks of 100 make ten calls, each below the 128 frames the unit is told
        // to expect at most. Gain 0.5 differs from the default of 1, so an ignored --param would
        // show.
        Args args = {"render", bundle, "--in", path("in.wav"), "--out", path("out.wav"), "--param", "0=0.5",
                     "--block", "100", "--max-frames", "128"};
        args.insert(args.end(), opener.begin(), opener.end());
        const auto r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "rendered 1000 frames to " + path("out.wav") + "\nlatency reported: 0 frames\n");
        const WavFile out = readWav("out.wav");
        EXPECT_EQ(out.sampleRate, 48000);
        ASSERT_EQ(out.channels.size(), 2u);
        // The frame count must be asserted before the loop, which indexes 1000 samples a channel.
        // Halving these floats only lowers the exponent, so the samples can be compared for
        // equality without a tolerance.
        ASSERT_EQ(out.frames(), 1000u);
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < 1000; ++i)
                ASSERT_EQ(out.channels[c][i], input.channels[c][i] * 0.5f) << c << " " << i;
    }
}

// A pipe takes the WAV as it renders: its header, which cannot be written
// again at the end, holds the lengths from the start, and the render
// succeeds.
TEST_F(AuhostTest, RendersIntoAPipeWithTheLengthsInItsHeader) {
    WavFile input;
    input.sampleRate = 48000;
    input.channels.assign(2, std::vector<float>(1000));
    for (std::size_t i = 0; i < 1000; ++i) {
        input.channels[0][i] = 0.001f * i;
        input.channels[1][i] = -0.5f;
    }
    std::string error;
    ASSERT_TRUE(input.write(path("in.wav"), error)) << error;
    // Opening a pipe for writing waits until someone opens it for reading, so the reader needs a
    // thread of its own, started before the render. Without it run() would never return.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    std::string piped;
    std::thread reader([&] {
        std::ifstream in(path("pipe"), std::ios::binary);
        // The read ends when the render closes its end of the pipe.
        piped.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    const auto r = run({"render", bundle, "-c", "aufx:gain:Kstr", "--in", path("in.wav"), "--out", path("pipe"),
                        "--param", "0=0.5", "--block", "100", "--max-frames", "128"});
    // The join must come before any use of piped, which the thread fills. No ASSERT may stand
    // between the thread's start and this line: it would return early and destroy a joinable
    // thread, which ends the whole test program.
    reader.join();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Read back from a plain file, as a reader of the stream keeps it.
    std::ofstream(path("kept.wav"), std::ios::binary) << piped;
    const WavFile out = readWav("kept.wav");
    ASSERT_EQ(out.frames(), 1000u);
    // The header takes 58 bytes: 12 for RIFF and WAVE, 26 for the format chunk with its 18-byte
    // body, 12 for the fact chunk and 8 for the head of the data chunk. Then come 1000 frames of
    // two 4-byte samples.
    ASSERT_EQ(piped.size(), 58u + 1000u * 2 * 4);
    // Reads a little-endian 32-bit number, highest byte first: the bytes e8 03 00 00 give 0x3e8,
    // which is 1000. The cast to unsigned char keeps a byte of 0x80 or more from being
    // sign-extended over the others.
    const auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(piped[at + i]);
        return v;
    };
    // The RIFF length leaves out its own 8-byte head: 8058 bytes in the pipe give 8050 here.
    EXPECT_EQ(word(4), piped.size() - 8);  // RIFF
    EXPECT_EQ(word(46), 1000u);            // fact: frames
    EXPECT_EQ(word(54), 8000u);            // data
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(out.channels[0][i], input.channels[0][i] * 0.5f) << i;
}

TEST_F(AuhostTest, RendersMidiAtItsFramesAcrossBlocks) {
    // Frames 255 and 256 are the last of the first block and the first of the second, so an event
    // placed one frame off lands in the wrong block. The list also holds a controller, a note-on
    // with velocity 0 and a system exclusive message.
    writeText("notes.txt", "# frame bytes\n"
                           "0 90 3c 7f\n"
                           "255 91 40 40\n"
                           "256 90 3e 20   # first frame of block 2\n"
                           "600 b0 07 40\n"
                           "700 80 3c 00\n"
                           "1000 90 43 00\n"
                           "1001 f0 7e 7f 06 01 f7\n");
    const auto r = run({"render", bundle, "-c", "Kestro: Test MIDI Counter", "--midi", path("notes.txt"), "--frames",
                        "1024", "--block", "256", "--out", path("out.wav"), "--midi-out", path("midi-out.txt"),
                        "--events", path("events.txt"), "--out-channels", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    const WavFile out = readWav("out.wav");
    ASSERT_EQ(out.frames(), 1024u);
    for (std::size_t i = 0; i < 1024; ++i) {
        // Each note-on leaves one sample of velocity / 127 at its own frame: 7f gives 1, 40 gives
        // 64/127 and 20 gives 32/127. The note-on with velocity 0 at frame 1000 leaves silence.
        const float expected = i == 0 ? 1.0f : i == 255 ? 64 / 127.0f : i == 256 ? 32 / 127.0f : 0.0f;
        ASSERT_EQ(out.channels[0][i], expected) << i;
    }
    // Notes come back 12 semitones higher, 3c as 48, with frame, channel and velocity kept. The
    // controller at 600 and the system exclusive message at 1001 do not come back.
    EXPECT_EQ(readText("midi-out.txt"), "0 90 48 7f\n"
                                        "255 91 4c 40\n"
                                        "256 90 4a 20\n"
                                        "700 80 48 00\n"
                                        "1000 90 4f 00\n");
    // The controller message b0 07 40 appears as a complete gesture on parameter 4, with 64/127
    // printed as 0.503937.
    EXPECT_EQ(readText("events.txt"), "begin 4\nvalue 4 0.503937\nend 4\n");
}

TEST_F(AuhostTest, RendersAStandardMidiFileThroughItsTempoMap) {
    // 480 ticks a quarter at 48000 Hz: 50 frames a tick at the default tempo,
    // 25 once the first track doubles it at tick 8.
    const std::vector<std::uint8_t> smf{
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0,                              //
        'M', 'T', 'r', 'k', 0, 0, 0, 11, 0x08, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0xFF, 0x2F, 0x00, //
        'M', 'T', 'r', 'k', 0, 0, 0, 15, 0x00, 0x90, 0x3C, 0x7F, 0x05, 0x3E, 0x40, 0x07, 0x80, 0x3C, 0x00, 0x00,
        0xFF, 0x2F, 0x00};
    // The length is passed explicitly because the data holds zero bytes, and the stream is binary
    // so that it is written unchanged.
    std::ofstream(path("song.mid"), std::ios::binary)
        .write(reinterpret_cast<const char*>(smf.data()), static_cast<std::streamsize>(smf.size()));
    const auto r = run({"render", bundle, "-c", "aumu:mcnt:Kstr", "--midi", path("song.mid"), "--rate", "48000",
                        "--frames", "1024", "--block", "256", "--out", path("out.wav"), "--midi-out",
                        path("midi-out.txt"), "--out-channels", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The second track's note at tick 5 has no status byte and reuses the 90 before it; it falls
    // at 5 * 50 = 250 frames. The note-off is 7 ticks later, at tick 12: 8 ticks at 50 frames and
    // 4 at 25 make 500. A tempo change applied only to its own track would give 600.
    EXPECT_EQ(readText("midi-out.txt"), "0 90 48 7f\n"
                                        "250 90 4a 40\n"
                                        "500 80 48 00\n");
    const WavFile out = readWav("out.wav");
    ASSERT_EQ(out.frames(), 1024u);
    EXPECT_EQ(out.channels[0][0], 1.0f);
    EXPECT_EQ(out.channels[0][250], 64 / 127.0f);
}

TEST_F(AuhostTest, StateRoundTripsThroughAFile) {
    auto saved = run({"save-state", bundle, "-c", "aufx:gain:Kstr", "--param", "0=0.25", "--out", path("gain.plist")});
    ASSERT_EQ(saved.code, 0) << saved.err;
    auto loaded = run({"load-state", bundle, "-c", "aufx:gain:Kstr", "--in", path("gain.plist")});
    ASSERT_EQ(loaded.code, 0) << loaded.err;
    // The gain's default is 1, so 0.25 can only have come from the file.
    EXPECT_EQ(loaded.out, "0 \"Gain\" 0.25\n1 \"Latency\" 0\n");

    // The count of notes is state the unit gathers while rendering, so two notes within the 64
    // frames must be saved and come back as 2.
    writeText("notes.txt", "10 90 3c 7f\n20 90 3e 7f\n");
    saved = run({"save-state", bundle, "-c", "aumu:mcnt:Kstr", "--midi", path("notes.txt"), "--frames", "64",
                 "--out", path("counter.plist")});
    ASSERT_EQ(saved.code, 0) << saved.err;
    EXPECT_NE(readText("counter.plist").find("<key>TestData</key>"), std::string::npos);
    loaded = run({"load-state", bundle, "-c", "aumu:mcnt:Kstr", "--in", path("counter.plist")});
    ASSERT_EQ(loaded.code, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("0 \"Notes\" 2\n"), std::string::npos) << loaded.out;

    // The file is well formed but belongs to the other unit. The refusal comes from the unit
    // itself, as -10851, and the host passes it on.
    const auto foreign = run({"load-state", bundle, "-c", "aumu:mcnt:Kstr", "--in", path("gain.plist")});
    EXPECT_EQ(foreign.code, 1);
    EXPECT_NE(foreign.err.find("unit refused the state"), std::string::npos) << foreign.err;
    EXPECT_NE(foreign.err.find("-10851"), std::string::npos) << foreign.err;

    // The key has no value after it, so this file fails as a state file before a render is of use.
    writeText("broken.plist", "<plist><dict><key>type</key></dict></plist>");
    const auto broken = run({"render", bundle, "-c", "aufx:gain:Kstr", "--frames", "10", "--out", path("o.wav"),
                             "--state-in", path("broken.plist")});
    EXPECT_EQ(broken.code, 1);
    EXPECT_NE(broken.err.find("state file"), std::string::npos) << broken.err;
}

// Saving over a state file on a disk that fills keeps the state saved before.
TEST_F(AuhostTest, AStateThatCannotBeWrittenLeavesTheOldFile) {
    const Args save = {"save-state", bundle, "-c", "aufx:gain:Kstr", "--param", "0=0.25", "--out", path("gain.plist")};
    ASSERT_EQ(run(save).code, 0);
    const std::string old = readText("gain.plist");
    // The old file must be longer than the limit set below, or the second save would fit and
    // nothing would fail.
    ASSERT_GT(old.size(), 64u);
    Result failed;
    {
        ::kestro::test::FileSizeLimit full(64);
        failed = run(save);
    }
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find("cannot write " + path("gain.plist")), std::string::npos) << failed.err;
    EXPECT_EQ(readText("gain.plist"), old);
    // One entry means gain.plist alone: the failed save left no partial or temporary file beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

// Rendering over earlier output on a disk that fills keeps the earlier
// files whole, whichever of them fails, and leaves nothing beside them; a
// WAV into a device is still written in place.
TEST_F(AuhostTest, OutputThatCannotBeWrittenLeavesTheOldFiles) {
    // One run with these lines yields text in both the MIDI and the event file: two notes for the
    // first, a controller gesture for the second.
    writeText("notes.txt", "0 90 3c 7f\n255 91 40 40\n600 b0 07 40\n");
    const auto render = [&](const std::string& wav, bool midiOut) {
        Args args = {"render", bundle, "-c", "aumu:mcnt:Kstr", "--midi", path("notes.txt"), "--frames", "1024",
                     "--block", "256", "--out", wav, "--events", path("events.txt"), "--out-channels", "1"};
        if (midiOut)
            args.insert(args.end(), {"--midi-out", path("midi-out.txt")});
        return run(args);
    };
    const auto first = render(path("out.wav"), true);
    ASSERT_EQ(first.code, 0) << first.err;
    const std::vector<std::string> names = {"out.wav", "midi-out.txt", "events.txt"};
    std::vector<std::string> old;
    for (const std::string& name : names) {
        old.push_back(readText(name));
        // Each file must exceed the 16-byte limit used below, since the cases repeat the same
        // render and rely on the named file not fitting.
        ASSERT_GT(old.back().size(), 16u) << name;
    }
    struct Case {
        std::string wav;
        bool midiOut;
        std::string failing;  // the first file written
    };
    // Sending the WAV to /dev/null moves the failure on to the MIDI file, and leaving out
    // --midi-out as well moves it on to the event file. So each output is once the one that fails.
    const Case cases[] = {{path("out.wav"), true, path("out.wav")},
                          {"/dev/null", true, path("midi-out.txt")},
                          {"/dev/null", false, path("events.txt")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        Result failed;
        {
            ::kestro::test::FileSizeLimit full(16);
            failed = render(c.wav, c.midiOut);
        }
        EXPECT_EQ(failed.code, 1);
        EXPECT_NE(failed.err.find("cannot write " + c.failing), std::string::npos) << failed.err;
        for (std::size_t k = 0; k < names.size(); ++k)
            EXPECT_TRUE(readText(names[k]) == old[k]) << names[k];  // the bytes, not shown
        // The four entries are notes.txt and the three outputs of the first render.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 4);
    }
}

// The last output (the state) cannot be written: the render fails and the
// WAV, MIDI and event files made before it are not replaced either.
TEST_F(AuhostTest, AStateOutThatCannotBeWrittenKeepsEveryOldOutput) {
    writeText("notes.txt", "0 90 3c 7f\n255 91 40 40\n");
    const auto render = [&](const std::string& frames, const std::string& state) {
        return run({"render", bundle, "-c", "aumu:mcnt:Kstr", "--midi", path("notes.txt"), "--frames", frames,
                    "--out", path("out.wav"), "--midi-out", path("midi-out.txt"), "--events", path("events.txt"),
                    "--out-channels", "1", "--state-out", state});
    };
    const auto first = render("1024", path("state.plist"));
    ASSERT_EQ(first.code, 0) << first.err;
    const std::vector<std::string> names = {"out.wav", "midi-out.txt", "events.txt", "state.plist"};
    std::vector<std::string> old;
    for (const std::string& name : names)
        old.push_back(readText(name));
    // Two ways for a state file to be impossible: its folder does not exist, or the path is itself
    // a folder.
    for (const std::string& state : {path("no folder/state.plist"), dir.string()}) {
        SCOPED_TRACE(state);
        // 200 frames instead of 1024 make a different WAV, so an output replaced by mistake cannot
        // pass for the old one.
        const auto failed = render("200", state);
        EXPECT_EQ(failed.code, 1);
        EXPECT_EQ(failed.err, "auhost: cannot write " + state + "\n");
        for (std::size_t k = 0; k < names.size(); ++k)
            EXPECT_TRUE(readText(names[k]) == old[k]) << names[k];  // the bytes, not shown
        // The five entries are notes.txt and the four outputs of the first render.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 5);
    }
    EXPECT_EQ(readWav("out.wav").frames(), 1024u);
}

// The cases give "o.wav" without the test's folder, so they count on being refused before anything
// is written; a render that started would leave its file in the working folder.
TEST_F(AuhostTest, BadUsageExitsWithTwoAndOneLine) {
    struct Case {
        Args args;
        const char* message;
    };
    const std::string b = bundle;
    const Case cases[] = {
        {{}, "no command given"},
        {{"play", b}, "unknown command: play"},
        {{"probe"}, "no bundle given"},
        {{"probe", b, "extra"}, "unexpected argument: extra"},
        {{"probe", b, "--bogus"}, "unknown option: --bogus"},
        {{"probe", b, "--out", "x"}, "option --out does not apply to probe"},
        {{"list", b, "-c", "x"}, "option --component does not apply to list"},
        {{"probe", b, "--rate"}, "option --rate needs a value"},
        {{"probe", b, "-c", "aufx:gain:Kstr", "--rate", "fast"}, "bad value for --rate: fast"},
        {{"probe", b, "-c", "aufx:gain:Kstr", "--out-channels", "0"}, "bad value for --out-channels: 0"},
        {{"probe", b, "--desc", "aufx:gain"}, "bad value for --desc: aufx:gain"},
        {{"render", b, "-c", "aufx:gain:Kstr", "--frames", "10"}, "render needs --out"},
        {{"render", b, "-c", "aufx:gain:Kstr", "--out", "o.wav"}, "render needs --frames, --seconds or --in"},
        {{"params", b, "-c", "aufx:gain:Kstr", "--param", "gain"}, "bad value for --param: gain"},
        {{"render", b, "-c", "aumu:mcnt:Kstr", "--frames", "1", "--out", "o.wav", "--time-sig", "4/0"},
         "bad value for --time-sig: 4/0"},
        {{"render", b, "-c", "aumu:mcnt:Kstr", "--frames", "1", "--out", "o.wav", "--loop", "8:4"},
         "bad value for --loop: 8:4"},
        {{"load-state", b, "-c", "aufx:gain:Kstr"}, "load-state needs --in"},
        // The header's rate is whole hertz; the unit would render at the fraction.
        {{"render", b, "-c", "aufx:gain:Kstr", "--frames", "10", "--rate", "44100.5", "--out", "o.wav"},
         "bad value for --rate: 44100.5 (a WAV file takes whole hertz)"},
        {{"edit", b, "-c", "aufx:gain:Kstr", "--rate", "48000.25", "--out", "o.wav"},
         "bad value for --rate: 48000.25 (a WAV file takes whole hertz)"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.message;
        // The whole of standard error is compared, so a second line or a missing pointer to the
        // help fails too.
        EXPECT_EQ(r.err, std::string("auhost: ") + c.message + " (see auhost --help)\n");
    }
    const auto help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // text begins with the usage line.
    EXPECT_EQ(help.out.rfind("usage: auhost <command> BUNDLE [options]", 0), 0u);
}

TEST_F(AuhostTest, EveryCommandListsItsOwnOptionsOnHelp) {
    struct Case {
        const char* command;
        std::vector<const char*> shown, notShown;
    };
    // The names are searched as plain substrings. "--out FILE" is used where the option must be
    // absent because "--out" alone would also match "--out-channels", and the space in "--in "
    // keeps longer names from matching.
    const Case cases[] = {
        {"list", {}, {"--component", "--out FILE"}},
        {"probe", {"--component", "--flavour", "--layout"}, {"--out FILE", "--screenshot"}},
        {"params", {"--param", "--rate"}, {"--midi"}},
        {"render", {"--out", "--in", "--midi", "--realtime", "--layout"}, {"--screenshot", "--quit-after", "--midi-usr1"}},
        {"save-state", {"--out", "--midi", "--playing"}, {"--in ", "--realtime"}},
        {"load-state", {"--in", "--state"}, {"--out FILE", "--midi"}},
        {"edit", {"--layout", "--midi-out", "--midi-usr1", "--save-state FILE    the same as --state-out", "--screenshot", "--quit-after", "--reenter-after", "--set-param ID=VALUE@S"},
         {"--realtime", "--offline"}},
    };
    for (const auto& c : cases)
        for (const Args& args : {Args{c.command, "--help"}, Args{c.command, bundle, "-h"},
                                 Args{c.command, "--flavour", "effect", "--help"}}) {
            // Help must win over whatever else is on the line, including a bundle that was not
            // given.
            const auto r = run(args);
            EXPECT_EQ(r.code, 0) << c.command;
            EXPECT_EQ(r.err, "") << c.command;
            EXPECT_EQ(r.out.rfind(std::string("usage: auhost ") + c.command + " BUNDLE", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("--help"), std::string::npos) << c.command;
            for (const char* option : c.shown)
                EXPECT_NE(r.out.find(option), std::string::npos) << c.command << " " << option;
            for (const char* option : c.notShown)
                EXPECT_EQ(r.out.find(option), std::string::npos) << c.command << " " << option;
        }
}

// These command lines are well formed, so they get past the usage checks and fail with 1, not 2.
// Each message is only searched for, since many go on with a path from the test's folder.
TEST_F(AuhostTest, FailuresExitWithOneAndSayWhy) {
    std::filesystem::create_directories(dir / "Empty.component" / "Contents");
    writeText("bad-notes.txt", "0 90 3c 7f\n5 90 3c\n");
    writeText("notes.txt", "0 90 3c 7f\n");
    // The explicit length of 14 keeps the zero bytes; without it the string would end after
    // "MThd". The format field at offset 8 holds 2, which is the offset the message names.
    writeText("bad.mid", std::string("MThd\0\0\0\6\0\2\0\1\0\x60", 14));
    struct Case {
        Args args;
        const char* message;
    };
    const std::string b = bundle;
    const Case cases[] = {
        {{"probe", path("Nope.component")}, "no such bundle: "},
        {{"probe", path("Empty.component")}, "bundle has no executable: "},
        {{"probe", b}, "bundle declares 2 units; choose one with --component"},
        {{"probe", b, "-c", "Kestro: Nothing"}, "bundle declares no unit Kestro: Nothing"},
        {{"probe", b, "--factory", "NoSuchFactory"}, "bundle does not export NoSuchFactory"},
        {{"params", b, "-c", "aufx:gain:Kstr", "--param", "9=1"}, "cannot set parameter 9: -10878"},
        {{"render", b, "-c", "aufx:gain:Kstr", "--frames", "10", "--out", path("o.wav"), "--midi", path("notes.txt")},
         "unit Kestro: Test Gain takes no MIDI"},
        {{"render", b, "-c", "aumu:mcnt:Kstr", "--frames", "10", "--out", path("o.wav"), "--midi",
          path("bad-notes.txt")},
         "line 2: status 90 needs 3 bytes"},
        {{"render", b, "-c", "aumu:mcnt:Kstr", "--frames", "10", "--out", path("o.wav"), "--midi", path("bad.mid")},
         "bad.mid: offset 8: format 2 (independent sequences) is not supported"},
        {{"render", b, "-c", "aumu:mcnt:Kstr", "--out", path("o.wav"), "--in", path("missing.wav")}, "cannot read "},
        {{"render", b, "-c", "aumu:mcnt:Kstr", "--frames", "10", "--block", "600", "--out", path("o.wav")},
         "block size must be from 1 to the maximum frames (512)"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // One newline means one line: a failure must not be reported again by an outer step.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// A bundle whose executable a copy or a download left cut short: the
// loader would map pages past the file's end and auhost die of SIGBUS.
TEST_F(AuhostTest, ABundleWhoseExecutableIsCutShortIsRefused) {
    // Inside the program headers, then inside the first loaded segment (the
    // symbol tables) and within its code.
    for (const std::uintmax_t keep : {100, 4096, 32768}) {
        // The cut is made in a copy, because the other tests load the bundle itself.
        const auto copy = dir / ("cut-" + std::to_string(keep)) / "VorbelTestAU.component";
        std::filesystem::create_directories(copy.parent_path());
        std::filesystem::copy(bundle, copy, std::filesystem::copy_options::recursive);
        const std::filesystem::path executable = au::BundleLocator::executableOfBundle(copy.string());
        // The executable must be longer than the largest size kept, 32768 bytes; resizing a
        // shorter file would pad it with zeros instead of cutting it.
        std::filesystem::resize_file(executable, keep);
        for (const Args& args : {Args{"probe", copy.string(), "-c", "aufx:gain:Kstr"},
                                 Args{"render", copy.string(), "-c", "aufx:gain:Kstr", "--frames", "10", "--out",
                                      path("o.wav")}}) {
            const auto r = run(args);
            EXPECT_EQ(r.code, 1) << keep << ": " << r.err;
            // The message must begin with this text and name the executable, not just the bundle.
            EXPECT_EQ(r.err.find("auhost: cannot load " + executable.string() + ": "), 0u) << keep << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(path("o.wav")));
}

} // namespace auhost_command_test
} // namespace kestro::auhost::test
