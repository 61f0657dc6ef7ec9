/*
 * Checks the catalogue's data without constructing any module. One test counts entries, classes
 * and stored argument lists, one compares selected entries with a written table, and one checks
 * the classes that exist in an audio and a discrete form. The last recomputes identifiers from
 * stored arguments through the functions in identityRules() and compares them with the registered
 * ones. typesOf() turns an argument list into text that the tests can compare, and arg() fills in
 * constructor defaults for arguments an entry does not store.
 */
#include "engine/factory/BuiltinCatalogue.h"

#include "engine/core/Sample.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// How each built-in type is constructed: module class, stored arguments and
// the identifier that those arguments compose.

namespace kestro {
namespace builtin_binding_test {

// Joins the type names of the stored arguments, for example "unsigned int, bool". It reads just
// the first arity values, so an entry without arguments gives an empty string.
std::string typesOf(const GeneratorArgs& g) {
    std::string s;
    for (std::size_t i = 0; i < g.arity; ++i) {
        if (i > 0) s += ", ";
        s += argTypeName(g.values[i].type);
    }
    return s;
}

#if VORBEL_HAS_DISCRETE
// One generator type per module class and stored argument list.
std::string generatorType(const BuiltinEntry& e) {
    // Values are left out on purpose: Dummy_8 and DummyTerminal store {8, 0} and {2, 1}, but both
    // become "AudioDummy<unsigned int, bool>" and count as one generator type.
    return std::string(e.className) + "<" + typesOf(e.generator) + ">";
}

// The counts describe the full catalogue, discrete-event kind included.
TEST(BuiltinBinding, ClassAndGeneratorCounts) {
    std::map<std::string, std::vector<const BuiltinEntry*>> byClass;
    // Indexed by the number of stored arguments, so it has room for 0 to 3 of them.
    int uses[4] = {};
    std::set<std::string> types;
    std::map<std::string, int> oneArg, twoArgs, threeArgs;
    for (const BuiltinEntry& e : BuiltinCatalogue::entries()) {
        byClass[e.className].push_back(&e);
        ++uses[e.generator.arity];
        // Everything below this line sees each generator type once, while uses above counts every
        // entry. That is why 216 entries with one argument shrink to 62 + 17 + 5 + 1 = 85 types in
        // oneArg.
        if (!types.insert(generatorType(e)).second) continue;
        switch (e.generator.arity) {
        case 1: ++oneArg[typesOf(e.generator)]; break;
        case 2: ++twoArgs[typesOf(e.generator)]; break;
        case 3: ++threeArgs[typesOf(e.generator)]; break;
        }
    }

    EXPECT_EQ(byClass.size(), 274u);
    int withoutArguments = 0, severalLengths = 0, generator0 = 0;
    for (const auto& [cls, entries] : byClass) {
        std::set<int> lengths;
        // Collects the different argument counts within one class. Gain has an entry with no
        // argument and one with a bool, which gives {0, 1}.
        for (const BuiltinEntry* e : entries) lengths.insert(e->generator.arity);
        // The bool adds 0 or 1. A class counts here when it has a single entry and that entry
        // stores nothing.
        withoutArguments += entries.size() == 1 && lengths == std::set<int>{0};
        // A class counts here when its entries store different numbers of arguments, as Gain does.
        severalLengths += lengths.size() > 1;
        generator0 += lengths.count(0) == 1;
    }
    EXPECT_EQ(withoutArguments, 173);
    EXPECT_EQ(severalLengths, 68);

    // The four figures cover the whole catalogue: 237 + 216 + 126 + 4 = 583 entries.
    EXPECT_EQ(uses[0], 237);
    EXPECT_EQ(uses[1], 216);
    EXPECT_EQ(uses[2], 126);
    EXPECT_EQ(uses[3], 4);

    // This total ties the other figures together: 237 types without arguments, 85 with one, 21
    // with two and 2 with three make 345. A new class or a new argument list has to be reflected
    // in each figure it touches.
    EXPECT_EQ(types.size(), 345u);
    EXPECT_EQ(generator0, 237); // each class with a default form uses it once
    EXPECT_EQ(oneArg, (std::map<std::string, int>{
                          {"int", 62}, {"bool", 17}, {"unsigned int", 5}, {"unsigned short", 1}}));
    EXPECT_EQ(twoArgs, (std::map<std::string, int>{{"unsigned int, bool", 8},
                                                   {"unsigned int, int", 5},
                                                   {"unsigned short, unsigned short", 2},
                                                   {"int, bool", 2},
                                                   {"bool, int", 2},
                                                   {"unsigned int, unsigned int", 1},
                                                   {"int, unsigned int", 1}}));
    EXPECT_EQ(threeArgs, (std::map<std::string, int>{{"unsigned int, unsigned int, unsigned int", 1},
                                                     {"unsigned int, bool, int", 1}}));
}
#endif

TEST(BuiltinBinding, ClassAndArgumentsOfSampleEntries) {
    // The values are held as long whatever the argument type, so a bool is written as 0 or 1.
    // Empty types with empty values mean that the entry stores nothing and the constructor's
    // defaults apply.
    struct Case {
        const char* id;
        const char* className;
        const char* types;
        std::vector<long> values;
    };
    // The identifier and the class name are separate data and often differ: com.kestro.Oscillator
    // is built by ToneGenerator. Rows also tell an explicit value from a default: AllpassFilter
    // stores a 0, whereas DelayLine stores nothing.
    const Case cases[] = {
        {"com.kestro.QuisterSampler", "CheapoSampler", "", {}},
        {"com.kestro.BasicFaderCross", "BasicFrossCader", "", {}},
        {"com.kestro.Oscillator", "ToneGenerator", "", {}},
        {"com.kestro.MIDINoteExtractor", "VorbelMIDIToFreqAmp", "", {}},
        {"com.kestro.SpectralToMidi", "SpectralToMIDI", "", {}},
        {"com.kestro.BinaryOperator", "BinaryOperator", "", {}},
        {"com.kestro.MIDIChannelExtractor", "MIDIChannelExtractor", "int", {0}},
        {"com.kestro.DelayLine", "DelayLine", "", {}},
        {"com.kestro.DelayLine2", "DelayLine", "int", {1}},
        {"com.kestro.AllpassFilter", "AllpassFilter", "int", {0}},
        {"com.kestro.basic.GraphicalEnvelope_4", "Envelope", "int", {1}},
        {"com.kestro.Gain", "Gain", "", {}},
        {"com.kestro.GainUnlimited", "Gain", "bool", {1}},
        {"com.kestro.BasicMoogVCF", "MoogVCF", "bool", {1}},
        {"com.kestro.Noise.trigger", "NoiseGenerator", "int", {1}},
        {"com.kestro.SpectralBinDelay", "SpectralBinDelay", "bool", {0}},
        {"com.kestro.SpectralBinDelay2", "SpectralBinDelay", "bool", {1}},
        {"com.kestro.MIDIQuantizer", "MIDIQuantizer", "", {}},
        {"com.kestro.MIDIEcho", "VorbelMIDIEcho", "bool", {0}},
        {"com.kestro.Arpeggiator", "VorbelArpeggiator", "", {}},
        {"com.kestro.Arpeggiator.trigger", "VorbelArpeggiator", "int", {2}},
        {"com.kestro.MIDINoteOnToNoteOff", "MIDINoteOffToNoteOn", "int", {1}},
        {"com.kestro.MIDINoteOffVelocityRemapper", "MIDINoteVelocityRemapper", "int", {1}},
        {"com.kestro.RecursiveFunction", "VorbelFunction", "int", {1}},
        {"com.kestro.VariableInt", "Variable", "bool, int", {1, 0}},
        {"com.kestro.ValueList", "VorbelValueList", "bool, int", {0, 0}},
        {"com.kestro.ParameterModulator", "ParameterModulator", "", {}},
        {"com.kestro.ParameterModulator1Trigger", "ParameterModulator", "unsigned int, bool", {1, 1}},
        {"com.kestro.ParameterModulatorRelative1", "ParameterModulatorRelative", "unsigned int, int", {1, 0}},
        {"com.kestro.AudioStats.passthrough", "AudioStats", "bool", {1}},
        {"com.kestro.MIDIMonitor", "MIDIMonitor", "int", {1}},
        {"com.kestro.MIDIMonitor2.Passthrough", "MIDIMonitor2", "int", {0}},
        {"com.kestro.MIDICPToParam", "MIDICPToParam", "", {}},
        {"com.kestro.MIDINoteOnToValueList1", "MIDINoteOnToValueList", "bool", {1}},
        {"com.kestro.MIDI.ValueDisplay", "MIDIValueDisplay", "int", {0}},
        {"com.kestro.FrequencyValueExtractor.Terminal", "FrequencyValueExtractor", "int", {1}},
        {"com.kestro.MIDIDummyTerminal", "MIDIDummy", "bool", {1}},
        {"com.kestro.AudioFileInput_49", "AudioFileStreamer", "int", {49}},
        {"com.kestro.AudioFileOutput_36", "AudioFileOutput", "int", {36}},
        {"com.kestro.BasicAudioFilePlayer", "BasicAudioFilePlayer", "", {}},
        {"com.kestro.BasicAudioFilePlayer2", "BasicAudioFilePlayer", "int", {1}},
        {"com.kestro.BasicAudioFilePlayer2_8", "BasicAudioFilePlayer", "int, unsigned int", {1, 8}},
        {"com.kestro.BasicAudioBuffer2_6", "BasicAudioBuffer2", "unsigned int", {6}},
        {"com.kestro.BasicAudioBuffer2Ex_6", "BasicAudioBuffer2", "unsigned int, bool", {6, 1}},
        {"com.kestro.Dummy", "AudioDummy", "", {}},
        {"com.kestro.Dummy_8", "AudioDummy", "unsigned int, bool", {8, 0}},
        {"com.kestro.DummyTerminal", "AudioDummy", "unsigned int, bool", {2, 1}},
        {"com.kestro.WaveViewer_2", "WaveViewer", "unsigned int", {2}},
        {"com.kestro.BasicWaveViewer_2", "WaveViewer", "unsigned int, bool", {2, 1}},
        {"com.kestro.AudioMatrix2_16", "AudioMatrix2", "int", {16}},
        {"com.kestro.AudioMatrix2S_8", "AudioMatrix2", "int, bool", {8, 1}},
        {"com.kestro.AudioSwitcher2S_128", "AudioSwitcher2", "int, bool", {128, 1}},
        {"com.kestro.InputSelector", "InputSelector", "", {}},
        {"com.kestro.InputSelector_16", "InputSelector", "unsigned int, bool", {16, 0}},
        {"com.kestro.OutputSelectorS_64", "OutputSelector", "unsigned int, bool", {64, 1}},
        {"com.kestro.MatrixMixerS_16", "MatrixMixer", "unsigned int, bool", {16, 1}},
        {"com.kestro.MIDIInputSelector_128", "MIDIInputSelector", "unsigned int", {128}},
        {"com.kestro.MIDISwitcher2", "MIDISwitcher2", "", {}},
        {"com.kestro.MIDISwitcher2_64", "MIDISwitcher2", "unsigned int", {64}},
        {"com.kestro.MIDIMatrix2_32", "MIDIMatrix2", "int", {32}},
        {"com.kestro.MonoMixer8", "MixerStereoOut", "unsigned short, unsigned short", {8, 1}},
        {"com.kestro.StereoMixer24", "MixerStereoOut", "unsigned short, unsigned short", {24, 2}},
        {"com.kestro.MonoITUMixer16", "MixerITUOut", "unsigned short, unsigned short", {16, 1}},
        {"com.kestro.MultiGain32", "MixerStraightOut", "unsigned short", {32}},
        {"com.kestro.VariablesMulti2_96", "VariablesMulti", "unsigned int, bool", {96, 1}},
        {"com.kestro.OSCCreator", "OSCCreator", "", {}},
        {"com.kestro.OSCCreator_128", "OSCCreator", "unsigned int, int", {128, 0}},
        {"com.kestro.OSCExtractor2_1", "OSCExtractor2", "unsigned int, int", {1, 0}},
        {"com.kestro.MIDISysExMessageCreator_16", "MIDISysExMessageCreator", "int", {16}},
        {"com.kestro.SpectralGraphAnalyzer_4", "SpectralGraphAnalyzer", "int", {4}},
        {"com.kestro.MIDIFilePlayer_1", "MIDIFilePlayer", "int", {1}},
        {"com.kestro.MIDIFileLooper_1", "MIDIFileLooper", "int", {1}},
        {"com.kestro.GateTriggerSequencer_32", "GateTriggerSequencer", "int", {32}},
        {"com.kestro.LookupTable", "LookupTable", "", {}},
        {"com.kestro.LookupTable4096", "LookupTable", "int", {4096}},
        {"com.kestro.MatrixSequencer_4", "MatrixSequencer", "", {}},
        {"com.kestro.MatrixSequencer_8", "MatrixSequencer", "unsigned int, unsigned int", {8, 8}},
        {"com.kestro.MIDIMatrixSequencer_4", "MatrixSequencer",
         "unsigned int, unsigned int, unsigned int", {4, 4, 1}},
#if VORBEL_HAS_DISCRETE
        {"com.kestro.discrete.BinaryOperator", "BinaryOperator", "int", {1}},
        {"com.kestro.discrete.MIDIPitchbendExtractor", "MIDIPitchbendExtractor", "int", {1}},
        {"com.kestro.discrete.RecursiveFunction", "VorbelFunction", "int", {3}},
        {"com.kestro.discrete.VariableInt", "Variable", "bool, int", {1, 1}},
        {"com.kestro.discrete.ParameterModulator1", "ParameterModulator",
         "unsigned int, bool, int", {1, 0, 1}},
        {"com.kestro.discrete.ParameterModulatorRelative", "ParameterModulatorRelative",
         "unsigned int, int", {0, 1}},
        {"com.kestro.discrete.OSCExtractor2", "OSCExtractor2", "unsigned int, int", {8, 1}},
        {"com.kestro.discrete.ValueDisplay.Terminal", "DiscreteValueDisplay", "int", {1}},
        {"com.kestro.discrete.Monitor", "DiscreteMonitor", "", {}},
        {"com.kestro.DiscreteDummy", "DiscreteDummy", "", {}},
        {"com.kestro.DiscreteMatrix_64", "DiscreteMatrix", "int", {64}},
#endif
    };
    for (const Case& c : cases) {
        // The ASSERT that follows protects the later dereferences. It also ends the whole test, so
        // rows after a missing identifier are not checked in that run.
        const BuiltinEntry* e = BuiltinCatalogue::find(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_STREQ(e->className, c.className) << c.id;
        EXPECT_EQ(typesOf(e->generator), c.types) << c.id;
        // The lengths must agree before the values are compared, because the loop runs over the
        // expected values and would otherwise read slots the entry does not store.
        ASSERT_EQ(e->generator.arity, c.values.size()) << c.id;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(e->generator.values[i].value, c.values[i]) << c.id << " argument " << i;
        }
    }
}

// These classes take one flag that selects the kind: the audio entry leaves it at its default or
// stores 0, and the discrete entry stores an int 1 under the "discrete." prefix.
TEST(BuiltinBinding, DiscreteFlagClassesHaveBothForms) {
    const char* classes[] = {
        "BinaryLogicOperator", "BinaryOperator", "Change", "Clip", "Constant", "Counter",
        "IndexedValueList", "UnaryOperator", "UnitConverter", "Trigger", "SyncExtractor",
        "MIDIActivity", "MIDIAftertouchCreator", "MIDIAftertouchExtractor", "MIDICCCreator",
        "MIDICCCreatorMulti", "MIDICCExtractor", "MIDICCExtractorMulti", "MIDIChannelExtractor",
        "MIDIChannelPressureCreator", "MIDIChannelPressureExtractor", "MIDIMessageCreator",
        "MIDIMessageExtractor", "MIDINoteCloser", "MIDINoteCreator2", "MIDINoteExtractor2",
        "MIDIPitchbendCreator", "MIDIPitchbendExtractor", "MIDIProgramChangeCreator",
        "MIDIProgramChangeExtractor", "MIDITimeDelta", "MIDIVoiceCounter"};
    // Each literal is turned into a std::string so that it can be joined to the prefix with +.
    for (const std::string cls : classes) {
        const BuiltinEntry* audio = BuiltinCatalogue::find("com.kestro." + cls);
        ASSERT_NE(audio, nullptr) << cls;
        EXPECT_EQ(audio->className, cls);
        EXPECT_FALSE(audio->discrete) << cls;
        // The audio form is the constructor's default; one class passes it explicitly.
        if (cls == "MIDIChannelExtractor") {
            EXPECT_EQ(typesOf(audio->generator), "int");
            EXPECT_EQ(audio->generator.asInt(0), 0);
        } else {
            EXPECT_EQ(audio->generator.arity, 0) << cls;
        }

        const BuiltinEntry* discrete = BuiltinCatalogue::find("com.kestro.discrete." + cls);
        // Works in both directions: the discrete entry has to exist when the kind is built in and
        // has to be absent when it is not.
        ASSERT_EQ(discrete != nullptr, kHasDiscrete) << cls;
        // Without the discrete kind the pointer is rightly null here, so the checks below are
        // skipped.
        if (!discrete) continue;
        EXPECT_EQ(discrete->className, cls);
        EXPECT_TRUE(discrete->discrete) << cls;
        EXPECT_EQ(typesOf(discrete->generator), "int") << cls;
        EXPECT_EQ(discrete->generator.asInt(0), 1) << cls;
    }
}

// The identifier a module composes from its constructor arguments must be
// the one the catalogue registered for those arguments; arguments the
// generator does not store take the constructor's defaults.
using IdRule = std::function<std::string(const GeneratorArgs&)>;

// The default stands in for an argument the entry does not store, which is how the rules model a
// constructor's default parameters. For com.kestro.Dummy, arg(g, 0, 2) gives 2, and for Dummy_8 it
// gives the stored 8. Rules pass -1 where they expect a stored value, so a missing one shows up as
// -1 in the identifier or fails to match the expected case.
long arg(const GeneratorArgs& g, std::size_t i, long dflt) {
    return i < g.arity ? static_cast<long>(g.values[i].value) : dflt;
}
std::string num(long n) { return std::to_string(n); }

// Maps a class name to a function that composes the identifier from stored arguments. The rules
// are returned and run after this function has ended, so they capture the prefix and class name by
// copy; capturing by reference would leave them dangling. A rule returns "?" for arguments that
// have no identifier, which makes the comparison in the test fail visibly.
std::map<std::string, IdRule> identityRules() {
    const std::string k = "com.kestro.";
    std::map<std::string, IdRule> r;
    // Serves classes whose identifier is a prefix and the first argument: sized("AudioFileInput_")
    // with {49} gives com.kestro.AudioFileInput_49.
    auto sized = [&](const std::string& prefix) {
        return [=](const GeneratorArgs& g) { return k + prefix + num(arg(g, 0, -1)); };
    };
    r["AudioFileStreamer"] = sized("AudioFileInput_");
    // The second argument does not appear in the identifier, so a nonzero one is reported as "?"
    // instead of being silently ignored.
    r["AudioFileOutput"] = [=](const GeneratorArgs& g) {
        return arg(g, 1, 0) == 0 ? k + "AudioFileOutput_" + num(arg(g, 0, -1)) : "?";
    };
    r["BasicAudioFilePlayer"] = [=](const GeneratorArgs& g) {
        // Two channels is the default and gets no suffix. {1} gives BasicAudioFilePlayer2, and {1,
        // 8} gives BasicAudioFilePlayer2_8.
        const long ch = arg(g, 1, 2);
        return k + "BasicAudioFilePlayer" + (arg(g, 0, 0) == 1 ? "2" : "") +
               (ch > 2 ? "_" + num(ch) : "");
    };
    r["BasicAudioBuffer2"] = [=](const GeneratorArgs& g) {
        // The flag comes before the size in the name: {6, 1} gives BasicAudioBuffer2Ex_6, while
        // {6} alone gives BasicAudioBuffer2_6.
        return k + "BasicAudioBuffer2" + (arg(g, 1, 0) ? "Ex" : "") + "_" + num(arg(g, 0, -1));
    };
    r["AudioDummy"] = [=](const GeneratorArgs& g) {
        // Up to two channels the count is left out: {2, 1} gives DummyTerminal and {8, 0} gives
        // Dummy_8.
        const long n = arg(g, 0, 2);
        return k + (arg(g, 1, 0) ? "DummyTerminal" : "Dummy") + (n > 2 ? "_" + num(n) : "");
    };
    r["WaveViewer"] = [=](const GeneratorArgs& g) {
        return k + (arg(g, 1, 0) ? "BasicWaveViewer_" : "WaveViewer_") + num(arg(g, 0, -1));
    };
    for (const std::string cls : {"AudioMatrix2", "AudioSwitcher2", "MatrixMixer"}) {
        r[cls] = [=](const GeneratorArgs& g) {
            // A set second argument puts an S before the size: {128, 1} for AudioSwitcher2 gives
            // AudioSwitcher2S_128.
            return k + cls + (arg(g, 1, 0) ? "S" : "") + "_" + num(arg(g, 0, -1));
        };
    }
    for (const std::string cls : {"InputSelector", "OutputSelector"}) {
        r[cls] = [=](const GeneratorArgs& g) {
            const long n = arg(g, 0, 8);
            const bool stereo = arg(g, 1, 0);
            // The short name is for the default size without the stereo flag. Once stereo is set
            // the size is written even if it is 8: {} gives InputSelector, {16, 0} gives
            // InputSelector_16 and {64, 1} gives OutputSelectorS_64.
            return !stereo && n == 8 ? k + cls : k + cls + (stereo ? "S" : "") + "_" + num(n);
        };
    }
    for (const std::string cls : {"MIDIInputSelector", "MIDIOutputSelector", "MIDIMatrix2",
                                  "DiscreteMatrix", "SpectralGraphAnalyzer", "MIDIFilePlayer",
                                  "MIDIFileLooper", "GateTriggerSequencer"}) {
        r[cls] = sized(cls + "_");
    }
    r["MIDISysExMessageCreator"] = [=](const GeneratorArgs& g) {
        return arg(g, 1, 0) == 0 ? k + "MIDISysExMessageCreator_" + num(arg(g, 0, -1)) : "?";
    };
    r["MIDISwitcher2"] = [=](const GeneratorArgs& g) {
        const long n = arg(g, 0, 16);
        // The default of 16 stays out of the name, so {} gives MIDISwitcher2 and {64} gives
        // MIDISwitcher2_64.
        return k + "MIDISwitcher2" + (n == 16 ? "" : "_" + num(n));
    };
    r["MixerStereoOut"] = [=](const GeneratorArgs& g) {
        // The second argument is the output count, where 1 means mono and anything else is named
        // stereo: {8, 1} gives MonoMixer8 and {24, 2} gives StereoMixer24.
        return k + (arg(g, 1, -1) == 1 ? "MonoMixer" : "StereoMixer") + num(arg(g, 0, -1));
    };
    r["MixerITUOut"] = [=](const GeneratorArgs& g) {
        // Only the mono form has an identifier here, so another output count, or a missing one,
        // ends in "?".
        return arg(g, 1, -1) == 1 ? k + "MonoITUMixer" + num(arg(g, 0, -1)) : "?";
    };
    r["MixerStraightOut"] = sized("MultiGain");
    r["VariablesMulti"] = [=](const GeneratorArgs& g) {
        // The 2 belongs to the flag and not to the size: {96, 1} gives VariablesMulti2_96.
        return k + "VariablesMulti" + (arg(g, 1, 0) ? "2" : "") + "_" + num(arg(g, 0, -1));
    };
    for (const std::string cls : {"OSCCreator", "OSCCreator2", "OSCExtractor", "OSCExtractor2"}) {
        r[cls] = [=](const GeneratorArgs& g) {
            const long n = arg(g, 0, 8);
            // The discrete form has one identifier, for the default size of 8 and without a size
            // suffix. {8, 1} gives discrete.OSCExtractor2, whereas {1, 0} goes on to the next line
            // and gives OSCExtractor2_1.
            if (arg(g, 1, 0) == 1) return n == 8 ? k + "discrete." + cls : std::string("?");
            return k + cls + (n == 8 ? "" : "_" + num(n));
        };
    }
    r["LookupTable"] = [=](const GeneratorArgs& g) {
        const long n = arg(g, 0, 512);
        // The size follows without an underscore, and the default of 512 is left out: {4096} gives
        // LookupTable4096.
        return k + "LookupTable" + (n == 512 ? "" : num(n));
    };
    r["MatrixSequencer"] = [=](const GeneratorArgs& g) {
        // The size in the name is the second argument, with 4 as its default: {} gives
        // MatrixSequencer_4 and {8, 8} gives MatrixSequencer_8. A set third argument selects the
        // MIDI name, so {4, 4, 1} gives MIDIMatrixSequencer_4.
        return k + (arg(g, 2, 0) ? "MIDIMatrixSequencer_" : "MatrixSequencer_") + num(arg(g, 1, 4));
    };
    // These are the same classes as in DiscreteFlagClassesHaveBothForms. A class that gains a
    // discrete flag belongs in both lists.
    for (const std::string cls :
         {"BinaryLogicOperator", "BinaryOperator", "Change", "Clip", "Constant", "Counter",
          "IndexedValueList", "UnaryOperator", "UnitConverter", "Trigger", "SyncExtractor",
          "MIDIActivity", "MIDIAftertouchCreator", "MIDIAftertouchExtractor", "MIDICCCreator",
          "MIDICCCreatorMulti", "MIDICCExtractor", "MIDICCExtractorMulti", "MIDIChannelExtractor",
          "MIDIChannelPressureCreator", "MIDIChannelPressureExtractor", "MIDIMessageCreator",
          "MIDIMessageExtractor", "MIDINoteCloser", "MIDINoteCreator2", "MIDINoteExtractor2",
          "MIDIPitchbendCreator", "MIDIPitchbendExtractor", "MIDIProgramChangeCreator",
          "MIDIProgramChangeExtractor", "MIDITimeDelta", "MIDIVoiceCounter"}) {
        r[cls] = [=](const GeneratorArgs& g) { return k + (arg(g, 0, 0) ? "discrete." : "") + cls; };
    }
    for (const std::string cls :
         {"MIDIAftertouchToParams", "MIDICCToParams", "MIDICPToParam", "MIDINRPNToParams",
          "MIDINoteNumberToParam", "MIDINoteOnToValueList", "MIDINoteVelocityToParams",
          "MIDIPCToParam", "MIDIRPNToParams"}) {
        // The trailing 1 marks the set flag and is not a size: MIDINoteOnToValueList with {1}
        // gives MIDINoteOnToValueList1.
        r[cls] = [=](const GeneratorArgs& g) { return k + cls + (arg(g, 0, 0) ? "1" : ""); };
    }
    // Pairs of class name and identifier stem. They are listed apart because two of them differ:
    // DiscreteValueDisplay is registered as discrete.ValueDisplay, and MIDIValueDisplay as
    // MIDI.ValueDisplay.
    const std::pair<const char*, const char*> displays[] = {
        {"AudioValueDisplay", "AudioValueDisplay"},
        {"DiscreteValueDisplay", "discrete.ValueDisplay"},
        {"MIDIValueDisplay", "MIDI.ValueDisplay"},
        {"FrequencyValueDisplay", "FrequencyValueDisplay"},
        {"MagnitudeValueDisplay", "MagnitudeValueDisplay"},
        {"FrequencyValueExtractor", "FrequencyValueExtractor"},
        {"MagnitudeValueExtractor", "MagnitudeValueExtractor"}};
    for (const auto& [cls, base] : displays) {
        // Copied into an ordinary variable because C++17 does not let a lambda capture a
        // structured binding.
        const std::string b = base;
        r[cls] = [=](const GeneratorArgs& g) { return k + b + (arg(g, 0, 0) == 1 ? ".Terminal" : ""); };
    }
    for (const std::string cls : {"MIDIMonitor", "MIDIMonitor2"}) {
        // Here the default is 1 and gives the plain name, so it is a stored 0 that adds the
        // suffix: MIDIMonitor2 with {0} gives MIDIMonitor2.Passthrough.
        r[cls] = [=](const GeneratorArgs& g) { return k + cls + (arg(g, 0, 1) == 1 ? "" : ".Passthrough"); };
    }
    for (const std::string cls : {"MIDIDummy", "DiscreteDummy"}) {
        r[cls] = [=](const GeneratorArgs& g) { return k + cls + (arg(g, 0, 0) ? "Terminal" : ""); };
    }
    r["Variable"] = [=](const GeneratorArgs& g) {
        // The second argument sets the prefix and the first the suffix: {1, 0} gives VariableInt
        // and {1, 1} gives discrete.VariableInt.
        return k + (arg(g, 1, 0) ? "discrete." : "") + "Variable" + (arg(g, 0, 0) ? "Int" : "");
    };
    r["VorbelValueList"] = [=](const GeneratorArgs& g) {
        // The arguments have the same order as for Variable, but the first one adds a 2 and not
        // Int.
        return k + (arg(g, 1, 0) ? "discrete." : "") + "ValueList" + (arg(g, 0, 0) ? "2" : "");
    };
    r["VorbelFunction"] = [=](const GeneratorArgs& g) {
        // The order is the meaning of the stored number: 1 is the recursive audio form and 3 the
        // recursive discrete one. Moving a name would change what the arguments stand for.
        const char* names[] = {"Function", "RecursiveFunction", "discrete.Function",
                               "discrete.RecursiveFunction"};
        const long v = arg(g, 0, 0);
        // The range check comes before the array access, so a number outside 0 to 3 gives "?".
        return v >= 0 && v < 4 ? k + names[v] : std::string("?");
    };
    r["ParameterModulator"] = [=](const GeneratorArgs& g) {
        const std::string pass = arg(g, 0, 0) ? "1" : "";
        // The discrete form is decided first and ignores the trigger flag. {1, 0, 1} gives
        // discrete.ParameterModulator1, while {1, 1} reaches the next line and gives
        // ParameterModulator1Trigger.
        if (arg(g, 2, 0)) return k + "discrete.ParameterModulator" + pass;
        return k + "ParameterModulator" + pass + (arg(g, 1, 0) ? "Trigger" : "");
    };
    r["ParameterModulatorRelative"] = [=](const GeneratorArgs& g) {
        // The discrete flag is the second argument here, not the third as in ParameterModulator:
        // {0, 1} gives discrete.ParameterModulatorRelative and {1, 0} gives
        // ParameterModulatorRelative1.
        return k + (arg(g, 1, 0) ? "discrete." : "") + "ParameterModulatorRelative" +
               (arg(g, 0, 0) ? "1" : "");
    };
    r["AudioStats"] = [=](const GeneratorArgs& g) {
        return k + "AudioStats" + (arg(g, 0, 0) ? ".passthrough" : "");
    };
    return r;
}

// Catches an entry whose stored arguments belong to another identifier. If LookupTable4096 stored
// 2048, the rule would give LookupTable2048 and the comparison would fail.
TEST(BuiltinBinding, IdentifiersFollowFromArguments) {
    const auto rules = identityRules();
    std::set<std::string> classesSeen;
    int checked = 0;
    for (const BuiltinEntry& e : BuiltinCatalogue::entries()) {
        const auto rule = rules.find(e.className);
        // Classes without a rule are passed over, so an entry of a new class goes unchecked here
        // until identityRules() covers it.
        if (rule == rules.end()) continue;
        classesSeen.insert(e.className);
        ++checked;
        // EXPECT keeps the loop going, so one run lists every entry that disagrees, each with its
        // class and argument types.
        EXPECT_EQ(rule->second(e.generator), e.typeId) << e.className << " " << typesOf(e.generator);
    }
    // Every class with a rule took part (89 classes; the three discrete-only
    // ones are absent without the discrete kind).
    EXPECT_EQ(rules.size(), 89u);
    // A rule filed under a misspelt class name would match no entry and make this count fall
    // short.
    EXPECT_EQ(classesSeen.size(), kHasDiscrete ? 89u : 86u);
    // Counts entries, not classes, so adding a size to a class that has a rule changes this number
    // and leaves the two above alone.
    EXPECT_EQ(checked, kHasDiscrete ? 386 : 332);
}

} // namespace builtin_binding_test
} // namespace kestro
