/*
 * Pins the contents of the built-in type catalogue and the behaviour of its maker bindings. The
 * first tests walk BuiltinCatalogue::entries() and compare its size, order, category paths, names
 * and discrete flags with literal figures, often picking one of two sets by kHasDiscrete. As
 * several tests count the same entries in different ways, adding, moving or renaming one can mean
 * changing more than one of them. Later tests check that find(), infos() and the maker functions
 * agree with that array. Bindings last from one call to the next, so the tests that make them use
 * a fixture that clears them on both sides.
 */
#include "engine/factory/BuiltinCatalogue.h"

#include "engine/core/Sample.h"
#include "tests/fixtures/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestro {
namespace builtin_catalogue_test {

// Cuts the path at its first tab, so "Spectral\tMagnitude\t" gives "Spectral". For a path without
// a tab, find returns npos and substr hands back the whole string.
std::string topLevel(const BuiltinEntry& e) {
    const std::string path = e.categoryPath;
    return path.substr(0, path.find('\t'));
}

// Counts tabs, which equals the number of levels only because each level ends in one:
// "Spectral\tMagnitude\t" gives 2. A last level without its tab would not be counted;
// CategoryPathsAndRuns checks the closing tab separately.
std::size_t levels(const char* path) {
    std::size_t n = 0;
    for (const char* p = path; *p; ++p) n += *p == '\t';
    return n;
}

TEST(BuiltinCatalogue, HoldsEveryTypeOnceInOrder) {
    const auto entries = BuiltinCatalogue::entries();
    // The two totals differ by 61, the number of flagged entries that DiscreteKindEntries expects.
    EXPECT_EQ(entries.size(), kHasDiscrete ? 583u : 522u);
    // Fatal, because front() and back() below are undefined on an empty range.
    ASSERT_FALSE(entries.empty());
    EXPECT_STREQ(entries.front().typeId, "com.kestro.DelayLine");
    EXPECT_STREQ(entries.front().displayName, "Delay Line");
    EXPECT_STREQ(entries.front().categoryPath, "Building Blocks\t");
    EXPECT_STREQ(entries.back().typeId, "com.kestro.MagnitudeVariable");
    EXPECT_STREQ(entries.back().categoryPath, "Spectral\tMagnitude\t");

    std::set<std::string> ids;
    for (const BuiltinEntry& e : entries) {
        // Searching backwards from position 0 can match only at index 0, so this is a prefix test:
        // the result is 0 or npos.
        EXPECT_EQ(std::string(e.typeId).rfind("com.kestro.", 0), 0u) << e.typeId;
        EXPECT_TRUE(ids.insert(e.typeId).second) << "duplicate " << e.typeId;
        // Looks at the first character, not the pointer, so an empty name fails here too.
        EXPECT_NE(e.displayName[0], '\0') << e.typeId;
        EXPECT_NE(e.className[0], '\0') << e.typeId;
        EXPECT_LE(e.generator.arity, GeneratorArgs::kMaxArity) << e.typeId;
    }
}

TEST(BuiltinCatalogue, TopLevelCategoriesInOrderOfFirstEntry) {
    // A vector of pairs keeps the order in which categories first appear, where a map would sort
    // them by name. The final comparison therefore checks order as well as counts.
    std::vector<std::pair<std::string, int>> seen;
    for (const BuiltinEntry& e : BuiltinCatalogue::entries()) {
        const std::string top = topLevel(e);
        auto it = std::find_if(seen.begin(), seen.end(), [&](auto& p) { return p.first == top; });
        if (it == seen.end()) seen.emplace_back(top, 1);
        else ++it->second;
    }
    // Each set adds up to the catalogue size, 583 or 522. The discrete kind accounts for 48 more
    // entries in Building Blocks, 2 in Misc, 4 in Modulation, 3 in Monitoring and 4 in Routing, 61
    // in all. An entry that changes category has to be moved here even though the total stays the
    // same.
    const std::vector<std::pair<std::string, int>> expected = kHasDiscrete
        ? std::vector<std::pair<std::string, int>>{
              {"Building Blocks", 213}, {"MIDI", 76}, {"MIDI File", 5}, {"Audio File", 80},
              {"Effects", 5}, {"Instruments", 1}, {"Misc", 39}, {"Mixing", 27},
              {"Modulation", 10}, {"Monitoring", 29}, {"Routing", 61}, {"Spectral", 37}}
        : std::vector<std::pair<std::string, int>>{
              {"Building Blocks", 165}, {"MIDI", 76}, {"MIDI File", 5}, {"Audio File", 80},
              {"Effects", 5}, {"Instruments", 1}, {"Misc", 37}, {"Mixing", 27},
              {"Modulation", 6}, {"Monitoring", 26}, {"Routing", 57}, {"Spectral", 37}};
    EXPECT_EQ(seen, expected);
}

TEST(BuiltinCatalogue, CategoryPathsAndRuns) {
    // The set counts distinct paths, while runs counts unbroken stretches of entries with the same
    // path. If entries of one category are split up, only the second figure grows.
    std::set<std::string> paths;
    std::size_t runs = 0;
    std::vector<std::string> runPaths;
    std::string previous;
    for (const BuiltinEntry& e : BuiltinCatalogue::entries()) {
        const std::string path = e.categoryPath;
        // Fatal, because back() on an empty string is undefined. It also makes the empty start
        // value of previous work: the first entry differs from it and so opens the first run.
        ASSERT_FALSE(path.empty()) << e.typeId;
        EXPECT_EQ(path.back(), '\t') << e.typeId;
        EXPECT_GE(levels(e.categoryPath), 1u) << e.typeId;
        // The deepest path named in this test, "Building Blocks\tAudio File\tBasic Audio Buffer
        // 2\tComplex\t", has exactly 4 levels.
        EXPECT_LE(levels(e.categoryPath), 4u) << e.typeId;
        // Two tabs in a row would be a level with an empty name, which levels() would still count.
        EXPECT_EQ(path.find("\t\t"), std::string::npos) << e.typeId;
        paths.insert(path);
        if (path != previous) {
            ++runs;
            runPaths.push_back(path);
            previous = path;
        }
    }
    EXPECT_EQ(paths.size(), kHasDiscrete ? 56u : 50u);
    // One more than the number of distinct paths in either build: 56 + 1 or 50 + 1, the extra one
    // being the second "Misc" run.
    EXPECT_EQ(runs, kHasDiscrete ? 57u : 51u);
    // "Misc" is the one path with two separate runs.
    EXPECT_EQ(std::count(runPaths.begin(), runPaths.end(), "Misc\t"), 2);
    // Parents without entries of their own.
    EXPECT_EQ(paths.count("Routing\t"), 0u);
    EXPECT_EQ(paths.count("Building Blocks\tMonitoring\t"), 0u);
    EXPECT_EQ(paths.count("Building Blocks\tAudio File\tBasic Audio Buffer 2\tComplex\t"), 1u);
}

TEST(BuiltinCatalogue, DiscreteKindEntries) {
    // Entries of the discrete kind whose ids lack the "com.kestro.discrete." prefix. These 8 and
    // the 53 prefixed ones make up the 61 flagged entries, so a new entry of this sort has to be
    // added here and to the count.
    const std::set<std::string> listed = {
        "com.kestro.DiscreteBasicDelay", "com.kestro.DiscreteStack",
        "com.kestro.DiscreteDummy",      "com.kestro.DiscreteDummyTerminal",
        "com.kestro.DiscreteMatrix_8",   "com.kestro.DiscreteMatrix_16",
        "com.kestro.DiscreteMatrix_32",  "com.kestro.DiscreteMatrix_64"};
    int flagged = 0, prefixed = 0;
    for (const BuiltinEntry& e : BuiltinCatalogue::entries()) {
        const std::string id = e.typeId;
        // The lower-case d and the closing dot matter: "com.kestro.DiscreteStack" does not match
        // and has to be found in the list above.
        const bool isPrefixed = id.rfind("com.kestro.discrete.", 0) == 0;
        // Being an equality, this fails both for a flagged entry outside the two groups and for an
        // unflagged one inside them.
        EXPECT_EQ(e.discrete, isPrefixed || listed.count(id) == 1) << id;
        flagged += e.discrete;
        prefixed += isPrefixed;
    }
    EXPECT_EQ(flagged, kHasDiscrete ? 61 : 0);
    EXPECT_EQ(prefixed, kHasDiscrete ? 53 : 0);

    for (const char* id : {"com.kestro.discrete.Constant", "com.kestro.DiscreteMatrix_8",
                           "com.kestro.discrete.MIDIPitchbendExtractor"}) {
        // Compares the outcome of the lookup with the build setting, so an id that still resolves
        // without the discrete kind fails just as a missing one does with it.
        EXPECT_EQ(BuiltinCatalogue::find(id) != nullptr, kHasDiscrete) << id;
    }
}

// Without the discrete kind the remaining entries close up in the same order.
TEST(BuiltinCatalogue, NeighboursAroundDiscreteEntries) {
    // Each id stands directly before an entry of the discrete kind, and nextWithout names the
    // entry that follows it when that kind is absent.
    struct Case {
        const char* id;
        const char* nextWithDiscrete;
        const char* nextWithout;
    };
    const Case cases[] = {
        {"com.kestro.BasicFaderCross", "com.kestro.discrete.SyncExtractor", "com.kestro.VorbelAR"},
        {"com.kestro.MIDIDummyTerminal", "com.kestro.DiscreteDummy", "com.kestro.KHIDToMIDI"},
        {"com.kestro.ParameterModulatorRelative1", "com.kestro.discrete.ParameterModulator",
         "com.kestro.AudioMonitor"},
        {"com.kestro.MIDIMonitor2.Passthrough", "com.kestro.discrete.Monitor",
         "com.kestro.AudioValueDisplay"},
        {"com.kestro.MIDIMatrix2_64", "com.kestro.DiscreteMatrix_8", "com.kestro.InputSelector"},
    };
    const auto entries = BuiltinCatalogue::entries();
    for (const Case& c : cases) {
        const BuiltinEntry* e = BuiltinCatalogue::find(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        // Subtracting pointers is defined only within one array, so this relies on find()
        // returning the address of an element of the array that entries() views. A find() that
        // returned a pointer to a copy would break the index.
        const std::size_t i = static_cast<std::size_t>(e - entries.data());
        // The next line reads element i + 1, so the last entry of the catalogue cannot serve as a
        // case.
        ASSERT_LT(i + 1, entries.size());
        EXPECT_STREQ(entries[i + 1].typeId, kHasDiscrete ? c.nextWithDiscrete : c.nextWithout);
    }
}

TEST(BuiltinCatalogue, FindIsExactAndCaseSensitive) {
    for (const BuiltinEntry& e : BuiltinCatalogue::entries()) {
        // Compares addresses, which is why the loop variable has to be a reference. Two entries
        // with the same id would fail as well, since find() can return only one of them.
        EXPECT_EQ(BuiltinCatalogue::find(e.typeId), &e) << e.typeId;
    }
    // Near misses: the bare prefix, another case, a trailing blank, a missing last letter, a
    // missing prefix and numbered forms that are not in the catalogue. "com.kestro.Dummy_2" is
    // among them because the two-channel dummy has the plain id "com.kestro.Dummy".
    for (const char* id : {"", "com.kestro.", "com.kestro.Mixer", "com.kestro.delayline",
                           "com.kestro.DelayLine ", "com.kestro.DelayLin", "DelayLine",
                           "com.kestro.Dummy_2", "com.kestro.InputSelector_8",
                           "com.kestro.AudioMatrix2_8", "com.kestro.AudioSwitcher2_16"}) {
        EXPECT_EQ(BuiltinCatalogue::find(id), nullptr) << id;
    }
}

// Display names and tree paths, at least one per naming rule.
TEST(BuiltinCatalogue, DisplayNamesAndTreePaths) {
    // The tree path is the category path with the display name appended. No separator is added, as
    // the category path already ends in a tab: "Misc\t" and "Clock" give "Misc\tClock".
    struct Case {
        const char* id;
        const char* displayName;
        const char* treePath;
    };
    // Names are compared character by character, so the leading blank in " 1 channel" and the
    // trailing one in "Arpeggiator " count. Padding differs between families: two digits in "OSC
    // Creator (01 param)", three in "002 channels", a blank in " 9 channels" and none in "Input
    // Selector Stereo (8)". A new row has to copy the padding of its family.
    const Case cases[] = {
        {"com.kestro.DelayLine", "Delay Line", "Building Blocks\tDelay Line"},
        {"com.kestro.SampleStack", "Stack", "Building Blocks\tStack"},
        {"com.kestro.BasicAudioFilePlayer2_6", "Basic Audio File Player 2 6 channels",
         "Building Blocks\tAudio File\tAudio File Player\tBasic Audio File Player 2 6 channels"},
        {"com.kestro.BasicAudioBuffer2_1", "Basic Audio Buffer 2 01",
         "Building Blocks\tAudio File\tBasic Audio Buffer 2\tBasic Audio Buffer 2 01"},
        {"com.kestro.BasicAudioBuffer2Ex_10", "Basic Audio Buffer 2 Ex 10",
         "Building Blocks\tAudio File\tBasic Audio Buffer 2\tComplex\tBasic Audio Buffer 2 Ex 10"},
        {"com.kestro.OSCCreator", "OSC Creator", "Building Blocks\tOSC\tOSC Creator"},
        {"com.kestro.OSCCreator_1", "OSC Creator (01 param)", "Building Blocks\tOSC\tOSC Creator (01 param)"},
        {"com.kestro.OSCCreator_128", "OSC Creator (128 params)", "Building Blocks\tOSC\tOSC Creator (128 params)"},
        {"com.kestro.OSCCreator2_4", "OSC Creator 2 (04 params)", "Building Blocks\tOSC\tOSC Creator 2 (04 params)"},
        {"com.kestro.OSCExtractor_2", "OSC Extractor (02 params)", "Building Blocks\tOSC\tOSC Extractor (02 params)"},
        {"com.kestro.OSCExtractor2", "OSC Extractor 2 (08 params)", "Building Blocks\tOSC\tOSC Extractor 2 (08 params)"},
        {"com.kestro.OSCExtractor2_32", "OSC Extractor 2 (32 params)", "Building Blocks\tOSC\tOSC Extractor 2 (32 params)"},
        {"com.kestro.BasicWaveViewer_6", "WaveViewer 06", "Building Blocks\tMonitoring\tWaveViewer\tWaveViewer 06"},
        {"com.kestro.WaveViewer_10", "WaveViewer 10", "Monitoring\tWaveViewer\tWaveViewer 10"},
        {"com.kestro.Arpeggiator", "Arpeggiator ", "MIDI\tArpeggiator "},
        {"com.kestro.Arpeggiator.basic", "Arpeggiator", "Building Blocks\tMIDI\tArpeggiator"},
        {"com.kestro.MIDISysExMessageCreator_8", "SysEx Message Creator (08-byte)",
         "Building Blocks\tMIDI\tSysEx Message Creator (08-byte)"},
        {"com.kestro.MIDICCToParams1", "CC To Params (Passthrough)",
         "MIDI\tModulation\tPassthrough\tCC To Params (Passthrough)"},
        {"com.kestro.MIDIFilePlayer_32", "MIDI file player (separate 32 tracks)",
         "MIDI File\tMIDI file player (separate 32 tracks)"},
        {"com.kestro.AudioFileOutput_1", " 1 channel", "Audio File\tRecorder\t 1 channel"},
        {"com.kestro.AudioFileOutput_9", " 9 channels", "Audio File\tRecorder\t 9 channels"},
        {"com.kestro.AudioFileOutput_64", "64 channels", "Audio File\tRecorder\t64 channels"},
        {"com.kestro.AudioFileInput_1", " 1 channel", "Audio File\tPlayer\t 1 channel"},
        {"com.kestro.AudioFileInput_49", "49 channels", "Audio File\tPlayer\t49 channels"},
        {"com.kestro.MatrixSequencer_8", "Matrix Sequencer (8x8)", "Misc\tMatrix Sequencer (8x8)"},
        {"com.kestro.VariablesMulti_96", "VariablesMulti 96", "Misc\tVariables Multi\tVariablesMulti 96"},
        {"com.kestro.VariablesMulti2_8", "Indexed VariablesMulti 08",
         "Misc\tVariables Multi\tIndexed VariablesMulti 08"},
        {"com.kestro.Dummy", "002 channels", "Misc\tAudio Dummy\t002 channels"},
        {"com.kestro.Dummy_128", "128 channels", "Misc\tAudio Dummy\t128 channels"},
        {"com.kestro.DummyTerminal", "002 channels", "Misc\tAudio Dummy\tTerminal\t002 channels"},
        {"com.kestro.DummyTerminal_8", "008 channels", "Misc\tAudio Dummy\tTerminal\t008 channels"},
        {"com.kestro.Clock", "Clock", "Misc\tClock"},
        {"com.kestro.GainUnlimited", "Gain (unlimited)", "Mixing\tGain (unlimited)"},
        {"com.kestro.MonoMixer4", "Mono Mixer 04", "Mixing\tMono Mixer 04"},
        {"com.kestro.StereoMixer32", "Stereo Mixer 32", "Mixing\tStereo Mixer 32"},
        {"com.kestro.MultiGain8", "Multi Gain 08", "Mixing\tMulti Gain\tMulti Gain 08"},
        {"com.kestro.MonoITUMixer24", "Mono ITU Mixer 24", "Mixing\tSurround\tMono ITU Mixer 24"},
        {"com.kestro.AudioSwitcher2S_16", "Audio Switcher Stereo (16 outs)",
         "Routing\tAudio Switchers\tAudio Switcher Stereo (16 outs)"},
        {"com.kestro.AudioMatrix2S_8", "Audio Matrix Stereo (08)", "Routing\tAudio Matrices\tAudio Matrix Stereo (08)"},
        {"com.kestro.MatrixMixer_4", "Matrix Mixer Mono (04)", "Routing\tMatrix Mixers\tMatrix Mixer Mono (04)"},
        {"com.kestro.InputSelectorS_8", "Input Selector Stereo (8)",
         "Routing\tAudio Input Selectors\tInput Selector Stereo (8)"},
        {"com.kestro.MIDIInputSelector_8", "MIDI Input Selector", "Routing\tMIDI Input Selectors\tMIDI Input Selector"},
        {"com.kestro.LookupTable1024", "Lookup Table (1024)", "Building Blocks\tMath\tLookup Table (1024)"},
        {"com.kestro.SpectralGraphAnalyzer_1", "1 channel", "Spectral\tGraph Analyzer\t1 channel"},
        {"com.kestro.SpectralBinDelay", "Bin Delay (wrong)", "Spectral\tBin Delay (wrong)"},
        {"com.kestro.iFFT", "iFFT", "Spectral\tiFFT"},
        {"com.kestro.MagnitudeVariable", "Variable", "Spectral\tMagnitude\tVariable"},
#if VORBEL_HAS_DISCRETE
        {"com.kestro.DiscreteMatrix_8", "Discrete Matrix (8)", "Routing\tDiscrete Matrices\tDiscrete Matrix (8)"},
        {"com.kestro.discrete.OSCCreator2", "OSC Creator2", "Building Blocks\tDiscrete\tOSC\tOSC Creator2"},
        {"com.kestro.discrete.MIDIActivity", "MIDI Activity", "Building Blocks\tDiscrete\tMIDI\tMIDI Activity"},
        {"com.kestro.discrete.ParameterModulator1", "Parameter Modulator Passthrough (Absolute)",
         "Modulation\tDiscrete\tParameter Modulator Passthrough (Absolute)"},
#endif
    };
    for (const Case& c : cases) {
        const BuiltinEntry* e = BuiltinCatalogue::find(c.id);
        // Stops the test, since the lines below read through the pointer. The last rows are
        // compiled in by VORBEL_HAS_DISCRETE while other tests branch on kHasDiscrete, so the two
        // must agree or a row will name an entry that is not there.
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_STREQ(e->displayName, c.displayName) << c.id;
        EXPECT_EQ(e->treePath(), c.treePath) << c.id;
    }
}

// The numbered families name their entries from the number in the
// identifier; check every member, not only samples.
TEST(BuiltinCatalogue, NumberedFamiliesFollowTheirNamingRule) {
    // Walks back from the end while it meets digits: "com.kestro.Dummy_128" gives 128 and
    // "com.kestro.DelayLine" gives -1. The test for an empty tail is needed because std::stoi
    // throws when there is nothing to convert. The cast to unsigned char is needed because
    // std::isdigit is undefined for negative values other than EOF.
    auto trailingNumber = [](const std::string& id) {
        std::size_t i = id.size();
        while (i > 0 && std::isdigit(static_cast<unsigned char>(id[i - 1]))) --i;
        return i == id.size() ? -1 : std::stoi(id.substr(i));
    };
    // The format must hold exactly one int conversion. Results longer than 63 characters would be
    // cut off by snprintf.
    auto fmt = [](const char* f, int n) {
        char buf[64];
        std::snprintf(buf, sizeof buf, f, n);
        return std::string(buf);
    };
    // Guards against rules that silently stop matching: an entry that slips through to the final
    // else is not compared, but it is missing from the total.
    int checked = 0;
    for (const BuiltinEntry& e : BuiltinCatalogue::entries()) {
        const std::string id = e.typeId, path = e.categoryPath;
        // Drops the 11 characters of the common prefix without checking them;
        // HoldsEveryTypeOnceInOrder does that.
        const std::string name = id.substr(std::string("com.kestro.").size());
        const int n = trailingNumber(id);
        std::string expected;
        if (path == "Audio File\tRecorder\t" || path == "Audio File\tPlayer\t") {
            // %2d pads with a blank, so 1 gives " 1 channel", 9 gives " 9 channels" and 64 gives
            // "64 channels".
            expected = fmt("%2d", n) + (n == 1 ? " channel" : " channels");
        } else if (path == "Misc\tAudio Dummy\t" || path == "Misc\tAudio Dummy\tTerminal\t") {
            // The entries without an underscore are the two-channel forms. They have no number in
            // their id, so trailingNumber() returns -1 and the 2 has to be put in by hand.
            expected = fmt("%03d channels", name.find('_') == std::string::npos ? 2 : n);
        } else if (path.ends_with("WaveViewer\t")) {
            // The suffix test takes in both categories with this last level, the one under
            // "Monitoring" and the one under "Building Blocks\tMonitoring".
            expected = fmt("WaveViewer %02d", n);
        } else if (path == "Misc\tVariables Multi\t") {
            // In "VariablesMulti2_8" the underscore ends the backward scan, so n is 8 and the 2
            // serves only to select the "Indexed " form: "Indexed VariablesMulti 08".
            expected = (name.starts_with("VariablesMulti2") ? "Indexed " : "") + fmt("VariablesMulti %02d", n);
        } else if (path == "Building Blocks\tOSC\t" && name.find('_') != std::string::npos) {
            // Only ids with an underscore get here. "OSCExtractor2" would otherwise yield 2,
            // although its name says "(08 params)"; DisplayNamesAndTreePaths covers it instead.
            const std::string family = name.substr(0, name.find('_'));
            // The last alternative takes any other family, so an entry of a new family in this
            // category fails the name comparison instead of being passed over.
            const std::string base = family == "OSCCreator"    ? "OSC Creator"
                                     : family == "OSCCreator2" ? "OSC Creator 2"
                                     : family == "OSCExtractor" ? "OSC Extractor"
                                                                : "OSC Extractor 2";
            // Only 1 takes the singular: "OSCCreator_1" gives "OSC Creator (01 param)" and
            // "OSCCreator2_4" gives "OSC Creator 2 (04 params)".
            expected = base + fmt(" (%02d ", n) + (n == 1 ? "param)" : "params)");
        } else if (name.starts_with("BasicAudioBuffer2Ex_")) {
            expected = fmt("Basic Audio Buffer 2 Ex %02d", n);
        } else if (name.starts_with("BasicAudioBuffer2_")) {
            // The underscore in the prefix keeps the "Ex" ids out, so the two buffer rules do not
            // depend on their order.
            expected = fmt("Basic Audio Buffer 2 %02d", n);
        } else if (name.starts_with("MonoMixer") || name.starts_with("StereoMixer") ||
                   name.starts_with("MultiGain") || name.starts_with("MonoITUMixer")) {
            // These ids carry the number without an underscore, as in "MonoMixer4", which becomes
            // "Mono Mixer 04".
            const std::string base = name.starts_with("MonoMixer")     ? "Mono Mixer "
                                     : name.starts_with("StereoMixer") ? "Stereo Mixer "
                                     : name.starts_with("MultiGain")   ? "Multi Gain "
                                                                       : "Mono ITU Mixer ";
            expected = base + fmt("%02d", n);
        } else {
            // Leaves before the counter is raised, so the total covers only entries whose name was
            // compared.
            continue;
        }
        ++checked;
        EXPECT_EQ(e.displayName, expected) << id;
    }
    // 38 + 38 recorders and players, 12 dummies, 12 wave viewers, 10
    // variables, 24 numbered OSC entries, 12 buffers, 20 mixers.
    EXPECT_EQ(checked, 166);
}

TEST(BuiltinCatalogue, SharedDisplayNamesAndTreePaths) {
    std::vector<std::string> gatePaths;
    for (const BuiltinEntry& e : BuiltinCatalogue::entries()) {
        // The same display name may occur in several categories, so it does not identify a type.
        // The expected list also fixes the order of the four entries.
        if (std::string(e.displayName) == "Gate") gatePaths.push_back(e.categoryPath);
    }
    EXPECT_EQ(gatePaths, (std::vector<std::string>{"Building Blocks\t", "Building Blocks\tMIDI\t",
                                                   "Spectral\tFrequency\t", "Spectral\tMagnitude\t"}));
    // The rest needs two entries of the discrete kind; the check above runs in both builds.
    if (!kHasDiscrete) return;
    const BuiltinEntry* a = BuiltinCatalogue::find("com.kestro.discrete.OSCExtractor");
    const BuiltinEntry* b = BuiltinCatalogue::find("com.kestro.discrete.OSCExtractor2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two different ids share one tree path, so a tree path cannot serve as a unique key either.
    // Only the type id can, as HoldsEveryTypeOnceInOrder checks.
    EXPECT_EQ(a->treePath(), b->treePath());
    EXPECT_EQ(a->treePath(), "Building Blocks\tDiscrete\tOSC\tOSC Extractor");
}

TEST(BuiltinCatalogue, RecordsForTheRegistry) {
    const std::vector<VorbelInfo> infos = BuiltinCatalogue::infos();
    const auto entries = BuiltinCatalogue::entries();
    // Fatal, because the loop uses one index for both sequences. Record i has to describe entry i,
    // so infos() must keep the catalogue order.
    ASSERT_EQ(infos.size(), entries.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i].typeId, entries[i].typeId);
        EXPECT_EQ(infos[i].displayName, entries[i].displayName);
        EXPECT_EQ(infos[i].path, entries[i].treePath());
        EXPECT_TRUE(infos[i].altName.empty());
        EXPECT_FALSE(infos[i].isGroup);
    }
}

// Stands in for a module family: records what the catalogue handed over.
GeneratorArgs lastArgs;
// Keeps a copy of the arguments from the latest call. Returning null lets a test run the maker
// without creating a module that it would have to delete.
Vorbel* recordingMaker(const GeneratorArgs& args) {
    lastArgs = args;
    return nullptr;
}
// Needed for its address: the tests tell from the pointer that makerFor() returns which binding is
// in force.
Vorbel* otherMaker(const GeneratorArgs&) { return nullptr; }

// Bindings are made through static calls and stay until unbindAllMakers(). Clearing before each
// test removes what earlier code may have bound, and clearing afterwards keeps the test makers
// from reaching later tests. Without it the first bindMaker() of a test could be refused as
// already bound.
class MakerRegistry : public ::testing::Test {
protected:
    void SetUp() override { BuiltinCatalogue::unbindAllMakers(); }
    void TearDown() override { BuiltinCatalogue::unbindAllMakers(); }
};

TEST_F(MakerRegistry, BoundMakerReceivesTheEntryArguments) {
    test::LogCapture log;
    // Makers are bound by class name, not by type id. The link between the two is the className of
    // the entry, used for the lookup below.
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("AudioDummy", recordingMaker));
    const BuiltinEntry* e = BuiltinCatalogue::find("com.kestro.DummyTerminal_8");
    ASSERT_NE(e, nullptr);
    const ModuleMaker maker = BuiltinCatalogue::makerFor(e->className);
    ASSERT_EQ(maker, &recordingMaker);
    EXPECT_EQ(maker(e->generator), nullptr);
    // Fatal, so that arguments 0 and 1 are read only when both were handed over. The 8 in the
    // first agrees with the display name "008 channels" of this entry.
    ASSERT_EQ(lastArgs.arity, 2);
    EXPECT_EQ(lastArgs.asUInt(0), 8u);
    EXPECT_TRUE(lastArgs.asBool(1));
    EXPECT_EQ(BuiltinCatalogue::makerFor("MIDIDummy"), nullptr);
    // Looking up a class without a maker gives null and, unlike a refused binding, logs no error.
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(MakerRegistry, RefusedBindingsLogAndKeepWhatWasThere) {
    test::LogCapture log;
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("DelayLine", recordingMaker));

    // The first binding wins. A class can be given another maker only after unbindAllMakers(), as
    // the end of this test shows.
    EXPECT_FALSE(BuiltinCatalogue::bindMaker("DelayLine", otherMaker));
    EXPECT_TRUE(log.containsError("BuiltinCatalogue: class DelayLine is already bound"));
    EXPECT_EQ(BuiltinCatalogue::makerFor("DelayLine"), &recordingMaker);

    // Class names are checked against the catalogue when binding, so a misspelt one is refused at
    // once and does not wait for a lookup.
    EXPECT_FALSE(BuiltinCatalogue::bindMaker("Mixer", otherMaker));
    EXPECT_TRUE(log.containsError("BuiltinCatalogue: no built-in type uses class Mixer"));
    EXPECT_EQ(BuiltinCatalogue::makerFor("Mixer"), nullptr);

    // A null maker is refused even for a class that is still free.
    EXPECT_FALSE(BuiltinCatalogue::bindMaker("Gain", nullptr));
    EXPECT_TRUE(log.containsError("BuiltinCatalogue: null maker for class Gain refused"));
    EXPECT_EQ(BuiltinCatalogue::makerFor("Gain"), nullptr);

    BuiltinCatalogue::unbindAllMakers();
    EXPECT_EQ(BuiltinCatalogue::makerFor("DelayLine"), nullptr);
    EXPECT_TRUE(BuiltinCatalogue::bindMaker("DelayLine", otherMaker));
}

TEST_F(MakerRegistry, DiscreteOnlyClassesExistOnlyWithTheDiscreteKind) {
    test::LogCapture log;
    // A class counts as known only if some entry uses it. Without the discrete kind no entry uses
    // this one, so the same call returns false.
    EXPECT_EQ(BuiltinCatalogue::bindMaker("DiscreteMatrix", otherMaker), kHasDiscrete);
    EXPECT_EQ(BuiltinCatalogue::bindMaker("DiscreteMonitor", otherMaker), kHasDiscrete);
    // Classes whose audio form stays keep their entries in both builds.
    EXPECT_TRUE(BuiltinCatalogue::bindMaker("BinaryOperator", otherMaker));
}

} // namespace builtin_catalogue_test
} // namespace kestro
