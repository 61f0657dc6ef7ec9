/*
 * Checks that registerModuleMakers() binds a maker to exactly the expected built-in catalogue
 * entries. The expected type ids are built at start-up as one set per module family, with extra
 * ids where kHasDiscrete is true, and are merged into kServedTypes. The tests call
 * registerModuleMakers(), ask BuiltinCatalogue which classes now have a maker, and compare the
 * answer with that set. They also cover a second call and a class that was bound to another maker
 * beforehand. When a module is added to a family, its id set, any size expected for that set and
 * the catalogue have to change together.
 */
#include "modules/registerModuleMakers.h"

#include "engine/core/Sample.h"
#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "tests/fixtures/BoundMakerCheck.h"
#include "tests/fixtures/FactoryFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kestro {
namespace register_module_makers_test {

using test::NamedTestModule;

// Class names as passed to makerFor(), not type ids. The two lists do not match one to one:
// VorbelFunction has no id of that name, and the function module appears among the ids as Function
// and RecursiveFunction. The last test uses this list to see that binding goes on after a
// conflict.
const std::set<std::string> kBasicClasses = {
    "BinaryOperator", "BinaryLogicOperator", "Constant", "Clip",   "Counter",       "Change",
    "ADSREnvelope",   "AHDSREnvelope",       "Accum",    "LFSR",   "AllpassFilter", "AllpassFilter2",
    "UnaryOperator",  "UnitConverter",       "LogicGate",     "VorbelFunction",
};

// The catalogue entries the basic and maths families serve: one per class
// (two for the function module, plain and recursive), and where the build
// has the discrete kind the twins of nine of them (two of the function
// module), the two conversions between audio and events, the time delta,
// the activity and the delay.
const std::set<std::string> kBasicTypes = [] {
    // 17 ids that exist in both kinds of build: 15 named like their class, plus the two of the
    // function module.
    std::set<std::string> ids = {
        "com.kestro.BinaryOperator", "com.kestro.BinaryLogicOperator", "com.kestro.Constant",
        "com.kestro.Clip",           "com.kestro.Counter",             "com.kestro.Change",
        "com.kestro.ADSREnvelope",   "com.kestro.AHDSREnvelope",       "com.kestro.Accum",
        "com.kestro.LFSR",           "com.kestro.AllpassFilter",       "com.kestro.AllpassFilter2",
        "com.kestro.UnaryOperator",  "com.kestro.UnitConverter",       "com.kestro.LogicGate",
        "com.kestro.Function",       "com.kestro.RecursiveFunction",
    };
    // The discrete kind adds 15 ids, 14 from the loop and the delay, so the set grows from 17 to
    // 32.
    if (kHasDiscrete) {
        for (const char* name : {"BinaryOperator", "BinaryLogicOperator", "Constant", "Clip", "Counter", "Change",
                                 "UnaryOperator", "UnitConverter", "DiscreteToAudio", "AudioToDiscrete", "Function",
                                 "RecursiveFunction", "TimeDelta", "Activity"})
            ids.insert(std::string("com.kestro.discrete.") + name);
        // Kept out of the loop because its id has no "discrete." part: the word belongs to the
        // name itself.
        ids.insert("com.kestro.DiscreteBasicDelay");
    }
    return ids;
}();

// The filter family's entries.
const std::set<std::string> kFilterTypes = {
    "com.kestro.BiquadFilter",
    "com.kestro.BasicFilter",
    "com.kestro.CombFilter",
    "com.kestro.CombFilter2",
    "com.kestro.CrossoverFilter",
    "com.kestro.MoogVCF",
    "com.kestro.BasicMoogVCF",
    "com.kestro.LadderFilter",
};

// The envelope family's entries.
const std::set<std::string> kEnvelopeTypes = {
    "com.kestro.Sanitizer",
    "com.kestro.ExpEnvelope",
    "com.kestro.BasicExpEnvelope",
    "com.kestro.VorbelAR",
    "com.kestro.BasicADSREnvelope",
    "com.kestro.BasicAHDSREnvelope",
};

// The oscillator family's entries.
const std::set<std::string> kOscillatorTypes = {
    "com.kestro.Noise",
    "com.kestro.Noise.trigger",
    "com.kestro.Random",
    "com.kestro.Oscillator",
    "com.kestro.Pulse",
    "com.kestro.BLIT",
    "com.kestro.Dither",
};

// The MIDI filter and remapper family's 47 entries.
const std::set<std::string> kMIDITypes = [] {
    // Names are spelled exactly as in the ids, so the mix of "Midi" and "MIDI" matters: comparison
    // is case-sensitive, and MidiNoteFilter and MIDINoteFilter would be two different entries.
    std::set<std::string> ids;
    for (const char* name : {
             "MidiNoteFilter", "MIDINoteFilterRange", "MIDINoteVelocityFilter", "MIDICCFilter",
             "MIDICCValueFilter", "MidiChannelFilter", "MIDIMessageFilter", "MIDIPCFilter",
             "MIDIAftertouchFilter", "MIDIAftertouchPressureFilter", "MIDIChannelPressureFilter", "MIDIChannelPressurePressureFilter",
             "MIDIPitchbendValueFilter", "MIDIMiscSysexFilter", "MIDIComparisonFilter", "MIDINoteDynamicFilter",
             "MidiChannelRemapper", "MIDINoteRemapper", "MIDICCRemapper", "MIDIChannelRemapperMulti",
             "MIDINoteRemapperMulti", "MIDICCRemapperMulti", "MIDIPCRemapperMulti", "MIDIMessageRemapper",
             "MIDIAftertouchRemapperMulti", "MIDIChannelPressureRemapperMulti", "MIDICCValueRemapper", "MIDINoteVelocityRemapper",
             "MIDINoteOffVelocityRemapper", "MIDINoteOffToNoteOn", "MIDINoteOnToNoteOff", "MIDICCTypeRemapper",
             "MIDIMessageRemapperToPitchbend", "MIDIPCTransposer", "MIDICCTransposer", "MIDIAftertouchTransposer",
             "MidiNoteShuffler", "MIDICCValueScaler", "MIDINoteLatch", "MIDICCLatch",
             "MIDICCSplitter", "MIDINoteSplitter", "MIDIBasicChannelRemapper", "MIDIGate",
             "BasicMIDICCTransposer", "MIDIBasicPCTransposer", "BasicMIDIAftertouchTransposer",
         })
        ids.insert(std::string("com.kestro.") + name);
    return ids;
}();

// The OSC family's entries: 29, and 33 where the build has the discrete kind.
const std::set<std::string> kOSCTypes = [] {
    // One id without variants; the loops below add the rest, 1 + 2 * 8 + 2 * 6 = 29.
    std::set<std::string> ids = {"com.kestro.OSCMIDI"};
    // An empty suffix yields the bare id, so OSCExtractor gives com.kestro.OSCExtractor, then
    // com.kestro.OSCExtractor_1 and so on up to _128.
    for (const char* name : {"OSCExtractor", "OSCCreator"})
        for (const char* suffix : {"", "_1", "_2", "_4", "_16", "_32", "_64", "_128"})
            ids.insert(std::string("com.kestro.") + name + suffix);
    // The second forms stop at _32, which is why they need a loop of their own: six ids for each
    // name instead of eight.
    for (const char* name : {"OSCExtractor2", "OSCCreator2"})
        for (const char* suffix : {"", "_1", "_2", "_4", "_16", "_32"})
            ids.insert(std::string("com.kestro.") + name + suffix);
    // Discrete twins exist for the four bare names and not for the sized variants, which brings 29
    // to 33.
    if (kHasDiscrete)
        for (const char* name : {"OSCExtractor", "OSCExtractor2", "OSCCreator", "OSCCreator2"})
            ids.insert(std::string("com.kestro.discrete.") + name);
    return ids;
}();

// The MIDI conversion family's entries: 45, and 64 where the build has the
// discrete kind (the twins of 19 of them).
const std::set<std::string> kMidiconvTypes = [] {
    std::set<std::string> ids;
    // Names listed here get a second id under com.kestro.discrete. where the build has that kind.
    // A conversion without a discrete twin belongs in one of the two loops further down.
    const char* twins[] = {
        "MIDICCCreator", "MIDICCCreatorMulti", "MIDIAftertouchCreator", "MIDIChannelPressureCreator",
        "MIDIPitchbendCreator", "MIDIProgramChangeCreator", "MIDICCExtractor", "MIDICCExtractorMulti",
        "MIDIAftertouchExtractor", "MIDIChannelPressureExtractor", "MIDIPitchbendExtractor",
        "MIDIProgramChangeExtractor", "MIDIChannelExtractor", "MIDINoteCreator2", "MIDINoteExtractor2",
        "MIDIVoiceCounter", "MIDITimeDelta", "MIDIActivity", "MIDINoteCloser",
    };
    // 19 ids from this loop, or 38 with the twins; the 26 added below bring the totals to 45 and
    // 64.
    for (const char* name : twins) {
        ids.insert(std::string("com.kestro.") + name);
        if (kHasDiscrete)
            ids.insert(std::string("com.kestro.discrete.") + name);
    }
    // Each of these nine names comes in two forms, bare and with "1" appended, for example
    // MIDICCToParams and MIDICCToParams1, so the loop adds 18 ids.
    for (const char* name : {"MIDICCToParams", "MIDIRPNToParams", "MIDINRPNToParams", "MIDIAftertouchToParams",
                             "MIDINoteVelocityToParams", "MIDICPToParam", "MIDIPCToParam", "MIDINoteNumberToParam",
                             "MIDINoteOnToValueList"}) {
        ids.insert(std::string("com.kestro.") + name);
        ids.insert(std::string("com.kestro.") + name + "1");
    }
    // Eight single ids. The ".basic" ending is part of the id text and gives MIDIEcho a second,
    // separate entry.
    for (const char* name : {"MIDINoteExtractor", "MIDINoteCreator", "MIDITranspose", "BasicMIDINoteTranspose",
                             "MIDIToValue", "MidiVelocityScaler", "MIDIEcho", "MIDIEcho.basic"})
        ids.insert(std::string("com.kestro.") + name);
    return ids;
}();

// The routing family's entries: matrices, switchers, selectors, dummies,
// crossfaders, gain and gate, the delay line, the matrix mixer, the MIDI
// splitter and switchers; the discrete matrices and dummies only where the
// build has the discrete kind.
const std::set<std::string> kRoutingTypes = [] {
    std::set<std::string> ids;
    // Joins "com.kestro.", the base and each suffix with no separator, so a suffix has to bring
    // its own underscore or digit. An empty suffix stands for the bare id: add("Gain", {"",
    // "Unlimited"}) inserts com.kestro.Gain and com.kestro.GainUnlimited.
    auto add = [&](const std::string& base, std::initializer_list<const char*> suffixes) {
        for (const char* suffix : suffixes)
            ids.insert("com.kestro." + base + suffix);
    };
    add("DelayLine", {"", "2"});
    add("Gate", {""});
    add("Gain", {"", "Unlimited"});
    add("BasicCrossFader", {""});
    add("BasicFaderCross", {""});
    add("CrossFader", {""});
    add("FaderCross", {""});
    add("MidiSplitter", {""});
    add("Comment", {""});
    add("BasicAudioBuffer", {""});
    add("BufferGranulator", {""});
    add("QuisterSampler", {""});
    // No bare id comes from this call, since an empty suffix is absent. "Ex_1" gives
    // com.kestro.BasicAudioBuffer2Ex_1, and six plain and six "Ex" sizes make 12 ids.
    add("BasicAudioBuffer2", {"_1", "_2", "_4", "_6", "_8", "_10", "Ex_1", "Ex_2", "Ex_4", "Ex_6", "Ex_8", "Ex_10"});
    add("Dummy", {"", "_8", "_16", "_32", "_64", "_128"});
    add("DummyTerminal", {"", "_8", "_16", "_32", "_64", "_128"});
    add("MIDIDummy", {"", "Terminal"});
    add("AudioSwitcher", {"", "2S_16", "2_32", "2S_32", "2_64", "2S_64", "2_128", "2S_128"});
    // The bare id is the mono matrix of size 8, so there is a "2S_8" for stereo but no "2_8". From
    // 16 up, each size has a mono "2_" and a stereo "2S_" form.
    add("AudioMatrix", {"", "2S_8", "2_16", "2S_16", "2_32", "2S_32", "2_64", "2S_64"});
    add("MatrixMixer", {"S_4", "_4", "S_8", "_8", "S_16", "_16"});
    add("MIDISwitcher", {"", "2", "2_32", "2_64", "2_128"});
    add("MIDIMatrix", {"", "2_16", "2_32", "2_64"});
    // As with the matrix, the list has "S_8" but no "_8"; the bare id takes that place. The MIDI
    // selectors below are the other way round, with "_8" and no bare id.
    add("InputSelector", {"", "_16", "_32", "_64", "S_8", "S_16", "S_32", "S_64"});
    add("OutputSelector", {"", "_16", "_32", "_64", "S_8", "S_16", "S_32", "S_64"});
    add("MIDIInputSelector", {"_8", "_16", "_32", "_64", "_128"});
    add("MIDIOutputSelector", {"_8", "_16", "_32", "_64", "_128"});
    // Four matrices and two dummies raise the family from 97 ids to 103. They are named
    // Discrete... directly under com.kestro., without the "discrete." part used by other families.
    if (kHasDiscrete) {
        add("DiscreteMatrix", {"_8", "_16", "_32", "_64"});
        add("DiscreteDummy", {"", "Terminal"});
    }
    return ids;
}();

// The effects' 39 entries: mixers, envelopes and smoothers, delay,
// panners, FIR filters, distortions, gate and trigger modules, granulator.
const std::set<std::string> kEffectTypes = [] {
    std::set<std::string> ids;
    // Four names in five sizes make 20 ids, with the number attached directly, as in MonoMixer4.
    // The 19 single names below complete the 39.
    for (const char* name : {"MonoMixer", "StereoMixer", "MonoITUMixer", "MultiGain"})
        for (const char* n : {"4", "8", "16", "24", "32"})
            ids.insert(std::string("com.kestro.") + name + n);
    for (const char* name : {
             "GraphicalTriggeredEnvelope", "basic.GraphicalEnvelope_4", "GraphicalTriggeredEnvelopeSynced",
             "EnvelopeFollower", "Smoother", "Smoother.basic", "MultitapDelay", "Pan", "StereoSqueezer", "CSP5",
             "FIR", "FIRTable", "TimeDomainConvolver", "WaveFolder", "Deconcrisseur", "AudioFileGranulator",
             "GateTriggerSequencer_32", "GateTriggerDivider", "SampleAndHold",
         })
        ids.insert(std::string("com.kestro.") + name);
    return ids;
}();

// The audio file family's entries: 38 players, 38 recorders, the audio
// buffer, 8 basic players, the Quister Looper and the Looper.
const std::set<std::string> kAudioFileTypes = [] {
    // Three ids that follow no numbering pattern. With 38 inputs, 38 outputs and 8 basic players
    // the set reaches 87.
    std::set<std::string> ids = {"com.kestro.AudioBuffer", "com.kestro.AudioFileLooper", "com.kestro.AudioFileLooper2"};
    // Channel counts shared by players and recorders: every number from 1 to 32, then six larger
    // ones, 38 in all. Adding a count here adds two ids, one for each direction.
    std::vector<int> counts;
    for (int n = 1; n <= 32; ++n)
        counts.push_back(n);
    for (int n : {36, 40, 44, 48, 49, 64})
        counts.push_back(n);
    for (int n : counts) {
        ids.insert("com.kestro.AudioFileInput_" + std::to_string(n));
        ids.insert("com.kestro.AudioFileOutput_" + std::to_string(n));
    }
    // Two names with four suffixes each give eight ids; the empty suffix again stands for the bare
    // name.
    for (const char* name : {"BasicAudioFilePlayer", "BasicAudioFilePlayer2"})
        for (const char* suffix : {"", "_4", "_6", "_8"})
            ids.insert(std::string("com.kestro.") + name + suffix);
    return ids;
}();

// The sync and transport family: six types, and the discrete extractor
// where the discrete kind exists.
const std::set<std::string> kSyncTypes = [] {
    std::set<std::string> ids;
    for (const char* name :
         {"SyncCreator", "SyncExtractor", "MIDIToSync", "SyncToMIDI", "SyncToDINSync", "SyncTransport"})
        ids.insert(std::string("com.kestro.") + name);
    // Of the six sync types, SyncExtractor alone has a discrete twin, so the size is 6 or 7.
    if (kHasDiscrete)
        ids.insert("com.kestro.discrete.SyncExtractor");
    return ids;
}();

// The value family: triggers and clocks, variables, value lists, lookup
// tables, banks of variables, maps and stacks.
const std::set<std::string> kValueTypes = [] {
    std::set<std::string> ids;
    for (const char* name :
         {"Trigger", "TriggerToGate", "TriggerClock", "GateClock", "Variable", "VariableInt", "ValueList",
          "ValueList2", "IndexedValueList", "LookupTable", "LookupTable1024", "LookupTable2048", "LookupTable4096",
          "SampleMap", "MIDIMap", "SampleStack", "MIDIStack"})
        ids.insert(std::string("com.kestro.") + name);
    // Two forms in five sizes add 10 ids, such as VariablesMulti_8 and VariablesMulti2_96, to the
    // 17 names above: 27 without the discrete kind.
    for (const char* form : {"VariablesMulti", "VariablesMulti2"})
        for (int n : {8, 16, 32, 64, 96})
            ids.insert(std::string("com.kestro.") + form + "_" + std::to_string(n));
    // Six twins and the stack add seven ids, from 27 to 34. The stack is inserted by hand because
    // its id lacks the "discrete." part.
    if (kHasDiscrete) {
        for (const char* name : {"Trigger", "Variable", "VariableInt", "ValueList", "ValueList2", "IndexedValueList"})
            ids.insert(std::string("com.kestro.discrete.") + name);
        ids.insert("com.kestro.DiscreteStack");
    }
    return ids;
}();

// The second half of the control family: modulators, keys, the XY pad,
// arpeggiators, key switch, matrix sequencers, raw MIDI and the clock; 23
// entries, 29 with the discrete twins.
const std::set<std::string> kControlTypes = [] {
    std::set<std::string> ids;
    for (const char* name :
         {"ParameterModulator", "ParameterModulatorTrigger", "ParameterModulatorRelative", "ParameterModulator1",
          "ParameterModulator1Trigger", "ParameterModulatorRelative1", "KeyStroke", "KeySender", "XY",
          "Arpeggiator", "Arpeggiator.basic", "Arpeggiator.trigger", "MIDIKeySwitch", "MatrixSequencer_4",
          "MatrixSequencer_8", "MIDIMatrixSequencer_4", "MIDIMatrixSequencer_8", "MIDIMessageCreator",
          "MIDIMessageExtractor", "MIDISysExMessageCreator_8", "MIDISysExMessageCreator_16",
          "MIDISysExMessageCreator_32", "Clock"})
        ids.insert(std::string("com.kestro.") + name);
    // Twins exist for six of the 23 names, giving 29. The two Trigger forms of the modulators have
    // none.
    if (kHasDiscrete)
        for (const char* name : {"ParameterModulator", "ParameterModulatorRelative", "ParameterModulator1",
                                 "ParameterModulatorRelative1", "MIDIMessageCreator", "MIDIMessageExtractor"})
            ids.insert(std::string("com.kestro.discrete.") + name);
    return ids;
}();

// The spectral family's entries: analysis, resynthesis and the operators
// on their planes (no discrete variants).
const std::set<std::string> kSpectralTypes = {
    "com.kestro.FFT",                "com.kestro.iFFT",               "com.kestro.FrequencyBinaryOperator",
    "com.kestro.MagBinaryOperator",  "com.kestro.FrequencyBuffer",    "com.kestro.MagnitudeBuffer",
    "com.kestro.FrequencyVariable",  "com.kestro.FrequencyShifter",   "com.kestro.MagnitudeShifter",
    "com.kestro.PitchScaler",        "com.kestro.MagnitudeScaler",    "com.kestro.FrequencyStretcher",
    "com.kestro.FrequencyGate",      "com.kestro.MagnitudeGate",      "com.kestro.FrequencyInversion",
    "com.kestro.FrequencyLogicGate", "com.kestro.MagnitudeLogicGate", "com.kestro.FrequencyBreeder",
    "com.kestro.MagnitudeBreeder",
    // Per-bin curves and magnitude tools.
    "com.kestro.SpectralGraph",      "com.kestro.SpectralBinDelay",   "com.kestro.SpectralBinDelay2",
    "com.kestro.SpectralGraphEditor", "com.kestro.SpectralGraphAnalyzer_1", "com.kestro.SpectralGraphAnalyzer_2",
    "com.kestro.SpectralGraphAnalyzer_4", "com.kestro.MagnitudeStretcher", "com.kestro.MagnitudeVariable",
    "com.kestro.SpectralInverter",
};

// The MIDI sequencing family: delays, quantizers, loop buffers, file players.
const std::set<std::string> kMIDISequencingTypes = {
    "com.kestro.MIDIDelay",     "com.kestro.MIDIBasicDelay", "com.kestro.MIDISyncedDelay",
    "com.kestro.MIDIQuantizer", "com.kestro.MIDIQuantizer.basic", "com.kestro.MIDIBuffer",
    "com.kestro.MIDISyncedBuffer", "com.kestro.MIDIFilePlayer_1", "com.kestro.MIDIFilePlayer_32",
    "com.kestro.MIDIFilePlayer_64", "com.kestro.MIDIFileLooper_1",
    "com.kestro.MIDIFileRecorder"};

// The step sequencer family: the sequencer and the particle arpeggiator.
const std::set<std::string> kStepSequencerTypes = {"com.kestro.MidiStepSequencer",
                                                   "com.kestro.MidiParticleArpegiator"};

// The spectrum tools: freeze, looper, sustain, resynthesis, readouts.
const std::set<std::string> kSpectrumToolTypes = {
    "com.kestro.SpectralFreeze",        "com.kestro.SpectralFileLooper",
    "com.kestro.SpectralSustain",       "com.kestro.SpectralCherizer",
    "com.kestro.SpectralCrossFader",    "com.kestro.SpectralToFreqAmp",
    "com.kestro.SpectralToMidi",        "com.kestro.SpectralResynthesizer",
    "com.kestro.FrequencyValueDisplay", "com.kestro.FrequencyValueDisplay.Terminal",
    "com.kestro.MagnitudeValueDisplay", "com.kestro.MagnitudeValueDisplay.Terminal",
    "com.kestro.FrequencyValueExtractor", "com.kestro.FrequencyValueExtractor.Terminal",
    "com.kestro.MagnitudeValueExtractor", "com.kestro.MagnitudeValueExtractor.Terminal"};

// The monitors: event logs, value displays, statistics, meter, wave viewers.
const std::set<std::string> kMonitorTypes = [] {
    std::set<std::string> ids = {
        "com.kestro.AudioMonitor",          "com.kestro.AudioStats",
        "com.kestro.AudioStats.passthrough", "com.kestro.AudioLevelMeter",
        "com.kestro.MIDIMonitor",           "com.kestro.MIDIMonitor2",
        "com.kestro.MIDIMonitor.Passthrough", "com.kestro.MIDIMonitor2.Passthrough",
        "com.kestro.AudioValueDisplay",     "com.kestro.AudioValueDisplay.Terminal",
        "com.kestro.MIDI.ValueDisplay",     "com.kestro.MIDI.ValueDisplay.Terminal"};
    // Each of the six numbers yields a WaveViewer and a BasicWaveViewer id, so the loop adds 12 to
    // the 12 listed above.
    for (const char* n : {"1", "2", "4", "6", "8", "10"}) {
        ids.insert(std::string("com.kestro.WaveViewer_") + n);
        ids.insert(std::string("com.kestro.BasicWaveViewer_") + n);
    }
    if (kHasDiscrete)
        ids.insert({"com.kestro.discrete.Monitor", "com.kestro.discrete.ValueDisplay",
                    "com.kestro.discrete.ValueDisplay.Terminal"});
    return ids;
}();

// Union of the family sets and the reference for the first test. It has to stay below all of them:
// objects at namespace scope in one source file are initialized in order of definition, and a
// family defined later would still be unconstructed when copied here. A new family also needs its
// own insert line. The union holds 521 ids, or 582 with the discrete kind.
const std::set<std::string> kServedTypes = [] {
    std::set<std::string> ids = kBasicTypes;
    ids.insert(kOSCTypes.begin(), kOSCTypes.end());
    ids.insert(kFilterTypes.begin(), kFilterTypes.end());
    ids.insert(kEnvelopeTypes.begin(), kEnvelopeTypes.end());
    ids.insert(kOscillatorTypes.begin(), kOscillatorTypes.end());
    ids.insert(kMIDITypes.begin(), kMIDITypes.end());
    ids.insert(kMidiconvTypes.begin(), kMidiconvTypes.end());
    ids.insert(kRoutingTypes.begin(), kRoutingTypes.end());
    ids.insert(kEffectTypes.begin(), kEffectTypes.end());
    ids.insert(kAudioFileTypes.begin(), kAudioFileTypes.end());
    ids.insert(kSyncTypes.begin(), kSyncTypes.end());
    ids.insert(kValueTypes.begin(), kValueTypes.end());
    ids.insert(kControlTypes.begin(), kControlTypes.end());
    ids.insert(kStepSequencerTypes.begin(), kStepSequencerTypes.end());
    ids.insert(kSpectralTypes.begin(), kSpectralTypes.end());
    ids.insert(kMIDISequencingTypes.begin(), kMIDISequencingTypes.end());
    ids.insert(kSpectrumToolTypes.begin(), kSpectrumToolTypes.end());
    ids.insert(kMonitorTypes.begin(), kMonitorTypes.end());
    return ids;
}();

// Gives the tests their own suite name while taking context and log from the shared fixture.
// GoogleTest constructs a new fixture object for each test.
class ModuleMakersTest : public test::FactoryFixture {};

TEST_F(ModuleMakersTest, EveryBoundEntryBuildsAModuleReportingItsRegisteredType) {
    ASSERT_TRUE(registerModuleMakers());
    // The sizes guard the lists themselves. A set silently drops a repeated name, so an id typed
    // twice in place of another would leave 46 here instead of 47.
    EXPECT_EQ(kMIDITypes.size(), 47u);
    EXPECT_EQ(kMidiconvTypes.size(), kHasDiscrete ? 64u : 45u);
    EXPECT_EQ(kRoutingTypes.size(), kHasDiscrete ? 103u : 97u);
    EXPECT_EQ(kEffectTypes.size(), 39u);
    EXPECT_EQ(kAudioFileTypes.size(), 87u);
    EXPECT_EQ(kSyncTypes.size(), kHasDiscrete ? 7u : 6u);
    EXPECT_EQ(kValueTypes.size(), kHasDiscrete ? 34u : 27u);
    EXPECT_EQ(kControlTypes.size(), kHasDiscrete ? 29u : 23u);
    EXPECT_EQ(kSpectralTypes.size(), 29u);
    EXPECT_EQ(kMIDISequencingTypes.size(), 12u);
    EXPECT_EQ(kSpectrumToolTypes.size(), 16u);
    EXPECT_EQ(kMonitorTypes.size(), kHasDiscrete ? 27u : 24u);
    // Collects type ids by looking up the maker of each entry's class. One class can stand behind
    // several entries, so a single binding may add more than one id.
    std::set<std::string> served;
    for (const BuiltinEntry& e : BuiltinCatalogue::entries())
        if (BuiltinCatalogue::makerFor(e.className))
            served.insert(e.typeId);
    // Equality works in both directions: an expected id without a maker fails, and so does a bound
    // entry that no family set lists.
    EXPECT_EQ(served, kServedTypes);

    // Filled in by misboundEntries() through the pointer. Comparing it with the expected number
    // keeps the empty result from passing merely because few or no entries were examined.
    std::size_t checked = 0;
    EXPECT_EQ(test::misboundEntries(context, &checked), std::vector<std::string>{});
    EXPECT_EQ(checked, kServedTypes.size());
    // Runs after the entries have been checked, so that a placeholder reported along the way shows
    // up in the log and fails the test with the offending line.
    for (const std::string& line : log.messages())
        EXPECT_EQ(line.find("is not available, using a placeholder"), std::string::npos) << line;
}

// Repeating the call must succeed, unlike a clash with a foreign maker, which makes it return
// false in the next test.
TEST_F(ModuleMakersTest, ASecondCallChangesNothingAndLogsNothing) {
    ASSERT_TRUE(registerModuleMakers());
    const ModuleMaker first = BuiltinCatalogue::makerFor("Constant");
    // Counted after the first call, so whatever that call logged does not matter; a single line
    // from the second would change the size.
    const std::size_t lines = log.messages().size();
    EXPECT_TRUE(registerModuleMakers());
    EXPECT_EQ(BuiltinCatalogue::makerFor("Constant"), first);
    EXPECT_EQ(log.messages().size(), lines);
}

class OtherClip : public NamedTestModule {
public:
    explicit OtherClip(int = 0) : NamedTestModule("com.kestro.Clip", "Other") {}
};

// A class bound elsewhere first keeps that binding; the rest still bind.
TEST_F(ModuleMakersTest, AClassAlreadyBoundToAnotherMakerIsReportedAndTheRestBind) {
    const ModuleMaker other = &makeBuiltin<OtherClip, int>;
    // Has to come before registerModuleMakers() and needs Clip to be unbound at this point,
    // otherwise the conflict under test would not arise. ASSERT ends the test here if the binding
    // is refused.
    ASSERT_TRUE(BuiltinCatalogue::bindMaker("Clip", other));
    // False reports that at least one class could not be bound; it does not mean that registration
    // stopped, as the loop at the end shows.
    EXPECT_FALSE(registerModuleMakers());
    EXPECT_TRUE(log.containsError("BuiltinCatalogue: class Clip is already bound"));
    EXPECT_EQ(BuiltinCatalogue::makerFor("Clip"), other);
    // Clip is in this list too and passes through the maker bound above. The other 15 classes can
    // have a maker only if registration carried on despite the conflict.
    for (const std::string& name : kBasicClasses)
        EXPECT_NE(BuiltinCatalogue::makerFor(name), nullptr) << name;
}

} // namespace register_module_makers_test
} // namespace kestro
