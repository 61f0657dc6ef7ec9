// The built-in catalogue: every built-in module type in palette order, with the
// module class and the constructor arguments that build it. The order is the
// palette's and the registry's order, so entries are never sorted here. Types
// of the discrete-event kind exist only in builds that have that kind; the
// others keep their order without them.

#include "engine/factory/BuiltinCatalogueTable.h"

namespace kestro {
namespace {

// Packs a signed int with its type tag, so that whoever reads the stored arguments can tell the
// kind as well as the number. I(1), U(1) and B(true) all store 1 but carry different tags, so one
// must not be swapped for another just because the number is equal.
constexpr GeneratorArg I(int v) { return {ArgType::Int, v}; }
// Packs an unsigned number, cast to a signed 64-bit value, which holds the whole range of a 32-bit
// unsigned without turning negative: U(128) is stored as 128. The rows use it mainly for channel,
// port and parameter counts, though some classes take their counts as I, so copy the kind from a
// sibling row of the same class.
constexpr GeneratorArg U(unsigned v) { return {ArgType::UInt, static_cast<std::int64_t>(v)}; }
// Packs a flag as 1 or 0 under its own tag. Rows of one class often differ in this flag alone, as
// the plain and the Passthrough modulation modules do. Which variant true selects depends on the
// class, so read it from the display names of the rows concerned.
constexpr GeneratorArg B(bool v) { return {ArgType::Bool, v ? 1 : 0}; }
// Packs an unsigned short. Only the three mixer classes use it: MixerStereoOut, MixerStraightOut
// and MixerITUOut. The literals in the rows are ints that narrow to the parameter type, so a value
// above 65535 would wrap before it is stored; the largest one used is 32.
constexpr GeneratorArg S(unsigned short v) { return {ArgType::UShort, v}; }

// The empty argument list, with every slot value-initialised. A row using it states no argument at
// all, which is not the same record as one that spells a value out: the 2-channel Dummy uses
// gen(), while its terminal twin has to write gen(U(2), B(true)).
constexpr GeneratorArgs gen() { return {}; }
// One argument: the leading 1 is the count, and the two unused slots are value-initialised. The
// count is what tells a stored zero from an absent argument: gen(I(0)) has count 1 and gen() has
// none, though the number in the first slot may look the same.
constexpr GeneratorArgs gen(GeneratorArg a) { return {1, {a, {}, {}}}; }
// Two arguments, kept in the order given. Arguments are positional, so a row that needs the second
// one must also state the first: the 4-channel Basic Audio File Player writes gen(I(0), U(4)),
// where the plain player can use gen() because it sets neither.
constexpr GeneratorArgs gen(GeneratorArg a, GeneratorArg b) { return {2, {a, b, {}}}; }
// Three arguments, which fills every slot; a class that needs a fourth would need a larger
// GeneratorArgs and changes to each overload here. Four rows use this form: the two MIDI Matrix
// Sequencers, with U(1) in third place, and the two discrete absolute Parameter Modulators, with
// I(1) there.
constexpr GeneratorArgs gen(GeneratorArg a, GeneratorArg b, GeneratorArg c) { return {3, {a, b, c}}; }

// Names the last initialiser of a discrete row; other rows leave it out and take the member's
// default, false. Each row carrying it also sits inside an #if VORBEL_HAS_DISCRETE block, and the
// two must stay together. The blocks hold 61 rows, which is the difference between the 583 entries
// of a full build and the 522 of a build without the kind.
constexpr bool kDiscreteKind = true;

// Category paths: every level followed by a tab.
constexpr char kBuildingBlocks[] = "Building Blocks\t";
// Holds a single row of its own, Basic Audio Buffer, and is the parent of the three deeper paths
// below. The closing tab is needed because treePath joins path and display name with nothing
// between them; without it the row would read "Audio FileBasic Audio Buffer" as one name.
constexpr char kBuildingBlocksAudioFile[] = "Building Blocks\tAudio File\t";
// Eight rows of one class, BasicAudioFilePlayer. The first argument is 0 or 1 and separates the
// plain rows from the "2" rows; the second is the channel count 4, 6 or 8. The rows without a
// channel count in their name leave the second argument out, and the very first one passes
// nothing.
constexpr char kBuildingBlocksAudioFileAudioFilePlayer[] = "Building Blocks\tAudio File\tAudio File Player\t";
// Six rows of the class BasicAudioBuffer2, whose one argument is the number shown in the name: 1,
// 2, 4, 6, 8 or 10. The display name pads it to two digits while the identifier does not, so 4
// gives "Basic Audio Buffer 2 04" and com.kestro.BasicAudioBuffer2_4. Keep both forms when adding
// a size.
constexpr char kBuildingBlocksAudioFileBasicAudioBuffer2[] = "Building Blocks\tAudio File\tBasic Audio Buffer 2\t";
// The deepest path in the table, four levels. Its six rows repeat the sizes of the parent category
// with the same class and add B(true) as a second argument; their identifiers carry "Ex" before
// the size. A size added to the parent needs its own row here if the two sets are to keep
// matching.
constexpr char kBuildingBlocksAudioFileBasicAudioBuffer2Complex[] = "Building Blocks\tAudio File\tBasic Audio Buffer 2\tComplex\t";
// Six rows. Identifier and class differ for several of them: com.kestro.Oscillator is built by
// ToneGenerator and com.kestro.Random by VorbelRandom, so a maker has to be bound under the class
// name, never under the identifier. Noise and Noise (trigger) share NoiseGenerator; the second
// passes I(1).
constexpr char kBuildingBlocksOscillators[] = "Building Blocks\tOscillators\t";
// Twenty-two rows, many of them variants of one class. Variable and VorbelValueList take a flag
// and then I(0), which their discrete twins replace with I(1). LookupTable takes its size, 1024,
// 2048 or 4096, and the row without a number passes none. VorbelFunction gets nothing for the
// plain row and I(1) for the recursive one.
constexpr char kBuildingBlocksMath[] = "Building Blocks\tMath\t";
// Two rows, the basic counterparts of Cross Fader and Fader Cross in the top-level Mixing
// category, each with a class of its own. The class name BasicFrossCader has its letters swapped
// and must stay exactly so: bindMaker compares the text and refuses a class that no row uses.
constexpr char kBuildingBlocksMixing[] = "Building Blocks\tMixing\t";
// Eight rows, present only with the discrete kind. Sync Extractor and Trigger reuse the classes of
// their Building Blocks namesakes and pass I(1), where those pass nothing. The identifiers are no
// test for the kind, since Delay and Stack lack the "discrete." part; the discrete flag of the
// entry is.
constexpr char kBuildingBlocksDiscrete[] = "Building Blocks\tDiscrete\t";
// Fifteen rows that reuse both the classes and the display names of Building Blocks / Math, so the
// extra Discrete level is what keeps the tree paths apart. The last argument selects the variant:
// I(1) in most rows, but I(2) and I(3) for VorbelFunction, whose value 1 already stands for the
// recursive row of the plain category.
constexpr char kBuildingBlocksDiscreteMath[] = "Building Blocks\tDiscrete\tMath\t";
// Twenty-one rows, each passing I(1) to a class that also has a row in Building Blocks / MIDI.
// There the same classes get no argument, apart from MIDIChannelExtractor, which gets I(0). One
// maker per class therefore serves both categories and has to look at the argument to know which
// module is wanted.
constexpr char kBuildingBlocksDiscreteMIDI[] = "Building Blocks\tDiscrete\tMIDI\t";
// Four rows, each with U(8) and then I(1). The 8 has to be written out here although the plain
// rows of Building Blocks / OSC omit it, because the second argument cannot be given without the
// first. The sized rows over there pass I(0) in the same second place.
constexpr char kBuildingBlocksDiscreteOSC[] = "Building Blocks\tDiscrete\tOSC\t";
// Eleven rows. The class Envelope serves two of them: Graphical (Trigger) passes nothing and
// Graphical (basic) passes I(1). The _4 that ends the identifier of the basic one is part of the
// name only; no 4 is stored, so arguments cannot be worked out from identifiers and have to be
// read from the row.
constexpr char kBuildingBlocksEnvelopes[] = "Building Blocks\tEnvelopes\t";
// Eleven rows. Biquad Filter is built by a class called just Filter. Moog VCF appears here with
// B(true) and again under Effects without an argument, from the same class MoogVCF; the tree paths
// "Building Blocks\tFilters\tMoog VCF" and "Effects\tMoog VCF" tell the two apart, as do the
// identifiers BasicMoogVCF and MoogVCF.
constexpr char kBuildingBlocksFilters[] = "Building Blocks\tFilters\t";
// Twenty-nine rows: eight each for OSCCreator and OSCExtractor, six each for their "2" versions,
// which stop at 32 parameters, and OSC MIDI. The sized rows pass the parameter count and I(0). No
// identifier ends in _8; the rows without a number pass no argument, and one of them shows "08
// params" in its name.
constexpr char kBuildingBlocksOSC[] = "Building Blocks\tOSC\t";
// Thirty-five rows. Several share a class with the top-level MIDI category and differ in the
// argument: VorbelArpeggiator gets I(1) for the basic and I(2) for the trigger row but nothing up
// there, and MIDIQuantizer gets B(true) against nothing. The three SysEx creators pass their byte
// count, 8, 16 or 32.
constexpr char kBuildingBlocksMIDI[] = "Building Blocks\tMIDI\t";
// Four rows without arguments, for notes, controllers, program changes and aftertouch. MIDI /
// Transposers lists four rows for the same message kinds, but none of the classes is shared: each
// of the eight has its own and needs its own binding. A change to one category does not carry over
// to the other.
constexpr char kBuildingBlocksMIDITranspose[] = "Building Blocks\tMIDI\tTranspose\t";
// Six rows sharing names and sizes with the top-level Monitoring / WaveViewer category and built
// by the same class; here B(true) follows the channel count. No row sits directly in Building
// Blocks / Monitoring, so that middle level appears in the tree only because of this path.
constexpr char kBuildingBlocksMonitoringWaveViewer[] = "Building Blocks\tMonitoring\tWaveViewer\t";
// Twenty-one rows. Some identifiers spell "Midi" where the class spells "MIDI", as in
// com.kestro.MidiSplitter and MIDISplitter. Look-ups are case-sensitive on both sides, so neither
// spelling can be brought into line with the other without breaking what refers to it. Most of the
// deeper MIDI categories follow these rows, with MIDI File in between.
constexpr char kMIDI[] = "MIDI\t";
// Nine rows without arguments, one class each. The Passthrough category below lists the same nine
// classes in the same order, so a class added here normally needs a second row there. Nothing in
// the code checks that the two lists agree.
constexpr char kMIDIModulation[] = "MIDI\tModulation\t";
// Nine rows repeating the classes of MIDI / Modulation with B(true). Each identifier is that of
// its plain twin with a 1 added: MIDICCToParams becomes MIDICCToParams1. The 1 is part of the
// name, not a size; the stored argument is the flag. The display name adds "(Passthrough)" as well
// as the category level.
constexpr char kMIDIModulationPassthrough[] = "MIDI\tModulation\tPassthrough\t";
// Four rows without arguments. MIDITranspose is the note version, though its name does not say so;
// the other three classes name the program change, controller or aftertouch they deal with. The
// path ends in "Transposers", while the basic set in Building Blocks uses the level name
// "Transpose", so a search by category text finds only one of them.
constexpr char kMIDITransposers[] = "MIDI\tTransposers\t";
// A top-level category of its own, not a level below MIDI, with five rows. They stand in the table
// between MIDI / Transposers and MIDI / Remappers, so the rows of one top-level category are not
// always next to each other; code that walks the table must not rely on that. The players pass 1,
// 32 or 64, the track figure in their names.
constexpr char kMIDIFile[] = "MIDI File\t";
// Seventeen rows, two of whose classes are used twice. MIDINoteVelocityRemapper gets nothing for
// note-on velocity and I(1) for note-off velocity. MIDINoteOffToNoteOn gets I(1) for Note On To
// Note Off, the opposite of what the class name says, so the argument decides the direction.
constexpr char kMIDIRemappers[] = "MIDI\tRemappers\t";
// Sixteen rows with sixteen different classes and no arguments, so each needs its own binding.
// Names are close to each other: MIDIChannelPressureFilter and MIDIChannelPressurePressureFilter
// are two classes, and so are the aftertouch pair. Match the full class name when binding, since a
// near miss that happens to exist would be accepted for the wrong module.
constexpr char kMIDIFilters[] = "MIDI\tFilters\t";
// Four rows directly at this level, without arguments; the many recorder and player rows go to the
// two paths below it. This top-level category is a different one from the Audio File level inside
// Building Blocks. The Granulator row is built by the class XGranYouL8, a name that gives no hint
// of the identifier AudioFileGranulator.
constexpr char kAudioFile[] = "Audio File\t";
// Thirty-eight rows of the class AudioFileOutput: each count from 1 to 32, then 36, 40, 44, 48, 49
// and 64. One-digit names start with a space, which keeps text order equal to number order: " 2
// channels" sorts before "10 channels", where "2 channels" would come after it. The space is part
// of the display name.
constexpr char kAudioFileRecorder[] = "Audio File\tRecorder\t";
// Thirty-eight rows with the same channel counts and the same space-padded names as the recorders,
// so only the path tells a player's tree entry from a recorder's. The identifiers say
// AudioFileInput while the class is AudioFileStreamer. Each count is stored in the row; none is
// read from the identifier's number.
constexpr char kAudioFilePlayer[] = "Audio File\tPlayer\t";
// Five rows, none with an argument. Moog VCF is the one whose class has a second row, the basic
// one under Building Blocks / Filters with B(true). Since one maker is bound per class and the
// second binding is refused, that single function has to deal with both the empty and the one-flag
// argument list.
constexpr char kEffects[] = "Effects\t";
// Holds one row only, and a category exists in the tree just because a row names it: removing that
// row would remove Instruments as well. The row's class is CheapoSampler, which matches neither
// its identifier nor its display name, so search the table by class name when looking for what a
// maker serves.
constexpr char kInstruments[] = "Instruments\t";
// Used in two runs of rows: seven before the Variables Multi and Audio Dummy categories, and the
// rest after them, ten with the discrete kind or eight without. MatrixSequencer serves four rows:
// nothing for 4x4, U(8), U(8) for 8x8, and a third argument U(1) for the two MIDI ones, which is
// why the MIDI 4x4 row must write out both fours.
constexpr char kMisc[] = "Misc\t";
// Ten rows of one class: the sizes 8, 16, 32, 64 and 96, first with B(false) and then with B(true)
// for the Indexed ones. The 2 in identifiers such as VariablesMulti2_16 marks the indexed set and
// the 16 is the size; the row stores them as B(true) and U(16), in the other order.
constexpr char kMiscVariablesMulti[] = "Misc\tVariables Multi\t";
// Six rows of the class AudioDummy. The counts are padded to three digits because the largest is
// 128: "016" sorts before "128" as text, just as 16 does as a number. The 2-channel row stands
// last in the table, so table order and the order of the names differ here, and palette order
// follows the table.
constexpr char kMiscAudioDummy[] = "Misc\tAudio Dummy\t";
// Six rows with the sizes and names of the parent category but B(true) as the flag, so both
// categories share one class and one binding. The 2-channel row passes U(2), B(true), whereas the
// parent's passes nothing: the flag comes second and cannot be given without a count before it.
constexpr char kMiscAudioDummyTerminal[] = "Misc\tAudio Dummy\tTerminal\t";
constexpr char kMixing[] = "Mixing\t";
// Five rows of the class MixerStraightOut with a single argument, the count 4, 8, 16, 24 or 32.
// The sizes match those of the mono and stereo mixers, but there is no second argument to tell
// mono from stereo. Names are padded to two digits: "Multi Gain 04" belongs to
// com.kestro.MultiGain4.
constexpr char kMixingMultiGain[] = "Mixing\tMulti Gain\t";
// Six rows: the surround panner CSP5, without arguments, and five mixers of the class MixerITUOut.
// The mixers pass S(1) as second argument, as the mono mixers of the parent category do; there are
// no rows with S(2) here, so the list holds mono versions only.
constexpr char kMixingSurround[] = "Mixing\tSurround\t";
// Six rows of two classes. The first argument is U(1) for the Passthrough rows and U(0) otherwise.
// The second means different things: for ParameterModulator it is the trigger flag, a B, and for
// ParameterModulatorRelative it is I(0), the place where the discrete rows have I(1). The plain
// absolute row passes nothing at all.
constexpr char kModulation[] = "Modulation\t";
// Four rows, present only with the discrete kind. Here I(1) stands third for ParameterModulator,
// after the passthrough number and the trigger flag, but second for ParameterModulatorRelative,
// which has no flag: gen(U(1), B(false), I(1)) against gen(U(1), I(1)). The absolute trigger
// versions have no discrete row.
constexpr char kModulationDiscrete[] = "Modulation\tDiscrete\t";
// Twelve rows, and three more with the discrete kind. The variant arguments do not point the same
// way: the MIDI monitors pass I(0) for Passthrough and I(1) for the plain row, AudioStats passes
// B(true) for passthrough, and the value displays pass I(1) for Terminal. Check the pair of rows
// for the class before copying one.
constexpr char kMonitoring[] = "Monitoring\t";
// Eight rows: four classes, displays and extractors for frequency and magnitude, each once with
// I(0) and once with I(1) for the Terminal version. The Terminal identifier is the plain one
// followed by ".Terminal". Both rows of a pair depend on a single binding, so an unbound class
// turns both of them into placeholders.
constexpr char kMonitoringSpectral[] = "Monitoring\tSpectral\t";
// Six rows of the class WaveViewer with the channel count 1, 2, 4, 6, 8 or 10 as the one argument.
// The basic versions under Building Blocks have the same display names and add B(true); here the
// flag is left out, not stored as false, so the stored argument count is 1 and not 2.
constexpr char kMonitoringWaveViewer[] = "Monitoring\tWaveViewer\t";
// Eight rows of two classes. AudioSwitcher is the unnumbered one; AudioSwitcher2 takes the number
// of outputs and, for the rows with an S in the identifier, B(true) for stereo. The mono rows
// leave the flag out. Sixteen outputs exist in stereo only as an AudioSwitcher2 row; the larger
// sizes have both.
constexpr char kRoutingAudioSwitchers[] = "Routing\tAudio Switchers\t";
constexpr char kRoutingAudioMatrices[] = "Routing\tAudio Matrices\t";
// Six rows of one class, sizes 4, 8 and 16, with the stereo row before the mono one, the reverse
// of the matrices above. Both rows state the flag, B(true) or B(false), so each has two stored
// arguments. The identifier marks stereo with an S before the size: MatrixMixerS_8 against
// MatrixMixer_8.
constexpr char kRoutingMatrixMixers[] = "Routing\tMatrix Mixers\t";
// Five rows: MIDISwitcher on its own, and MIDISwitcher2 once without an argument and then with 32,
// 64 and 128 as a U. The 2 in the class name belongs to the "2 ports" of the display name, and the
// number after the underscore is the count of outputs, which is the value stored.
constexpr char kRoutingMIDISwitchers[] = "Routing\tMIDI Switchers\t";
// Four rows: MIDIMatrix without arguments, and MIDIMatrix2 with 16, 32 or 64. The size is stored
// as I, unlike the U of the MIDI switchers just above, so rows copied from one category to the
// other need their argument kind changed too.
constexpr char kRoutingMIDIMatrices[] = "Routing\tMIDI Matrices\t";
// Four rows of the class DiscreteMatrix, sizes 8, 16, 32 and 64, and the one Routing category that
// exists only with the discrete kind. Without it no row uses this path, and the category is absent
// from the palette. The size 8 is written out, since here every row states its argument.
constexpr char kRoutingDiscreteMatrices[] = "Routing\tDiscrete Matrices\t";
// Eight rows of the class InputSelector. The unnumbered one passes nothing; the others pass the
// number of inputs and a stereo flag, false for 16, 32 and 64 and true for 8, 16, 32 and 64. The
// 8-input stereo row must state its 8 because the flag comes second.
constexpr char kRoutingAudioInputSelectors[] = "Routing\tAudio Input Selectors\t";
// Eight rows that mirror the input selectors in order, sizes and flags, with the class
// OutputSelector. As nothing ties the two lists together, a size added to one has to be added to
// the other by hand. The S before the size in the identifier marks stereo, as it does there.
constexpr char kRoutingAudioOutputSelectors[] = "Routing\tAudio Output Selectors\t";
// Five rows of the class MIDIInputSelector with 8, 16, 32, 64 or 128 as the one argument. The
// first shows no number in its display name although it stores U(8) and its identifier ends in _8,
// so the palette text alone does not reveal the size. There is no stereo flag as in the audio
// selectors.
constexpr char kRoutingMIDIInputSelectors[] = "Routing\tMIDI Input Selectors\t";
// Five rows with the sizes and the naming of the MIDI input selectors, built by
// MIDIOutputSelector. The two categories together are ten rows but only two classes, so two
// bindings cover them. The numbers in brackets are not padded, so "(128)" sorts before "(16)" as
// text; table order keeps the sizes rising.
constexpr char kRoutingMIDIOutputSelectors[] = "Routing\tMIDI Output Selectors\t";
// Sixteen rows at this level; the frequency and magnitude tools have paths of their own.
// SpectralBinDelay has two rows: B(false) is the one labelled "(wrong)" and B(true) the one
// labelled Bin Delay. Each has its own identifier, so something stored under
// com.kestro.SpectralBinDelay goes on getting the false variant.
constexpr char kSpectral[] = "Spectral\t";
// Three rows of the class SpectralGraphAnalyzer, for 1, 2 and 4 channels. The display names have
// no leading space, unlike those of the file recorders and players: there are no two-digit counts
// here, so the names sort correctly as they are. Together with the path they read "Spectral\tGraph
// Analyzer\t2 channels".
constexpr char kSpectralGraphAnalyzer[] = "Spectral\tGraph Analyzer\t";
// Nine rows without arguments. The display names are short and general, such as Gate, Buffer and
// Variable, and return in other categories, so only the whole tree path says which module is
// meant. Each class here is its own: FrequencyGate has nothing to do with the class Gate of the
// first row group as far as binding goes.
constexpr char kSpectralFrequency[] = "Spectral\tFrequency\t";
// Nine rows that run beside the Frequency category: eight display names are the same in both, and
// only Scaler here and Inversion there have no partner. The identifier and class of the binary
// operator are shortened to MagBinaryOperator, while the other eight rows spell out Magnitude in
// full, so a search for "Magnitude" misses it.
constexpr char kSpectralMagnitude[] = "Spectral\tMagnitude\t";

// One row per type: identifier, display name, category path, class, arguments and, for discrete
// types, the flag. Identifiers have to be unique, because the factory keeps one generator per
// identifier and a later duplicate would replace the earlier one, while the list would still show
// both. The array has static storage, and generators and the sorted index keep references or
// pointers to its rows. The #if blocks are placed where their rows belong in palette order, so
// that removing them leaves the rest in sequence.
constexpr BuiltinEntry kEntries[] = {
    // Building Blocks
    {"com.kestro.DelayLine", "Delay Line", kBuildingBlocks, "DelayLine", gen()},
    {"com.kestro.DelayLine2", "Delay Line 2", kBuildingBlocks, "DelayLine", gen(I(1))},
    {"com.kestro.MultitapDelay", "Multi-tap Delay", kBuildingBlocks, "MultitapDelay", gen()},
    {"com.kestro.Gate", "Gate", kBuildingBlocks, "Gate", gen()},
    {"com.kestro.GateClock", "Gate Clock", kBuildingBlocks, "GateClock", gen()},
    {"com.kestro.SampleAndHold", "Sample and Hold", kBuildingBlocks, "SampleAndHold", gen()},
    {"com.kestro.SyncCreator", "Sync Creator", kBuildingBlocks, "SyncCreator", gen()},
    {"com.kestro.SyncExtractor", "Sync Extractor", kBuildingBlocks, "SyncExtractor", gen()},
    {"com.kestro.Trigger", "Trigger", kBuildingBlocks, "Trigger", gen()},
    {"com.kestro.TriggerClock", "Trigger Clock", kBuildingBlocks, "TriggerClock", gen()},
    {"com.kestro.TriggerToGate", "Trigger To Gate", kBuildingBlocks, "TriggerToGate", gen()},
    {"com.kestro.SampleStack", "Stack", kBuildingBlocks, "SampleStack", gen()},
    {"com.kestro.SampleMap", "Map", kBuildingBlocks, "SampleMap", gen()},
    {"com.kestro.Sanitizer", "Sanitizer", kBuildingBlocks, "Sanitizer", gen()},
    {"com.kestro.Smoother", "Smoother", kBuildingBlocks, "Smoother", gen()},
    {"com.kestro.Smoother.basic", "Smoother (basic)", kBuildingBlocks, "BasicSmoother", gen()},
    {"com.kestro.GateTriggerDivider", "Gate/Trigger Divider", kBuildingBlocks, "GateTriggerDivider", gen()},
    {"com.kestro.GateTriggerSequencer_32", "Gate/Trigger Sequencer", kBuildingBlocks, "GateTriggerSequencer", gen(I(32))},
    // Building Blocks / Audio File
    {"com.kestro.BasicAudioBuffer", "Basic Audio Buffer", kBuildingBlocksAudioFile, "BasicAudioBuffer", gen()},
    // Building Blocks / Audio File / Audio File Player
    {"com.kestro.BasicAudioFilePlayer", "Basic Audio File Player", kBuildingBlocksAudioFileAudioFilePlayer, "BasicAudioFilePlayer", gen()},
    {"com.kestro.BasicAudioFilePlayer_4", "Basic Audio File Player 4 channels", kBuildingBlocksAudioFileAudioFilePlayer, "BasicAudioFilePlayer", gen(I(0), U(4))},
    {"com.kestro.BasicAudioFilePlayer_6", "Basic Audio File Player 6 channels", kBuildingBlocksAudioFileAudioFilePlayer, "BasicAudioFilePlayer", gen(I(0), U(6))},
    {"com.kestro.BasicAudioFilePlayer_8", "Basic Audio File Player 8 channels", kBuildingBlocksAudioFileAudioFilePlayer, "BasicAudioFilePlayer", gen(I(0), U(8))},
    {"com.kestro.BasicAudioFilePlayer2", "Basic Audio File Player 2", kBuildingBlocksAudioFileAudioFilePlayer, "BasicAudioFilePlayer", gen(I(1))},
    {"com.kestro.BasicAudioFilePlayer2_4", "Basic Audio File Player 2 4 channels", kBuildingBlocksAudioFileAudioFilePlayer, "BasicAudioFilePlayer", gen(I(1), U(4))},
    {"com.kestro.BasicAudioFilePlayer2_6", "Basic Audio File Player 2 6 channels", kBuildingBlocksAudioFileAudioFilePlayer, "BasicAudioFilePlayer", gen(I(1), U(6))},
    {"com.kestro.BasicAudioFilePlayer2_8", "Basic Audio File Player 2 8 channels", kBuildingBlocksAudioFileAudioFilePlayer, "BasicAudioFilePlayer", gen(I(1), U(8))},
    // Building Blocks / Audio File / Basic Audio Buffer 2
    {"com.kestro.BasicAudioBuffer2_1", "Basic Audio Buffer 2 01", kBuildingBlocksAudioFileBasicAudioBuffer2, "BasicAudioBuffer2", gen(U(1))},
    {"com.kestro.BasicAudioBuffer2_2", "Basic Audio Buffer 2 02", kBuildingBlocksAudioFileBasicAudioBuffer2, "BasicAudioBuffer2", gen(U(2))},
    {"com.kestro.BasicAudioBuffer2_4", "Basic Audio Buffer 2 04", kBuildingBlocksAudioFileBasicAudioBuffer2, "BasicAudioBuffer2", gen(U(4))},
    {"com.kestro.BasicAudioBuffer2_6", "Basic Audio Buffer 2 06", kBuildingBlocksAudioFileBasicAudioBuffer2, "BasicAudioBuffer2", gen(U(6))},
    {"com.kestro.BasicAudioBuffer2_8", "Basic Audio Buffer 2 08", kBuildingBlocksAudioFileBasicAudioBuffer2, "BasicAudioBuffer2", gen(U(8))},
    {"com.kestro.BasicAudioBuffer2_10", "Basic Audio Buffer 2 10", kBuildingBlocksAudioFileBasicAudioBuffer2, "BasicAudioBuffer2", gen(U(10))},
    // Building Blocks / Audio File / Basic Audio Buffer 2 / Complex
    {"com.kestro.BasicAudioBuffer2Ex_1", "Basic Audio Buffer 2 Ex 01", kBuildingBlocksAudioFileBasicAudioBuffer2Complex, "BasicAudioBuffer2", gen(U(1), B(true))},
    {"com.kestro.BasicAudioBuffer2Ex_2", "Basic Audio Buffer 2 Ex 02", kBuildingBlocksAudioFileBasicAudioBuffer2Complex, "BasicAudioBuffer2", gen(U(2), B(true))},
    {"com.kestro.BasicAudioBuffer2Ex_4", "Basic Audio Buffer 2 Ex 04", kBuildingBlocksAudioFileBasicAudioBuffer2Complex, "BasicAudioBuffer2", gen(U(4), B(true))},
    {"com.kestro.BasicAudioBuffer2Ex_6", "Basic Audio Buffer 2 Ex 06", kBuildingBlocksAudioFileBasicAudioBuffer2Complex, "BasicAudioBuffer2", gen(U(6), B(true))},
    {"com.kestro.BasicAudioBuffer2Ex_8", "Basic Audio Buffer 2 Ex 08", kBuildingBlocksAudioFileBasicAudioBuffer2Complex, "BasicAudioBuffer2", gen(U(8), B(true))},
    {"com.kestro.BasicAudioBuffer2Ex_10", "Basic Audio Buffer 2 Ex 10", kBuildingBlocksAudioFileBasicAudioBuffer2Complex, "BasicAudioBuffer2", gen(U(10), B(true))},
    // Building Blocks / Oscillators
    {"com.kestro.Oscillator", "Basic Oscillator", kBuildingBlocksOscillators, "ToneGenerator", gen()},
    {"com.kestro.Noise", "Noise", kBuildingBlocksOscillators, "NoiseGenerator", gen()},
    {"com.kestro.Noise.trigger", "Noise (trigger)", kBuildingBlocksOscillators, "NoiseGenerator", gen(I(1))},
    {"com.kestro.Random", "Random", kBuildingBlocksOscillators, "VorbelRandom", gen()},
    {"com.kestro.Pulse", "Pulse", kBuildingBlocksOscillators, "PulseGenerator", gen()},
    {"com.kestro.BLIT", "BLIT", kBuildingBlocksOscillators, "BLITGenerator", gen()},
    // Building Blocks / Math
    {"com.kestro.BinaryOperator", "Binary Operator", kBuildingBlocksMath, "BinaryOperator", gen()},
    {"com.kestro.UnaryOperator", "Unary Operator", kBuildingBlocksMath, "UnaryOperator", gen()},
    {"com.kestro.Variable", "Variable", kBuildingBlocksMath, "Variable", gen(B(false), I(0))},
    {"com.kestro.VariableInt", "Variable (Int)", kBuildingBlocksMath, "Variable", gen(B(true), I(0))},
    {"com.kestro.Constant", "Constant", kBuildingBlocksMath, "Constant", gen()},
    {"com.kestro.LogicGate", "Logic Gate", kBuildingBlocksMath, "LogicGate", gen()},
    {"com.kestro.BinaryLogicOperator", "Binary Logic Operator", kBuildingBlocksMath, "BinaryLogicOperator", gen()},
    {"com.kestro.LFSR", "Linear Feedback Shift Register", kBuildingBlocksMath, "LFSR", gen()},
    {"com.kestro.UnitConverter", "Unit Converter", kBuildingBlocksMath, "UnitConverter", gen()},
    {"com.kestro.Counter", "Counter", kBuildingBlocksMath, "Counter", gen()},
    {"com.kestro.Change", "Change", kBuildingBlocksMath, "Change", gen()},
    {"com.kestro.ValueList", "Value List", kBuildingBlocksMath, "VorbelValueList", gen(B(false), I(0))},
    {"com.kestro.ValueList2", "Value List 2", kBuildingBlocksMath, "VorbelValueList", gen(B(true), I(0))},
    {"com.kestro.Function", "Function", kBuildingBlocksMath, "VorbelFunction", gen()},
    {"com.kestro.Clip", "Clip", kBuildingBlocksMath, "Clip", gen()},
    {"com.kestro.Accum", "Accum", kBuildingBlocksMath, "Accum", gen()},
    {"com.kestro.RecursiveFunction", "Function (Recursive)", kBuildingBlocksMath, "VorbelFunction", gen(I(1))},
    {"com.kestro.IndexedValueList", "Value List (Indexed)", kBuildingBlocksMath, "IndexedValueList", gen()},
    {"com.kestro.LookupTable", "Lookup Table", kBuildingBlocksMath, "LookupTable", gen()},
    {"com.kestro.LookupTable1024", "Lookup Table (1024)", kBuildingBlocksMath, "LookupTable", gen(I(1024))},
    {"com.kestro.LookupTable2048", "Lookup Table (2048)", kBuildingBlocksMath, "LookupTable", gen(I(2048))},
    {"com.kestro.LookupTable4096", "Lookup Table (4096)", kBuildingBlocksMath, "LookupTable", gen(I(4096))},
    // Building Blocks / Mixing
    {"com.kestro.BasicCrossFader", "CrossFader", kBuildingBlocksMixing, "BasicCrossFader", gen()},
    {"com.kestro.BasicFaderCross", "FaderCross", kBuildingBlocksMixing, "BasicFrossCader", gen()},
    // Building Blocks / Discrete
#if VORBEL_HAS_DISCRETE
    {"com.kestro.discrete.SyncExtractor", "Sync Extractor", kBuildingBlocksDiscrete, "SyncExtractor", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.Trigger", "Trigger", kBuildingBlocksDiscrete, "Trigger", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.DiscreteToAudio", "Discrete To Audio", kBuildingBlocksDiscrete, "DiscreteToAudio", gen(), kDiscreteKind},
    {"com.kestro.discrete.AudioToDiscrete", "Audio To Discrete", kBuildingBlocksDiscrete, "AudioToDiscrete", gen(), kDiscreteKind},
    {"com.kestro.discrete.Activity", "Activity", kBuildingBlocksDiscrete, "DiscreteActivity", gen(), kDiscreteKind},
    {"com.kestro.discrete.TimeDelta", "Time Delta", kBuildingBlocksDiscrete, "DiscreteTimeDelta", gen(), kDiscreteKind},
    {"com.kestro.DiscreteBasicDelay", "Delay", kBuildingBlocksDiscrete, "DiscreteBasicDelay", gen(), kDiscreteKind},
    {"com.kestro.DiscreteStack", "Stack", kBuildingBlocksDiscrete, "DiscreteStack", gen(), kDiscreteKind},
    // Building Blocks / Discrete / Math
    {"com.kestro.discrete.BinaryOperator", "Binary Operator", kBuildingBlocksDiscreteMath, "BinaryOperator", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.Change", "Change", kBuildingBlocksDiscreteMath, "Change", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.Clip", "Clip", kBuildingBlocksDiscreteMath, "Clip", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.Constant", "Constant", kBuildingBlocksDiscreteMath, "Constant", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.UnitConverter", "Unit Converter", kBuildingBlocksDiscreteMath, "UnitConverter", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.UnaryOperator", "Unary Operator", kBuildingBlocksDiscreteMath, "UnaryOperator", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.Variable", "Variable", kBuildingBlocksDiscreteMath, "Variable", gen(B(false), I(1)), kDiscreteKind},
    {"com.kestro.discrete.VariableInt", "Variable (Int)", kBuildingBlocksDiscreteMath, "Variable", gen(B(true), I(1)), kDiscreteKind},
    {"com.kestro.discrete.BinaryLogicOperator", "Binary Logic Operator", kBuildingBlocksDiscreteMath, "BinaryLogicOperator", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.ValueList", "Value List", kBuildingBlocksDiscreteMath, "VorbelValueList", gen(B(false), I(1)), kDiscreteKind},
    {"com.kestro.discrete.IndexedValueList", "Value List (Indexed)", kBuildingBlocksDiscreteMath, "IndexedValueList", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.ValueList2", "Value List 2", kBuildingBlocksDiscreteMath, "VorbelValueList", gen(B(true), I(1)), kDiscreteKind},
    {"com.kestro.discrete.Counter", "Counter", kBuildingBlocksDiscreteMath, "Counter", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.Function", "Function", kBuildingBlocksDiscreteMath, "VorbelFunction", gen(I(2)), kDiscreteKind},
    {"com.kestro.discrete.RecursiveFunction", "Function (Recursive)", kBuildingBlocksDiscreteMath, "VorbelFunction", gen(I(3)), kDiscreteKind},
    // Building Blocks / Discrete / MIDI
    {"com.kestro.discrete.MIDICCCreator", "CC Creator", kBuildingBlocksDiscreteMIDI, "MIDICCCreator", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDICCCreatorMulti", "CC Creator (Multi)", kBuildingBlocksDiscreteMIDI, "MIDICCCreatorMulti", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDICCExtractor", "CC Extractor", kBuildingBlocksDiscreteMIDI, "MIDICCExtractor", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDICCExtractorMulti", "CC Extractor (Multi)", kBuildingBlocksDiscreteMIDI, "MIDICCExtractorMulti", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIChannelExtractor", "Channel Extractor", kBuildingBlocksDiscreteMIDI, "MIDIChannelExtractor", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDINoteCreator2", "Note Creator 2", kBuildingBlocksDiscreteMIDI, "MIDINoteCreator2", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDINoteExtractor2", "Note Extractor 2", kBuildingBlocksDiscreteMIDI, "MIDINoteExtractor2", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIAftertouchCreator", "Aftertouch Creator", kBuildingBlocksDiscreteMIDI, "MIDIAftertouchCreator", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIAftertouchExtractor", "Aftertouch Extractor", kBuildingBlocksDiscreteMIDI, "MIDIAftertouchExtractor", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIChannelPressureCreator", "Channel Pressure Creator", kBuildingBlocksDiscreteMIDI, "MIDIChannelPressureCreator", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIChannelPressureExtractor", "Channel Pressure Extractor", kBuildingBlocksDiscreteMIDI, "MIDIChannelPressureExtractor", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIMessageCreator", "Message Creator", kBuildingBlocksDiscreteMIDI, "MIDIMessageCreator", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIMessageExtractor", "Message Extractor", kBuildingBlocksDiscreteMIDI, "MIDIMessageExtractor", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIPitchbendCreator", "Pitchbend Creator", kBuildingBlocksDiscreteMIDI, "MIDIPitchbendCreator", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIPitchbendExtractor", "Pitchbend Extractor", kBuildingBlocksDiscreteMIDI, "MIDIPitchbendExtractor", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIProgramChangeCreator", "Program Change Creator", kBuildingBlocksDiscreteMIDI, "MIDIProgramChangeCreator", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIProgramChangeExtractor", "Program Change Extractor", kBuildingBlocksDiscreteMIDI, "MIDIProgramChangeExtractor", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIVoiceCounter", "Voice Counter", kBuildingBlocksDiscreteMIDI, "MIDIVoiceCounter", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDITimeDelta", "Time Delta", kBuildingBlocksDiscreteMIDI, "MIDITimeDelta", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDINoteCloser", "Note Closer", kBuildingBlocksDiscreteMIDI, "MIDINoteCloser", gen(I(1)), kDiscreteKind},
    {"com.kestro.discrete.MIDIActivity", "MIDI Activity", kBuildingBlocksDiscreteMIDI, "MIDIActivity", gen(I(1)), kDiscreteKind},
    // Building Blocks / Discrete / OSC
    {"com.kestro.discrete.OSCCreator", "OSC Creator", kBuildingBlocksDiscreteOSC, "OSCCreator", gen(U(8), I(1)), kDiscreteKind},
    {"com.kestro.discrete.OSCCreator2", "OSC Creator2", kBuildingBlocksDiscreteOSC, "OSCCreator2", gen(U(8), I(1)), kDiscreteKind},
    {"com.kestro.discrete.OSCExtractor", "OSC Extractor", kBuildingBlocksDiscreteOSC, "OSCExtractor", gen(U(8), I(1)), kDiscreteKind},
    {"com.kestro.discrete.OSCExtractor2", "OSC Extractor", kBuildingBlocksDiscreteOSC, "OSCExtractor2", gen(U(8), I(1)), kDiscreteKind},
#endif
    // Building Blocks / Envelopes
    {"com.kestro.VorbelAR", "Attack Release", kBuildingBlocksEnvelopes, "VorbelAR", gen()},
    {"com.kestro.ExpEnvelope", "Exponential", kBuildingBlocksEnvelopes, "ExpEnvelope", gen()},
    {"com.kestro.BasicExpEnvelope", "Basic Exponential", kBuildingBlocksEnvelopes, "BasicExpEnvelope", gen()},
    {"com.kestro.ADSREnvelope", "ADSR Envelope", kBuildingBlocksEnvelopes, "ADSREnvelope", gen()},
    {"com.kestro.AHDSREnvelope", "AHDSR Envelope", kBuildingBlocksEnvelopes, "AHDSREnvelope", gen()},
    {"com.kestro.EnvelopeFollower", "Envelope Follower", kBuildingBlocksEnvelopes, "EnvelopeFollower", gen()},
    {"com.kestro.BasicADSREnvelope", "Basic ADSR", kBuildingBlocksEnvelopes, "BasicADSREnvelope", gen()},
    {"com.kestro.BasicAHDSREnvelope", "Basic AHDSR", kBuildingBlocksEnvelopes, "BasicAHDSREnvelope", gen()},
    {"com.kestro.GraphicalTriggeredEnvelope", "Graphical (Trigger)", kBuildingBlocksEnvelopes, "Envelope", gen()},
    {"com.kestro.basic.GraphicalEnvelope_4", "Graphical (basic)", kBuildingBlocksEnvelopes, "Envelope", gen(I(1))},
    {"com.kestro.GraphicalTriggeredEnvelopeSynced", "Synced Graphical (Trigger)", kBuildingBlocksEnvelopes, "EnvelopeSynced", gen()},
    // Building Blocks / Filters
    {"com.kestro.FIR", "FIR", kBuildingBlocksFilters, "FIR", gen()},
    {"com.kestro.FIRTable", "FIR Table", kBuildingBlocksFilters, "FIRTable", gen()},
    {"com.kestro.BiquadFilter", "Biquad Filter", kBuildingBlocksFilters, "Filter", gen()},
    {"com.kestro.CrossoverFilter", "Crossover Filter", kBuildingBlocksFilters, "CrossoverFilter", gen()},
    {"com.kestro.CombFilter", "Comb Filter", kBuildingBlocksFilters, "CombFilter", gen()},
    {"com.kestro.CombFilter2", "Comb Filter 2", kBuildingBlocksFilters, "CombFilter2", gen()},
    {"com.kestro.AllpassFilter", "Allpass Filter", kBuildingBlocksFilters, "AllpassFilter", gen(I(0))},
    {"com.kestro.AllpassFilter2", "Allpass Filter 2", kBuildingBlocksFilters, "AllpassFilter2", gen()},
    {"com.kestro.BasicFilter", "Basic Filter", kBuildingBlocksFilters, "BasicFilter", gen()},
    {"com.kestro.LadderFilter", "Ladder Filter", kBuildingBlocksFilters, "LadderFilter", gen()},
    {"com.kestro.BasicMoogVCF", "Moog VCF", kBuildingBlocksFilters, "MoogVCF", gen(B(true))},
    // Building Blocks / OSC
    {"com.kestro.OSCCreator", "OSC Creator", kBuildingBlocksOSC, "OSCCreator", gen()},
    {"com.kestro.OSCCreator_1", "OSC Creator (01 param)", kBuildingBlocksOSC, "OSCCreator", gen(U(1), I(0))},
    {"com.kestro.OSCCreator_2", "OSC Creator (02 params)", kBuildingBlocksOSC, "OSCCreator", gen(U(2), I(0))},
    {"com.kestro.OSCCreator_4", "OSC Creator (04 params)", kBuildingBlocksOSC, "OSCCreator", gen(U(4), I(0))},
    {"com.kestro.OSCCreator_16", "OSC Creator (16 params)", kBuildingBlocksOSC, "OSCCreator", gen(U(16), I(0))},
    {"com.kestro.OSCCreator_32", "OSC Creator (32 params)", kBuildingBlocksOSC, "OSCCreator", gen(U(32), I(0))},
    {"com.kestro.OSCCreator_64", "OSC Creator (64 params)", kBuildingBlocksOSC, "OSCCreator", gen(U(64), I(0))},
    {"com.kestro.OSCCreator_128", "OSC Creator (128 params)", kBuildingBlocksOSC, "OSCCreator", gen(U(128), I(0))},
    {"com.kestro.OSCCreator2", "OSC Creator 2", kBuildingBlocksOSC, "OSCCreator2", gen()},
    {"com.kestro.OSCCreator2_1", "OSC Creator 2 (01 param)", kBuildingBlocksOSC, "OSCCreator2", gen(U(1), I(0))},
    {"com.kestro.OSCCreator2_2", "OSC Creator 2 (02 params)", kBuildingBlocksOSC, "OSCCreator2", gen(U(2), I(0))},
    {"com.kestro.OSCCreator2_4", "OSC Creator 2 (04 params)", kBuildingBlocksOSC, "OSCCreator2", gen(U(4), I(0))},
    {"com.kestro.OSCCreator2_16", "OSC Creator 2 (16 params)", kBuildingBlocksOSC, "OSCCreator2", gen(U(16), I(0))},
    {"com.kestro.OSCCreator2_32", "OSC Creator 2 (32 params)", kBuildingBlocksOSC, "OSCCreator2", gen(U(32), I(0))},
    {"com.kestro.OSCExtractor", "OSC Extractor", kBuildingBlocksOSC, "OSCExtractor", gen()},
    {"com.kestro.OSCExtractor_1", "OSC Extractor (01 param)", kBuildingBlocksOSC, "OSCExtractor", gen(U(1), I(0))},
    {"com.kestro.OSCExtractor_2", "OSC Extractor (02 params)", kBuildingBlocksOSC, "OSCExtractor", gen(U(2), I(0))},
    {"com.kestro.OSCExtractor_4", "OSC Extractor (04 params)", kBuildingBlocksOSC, "OSCExtractor", gen(U(4), I(0))},
    {"com.kestro.OSCExtractor_16", "OSC Extractor (16 params)", kBuildingBlocksOSC, "OSCExtractor", gen(U(16), I(0))},
    {"com.kestro.OSCExtractor_32", "OSC Extractor (32 params)", kBuildingBlocksOSC, "OSCExtractor", gen(U(32), I(0))},
    {"com.kestro.OSCExtractor_64", "OSC Extractor (64 params)", kBuildingBlocksOSC, "OSCExtractor", gen(U(64), I(0))},
    {"com.kestro.OSCExtractor_128", "OSC Extractor (128 params)", kBuildingBlocksOSC, "OSCExtractor", gen(U(128), I(0))},
    {"com.kestro.OSCExtractor2", "OSC Extractor 2 (08 params)", kBuildingBlocksOSC, "OSCExtractor2", gen()},
    {"com.kestro.OSCExtractor2_1", "OSC Extractor 2 (01 param)", kBuildingBlocksOSC, "OSCExtractor2", gen(U(1), I(0))},
    {"com.kestro.OSCExtractor2_2", "OSC Extractor 2 (02 params)", kBuildingBlocksOSC, "OSCExtractor2", gen(U(2), I(0))},
    {"com.kestro.OSCExtractor2_4", "OSC Extractor 2 (04 params)", kBuildingBlocksOSC, "OSCExtractor2", gen(U(4), I(0))},
    {"com.kestro.OSCExtractor2_16", "OSC Extractor 2 (16 params)", kBuildingBlocksOSC, "OSCExtractor2", gen(U(16), I(0))},
    {"com.kestro.OSCExtractor2_32", "OSC Extractor 2 (32 params)", kBuildingBlocksOSC, "OSCExtractor2", gen(U(32), I(0))},
    {"com.kestro.OSCMIDI", "OSC MIDI", kBuildingBlocksOSC, "OSCMIDI", gen()},
    // Building Blocks / MIDI
    {"com.kestro.MIDINoteExtractor", "Note Extractor", kBuildingBlocksMIDI, "VorbelMIDIToFreqAmp", gen()},
    {"com.kestro.MIDINoteExtractor2", "Note Extractor 2", kBuildingBlocksMIDI, "MIDINoteExtractor2", gen()},
    {"com.kestro.MIDINoteCreator", "Note Creator", kBuildingBlocksMIDI, "VorbelMIDINoteCreator", gen()},
    {"com.kestro.MIDINoteCreator2", "Note Creator 2", kBuildingBlocksMIDI, "MIDINoteCreator2", gen()},
    {"com.kestro.MIDICCCreator", "CC Creator", kBuildingBlocksMIDI, "MIDICCCreator", gen()},
    {"com.kestro.MIDICCCreatorMulti", "CC Creator (Multi)", kBuildingBlocksMIDI, "MIDICCCreatorMulti", gen()},
    {"com.kestro.MIDICCExtractor", "CC Extractor", kBuildingBlocksMIDI, "MIDICCExtractor", gen()},
    {"com.kestro.MIDICCExtractorMulti", "CC Extractor (Multi)", kBuildingBlocksMIDI, "MIDICCExtractorMulti", gen()},
    {"com.kestro.MIDIChannelExtractor", "Channel Extractor", kBuildingBlocksMIDI, "MIDIChannelExtractor", gen(I(0))},
    {"com.kestro.MIDIBasicChannelRemapper", "Basic Channel Remapper", kBuildingBlocksMIDI, "MIDIBasicChannelRemapper", gen()},
    {"com.kestro.MIDIProgramChangeCreator", "Program Change Creator", kBuildingBlocksMIDI, "MIDIProgramChangeCreator", gen()},
    {"com.kestro.MIDIProgramChangeExtractor", "Program Change Extractor", kBuildingBlocksMIDI, "MIDIProgramChangeExtractor", gen()},
    {"com.kestro.MIDIPitchbendCreator", "Pitchbend Creator", kBuildingBlocksMIDI, "MIDIPitchbendCreator", gen()},
    {"com.kestro.MIDIPitchbendExtractor", "Pitchbend Extractor", kBuildingBlocksMIDI, "MIDIPitchbendExtractor", gen()},
    {"com.kestro.MIDIAftertouchCreator", "Aftertouch Creator", kBuildingBlocksMIDI, "MIDIAftertouchCreator", gen()},
    {"com.kestro.MIDIMessageCreator", "Message Creator", kBuildingBlocksMIDI, "MIDIMessageCreator", gen()},
    {"com.kestro.MIDISysExMessageCreator_8", "SysEx Message Creator (08-byte)", kBuildingBlocksMIDI, "MIDISysExMessageCreator", gen(I(8))},
    {"com.kestro.MIDISysExMessageCreator_16", "SysEx Message Creator (16-byte)", kBuildingBlocksMIDI, "MIDISysExMessageCreator", gen(I(16))},
    {"com.kestro.MIDISysExMessageCreator_32", "SysEx Message Creator (32-byte)", kBuildingBlocksMIDI, "MIDISysExMessageCreator", gen(I(32))},
    {"com.kestro.MIDIMessageExtractor", "Message Extractor", kBuildingBlocksMIDI, "MIDIMessageExtractor", gen()},
    {"com.kestro.MIDIAftertouchExtractor", "Aftertouch Extractor", kBuildingBlocksMIDI, "MIDIAftertouchExtractor", gen()},
    {"com.kestro.MIDIChannelPressureCreator", "Channel Pressure Creator", kBuildingBlocksMIDI, "MIDIChannelPressureCreator", gen()},
    {"com.kestro.MIDIChannelPressureExtractor", "Channel Pressure Extractor", kBuildingBlocksMIDI, "MIDIChannelPressureExtractor", gen()},
    {"com.kestro.MIDIVoiceCounter", "Voice Counter", kBuildingBlocksMIDI, "MIDIVoiceCounter", gen()},
    {"com.kestro.MIDIStack", "Stack", kBuildingBlocksMIDI, "MIDIStack", gen()},
    {"com.kestro.MIDIMap", "Map", kBuildingBlocksMIDI, "MIDIMap", gen()},
    {"com.kestro.MIDITimeDelta", "Time Delta", kBuildingBlocksMIDI, "MIDITimeDelta", gen()},
    {"com.kestro.MIDIActivity", "Activity", kBuildingBlocksMIDI, "MIDIActivity", gen()},
    {"com.kestro.MIDINoteCloser", "Note Closer", kBuildingBlocksMIDI, "MIDINoteCloser", gen()},
    {"com.kestro.MIDIGate", "Gate", kBuildingBlocksMIDI, "MIDIGate", gen()},
    {"com.kestro.MIDIBasicDelay", "Delay", kBuildingBlocksMIDI, "MIDIBasicDelay", gen()},
    {"com.kestro.Arpeggiator.basic", "Arpeggiator", kBuildingBlocksMIDI, "VorbelArpeggiator", gen(I(1))},
    {"com.kestro.Arpeggiator.trigger", "Arpeggiator (Trigger)", kBuildingBlocksMIDI, "VorbelArpeggiator", gen(I(2))},
    {"com.kestro.MIDIQuantizer.basic", "MIDI Quantizer", kBuildingBlocksMIDI, "MIDIQuantizer", gen(B(true))},
    {"com.kestro.MIDIEcho.basic", "MIDI Echo", kBuildingBlocksMIDI, "VorbelMIDIEcho", gen(B(true))},
    // Building Blocks / MIDI / Transpose
    {"com.kestro.BasicMIDINoteTranspose", "Note Transpose", kBuildingBlocksMIDITranspose, "BasicMIDINoteTranspose", gen()},
    {"com.kestro.BasicMIDICCTransposer", "CC Transpose", kBuildingBlocksMIDITranspose, "BasicMIDICCTransposer", gen()},
    {"com.kestro.MIDIBasicPCTransposer", "Program Change Transpose", kBuildingBlocksMIDITranspose, "MIDIBasicPCTransposer", gen()},
    {"com.kestro.BasicMIDIAftertouchTransposer", "Aftertouch Transpose", kBuildingBlocksMIDITranspose, "BasicMIDIAftertouchTransposer", gen()},
    // Building Blocks / Monitoring / WaveViewer
    {"com.kestro.BasicWaveViewer_1", "WaveViewer 01", kBuildingBlocksMonitoringWaveViewer, "WaveViewer", gen(U(1), B(true))},
    {"com.kestro.BasicWaveViewer_2", "WaveViewer 02", kBuildingBlocksMonitoringWaveViewer, "WaveViewer", gen(U(2), B(true))},
    {"com.kestro.BasicWaveViewer_4", "WaveViewer 04", kBuildingBlocksMonitoringWaveViewer, "WaveViewer", gen(U(4), B(true))},
    {"com.kestro.BasicWaveViewer_6", "WaveViewer 06", kBuildingBlocksMonitoringWaveViewer, "WaveViewer", gen(U(6), B(true))},
    {"com.kestro.BasicWaveViewer_8", "WaveViewer 08", kBuildingBlocksMonitoringWaveViewer, "WaveViewer", gen(U(8), B(true))},
    {"com.kestro.BasicWaveViewer_10", "WaveViewer 10", kBuildingBlocksMonitoringWaveViewer, "WaveViewer", gen(U(10), B(true))},
    // MIDI
    {"com.kestro.MidiStepSequencer", "Step Sequencer", kMIDI, "MIDIStepSequencer", gen()},
    {"com.kestro.MIDIToSync", "MIDI Clock To Sync", kMIDI, "MIDIToSync", gen()},
    {"com.kestro.SyncToMIDI", "Sync To MIDI Clock", kMIDI, "SyncToMIDI", gen()},
    {"com.kestro.MidiParticleArpegiator", "Particle Arpeggiator", kMIDI, "MIDIParticleArpegiator", gen()},
    {"com.kestro.MidiNoteShuffler", "Note Shuffler", kMIDI, "MIDINoteShuffler", gen()},
    {"com.kestro.MidiVelocityScaler", "Velocity Scaler", kMIDI, "MIDIVelocityScaler", gen()},
    {"com.kestro.MidiSplitter", "Splitter", kMIDI, "MIDISplitter", gen()},
    {"com.kestro.MIDIKeySwitch", "Key Switch", kMIDI, "MIDIKeySwitch", gen()},
    {"com.kestro.MIDIToValue", "MIDI To Value", kMIDI, "MIDIToValue", gen()},
    {"com.kestro.MIDICCValueScaler", "CC Value Scaler", kMIDI, "MIDICCValueScaler", gen()},
    {"com.kestro.MIDIDelay", "Delay", kMIDI, "MIDIDelay", gen()},
    {"com.kestro.MIDISyncedDelay", "Delay (Synced)", kMIDI, "MIDISyncedDelay", gen()},
    {"com.kestro.MIDIBuffer", "Buffer", kMIDI, "MIDIBuffer", gen()},
    {"com.kestro.MIDISyncedBuffer", "Buffer (Synced)", kMIDI, "MIDISyncedBuffer", gen()},
    {"com.kestro.MIDINoteLatch", "Note Latch", kMIDI, "MIDINoteLatch", gen()},
    {"com.kestro.MIDICCLatch", "CC Latch", kMIDI, "MIDICCLatch", gen()},
    {"com.kestro.Arpeggiator", "Arpeggiator ", kMIDI, "VorbelArpeggiator", gen()},
    {"com.kestro.MIDIEcho", "MIDI Echo", kMIDI, "VorbelMIDIEcho", gen(B(false))},
    {"com.kestro.MIDICCSplitter", "CC Splitter", kMIDI, "MIDICCSplitter", gen()},
    {"com.kestro.MIDINoteSplitter", "Note Splitter", kMIDI, "MIDINoteSplitter", gen()},
    {"com.kestro.MIDIQuantizer", "Quantizer", kMIDI, "MIDIQuantizer", gen()},
    // MIDI / Modulation
    {"com.kestro.MIDINoteVelocityToParams", "Note Velocity To Params", kMIDIModulation, "MIDINoteVelocityToParams", gen()},
    {"com.kestro.MIDINoteNumberToParam", "Note Number To Param", kMIDIModulation, "MIDINoteNumberToParam", gen()},
    {"com.kestro.MIDINoteOnToValueList", "Note On To Value List", kMIDIModulation, "MIDINoteOnToValueList", gen()},
    {"com.kestro.MIDICPToParam", "Channel Pressure To Param", kMIDIModulation, "MIDICPToParam", gen()},
    {"com.kestro.MIDIAftertouchToParams", "Aftertouch To Params", kMIDIModulation, "MIDIAftertouchToParams", gen()},
    {"com.kestro.MIDIPCToParam", "Program Change To Param", kMIDIModulation, "MIDIPCToParam", gen()},
    {"com.kestro.MIDICCToParams", "CC To Params", kMIDIModulation, "MIDICCToParams", gen()},
    {"com.kestro.MIDIRPNToParams", "RPN To Params", kMIDIModulation, "MIDIRPNToParams", gen()},
    {"com.kestro.MIDINRPNToParams", "NRPN To Params", kMIDIModulation, "MIDINRPNToParams", gen()},
    // MIDI / Modulation / Passthrough
    {"com.kestro.MIDINoteVelocityToParams1", "Note Velocity To Params (Passthrough)", kMIDIModulationPassthrough, "MIDINoteVelocityToParams", gen(B(true))},
    {"com.kestro.MIDINoteNumberToParam1", "Note Number To Param (Passthrough)", kMIDIModulationPassthrough, "MIDINoteNumberToParam", gen(B(true))},
    {"com.kestro.MIDINoteOnToValueList1", "Note On To Value List (Passthrough)", kMIDIModulationPassthrough, "MIDINoteOnToValueList", gen(B(true))},
    {"com.kestro.MIDICPToParam1", "Channel Pressure To Param (Passthrough)", kMIDIModulationPassthrough, "MIDICPToParam", gen(B(true))},
    {"com.kestro.MIDIAftertouchToParams1", "Aftertouch To Params (Passthrough)", kMIDIModulationPassthrough, "MIDIAftertouchToParams", gen(B(true))},
    {"com.kestro.MIDIPCToParam1", "Program Change To Param (Passthrough)", kMIDIModulationPassthrough, "MIDIPCToParam", gen(B(true))},
    {"com.kestro.MIDICCToParams1", "CC To Params (Passthrough)", kMIDIModulationPassthrough, "MIDICCToParams", gen(B(true))},
    {"com.kestro.MIDIRPNToParams1", "RPN To Params (Passthrough)", kMIDIModulationPassthrough, "MIDIRPNToParams", gen(B(true))},
    {"com.kestro.MIDINRPNToParams1", "NRPN To Params (Passthrough)", kMIDIModulationPassthrough, "MIDINRPNToParams", gen(B(true))},
    // MIDI / Transposers
    {"com.kestro.MIDITranspose", "Note Transposer", kMIDITransposers, "MIDITranspose", gen()},
    {"com.kestro.MIDIPCTransposer", "Program Change Transposer", kMIDITransposers, "MIDIPCTransposer", gen()},
    {"com.kestro.MIDICCTransposer", "CC Transposer", kMIDITransposers, "MIDICCTransposer", gen()},
    {"com.kestro.MIDIAftertouchTransposer", "Aftertouch Transposer", kMIDITransposers, "MIDIAftertouchTransposer", gen()},
    // MIDI File
    {"com.kestro.MIDIFilePlayer_1", "MIDI file player (merged tracks)", kMIDIFile, "MIDIFilePlayer", gen(I(1))},
    {"com.kestro.MIDIFilePlayer_32", "MIDI file player (separate 32 tracks)", kMIDIFile, "MIDIFilePlayer", gen(I(32))},
    {"com.kestro.MIDIFilePlayer_64", "MIDI file player (separate 64 tracks)", kMIDIFile, "MIDIFilePlayer", gen(I(64))},
    {"com.kestro.MIDIFileLooper_1", "MIDI file looper (merged)", kMIDIFile, "MIDIFileLooper", gen(I(1))},
    {"com.kestro.MIDIFileRecorder", "MIDI file recorder", kMIDIFile, "MIDIFileRecorder", gen()},
    // MIDI / Remappers
    {"com.kestro.MidiChannelRemapper", "Channel Remapper", kMIDIRemappers, "MIDIChannelRemapper", gen()},
    {"com.kestro.MIDINoteRemapper", "Note Remapper", kMIDIRemappers, "MIDINoteRemapper", gen()},
    {"com.kestro.MIDICCRemapper", "CC Remapper", kMIDIRemappers, "MIDICCRemapper", gen()},
    {"com.kestro.MIDIChannelRemapperMulti", "Channel Remapper (Multi)", kMIDIRemappers, "MIDIChannelRemapperMulti", gen()},
    {"com.kestro.MIDINoteRemapperMulti", "Note Remapper (Multi)", kMIDIRemappers, "MIDINoteRemapperMulti", gen()},
    {"com.kestro.MIDICCRemapperMulti", "CC Remapper (Multi)", kMIDIRemappers, "MIDICCRemapperMulti", gen()},
    {"com.kestro.MIDIPCRemapperMulti", "PC Remapper (Multi)", kMIDIRemappers, "MIDIPCRemapperMulti", gen()},
    {"com.kestro.MIDIMessageRemapper", "Message Remapper (Multi)", kMIDIRemappers, "MIDIMessageRemapper", gen()},
    {"com.kestro.MIDIAftertouchRemapperMulti", "Aftertouch Remapper (Multi)", kMIDIRemappers, "MIDIAftertouchRemapperMulti", gen()},
    {"com.kestro.MIDIChannelPressureRemapperMulti", "Channel Pressure Remapper (Multi)", kMIDIRemappers, "MIDIChannelPressureRemapperMulti", gen()},
    {"com.kestro.MIDICCValueRemapper", "CC Value Remapper", kMIDIRemappers, "MIDICCValueRemapper", gen()},
    {"com.kestro.MIDINoteVelocityRemapper", "Note Velocity Remapper", kMIDIRemappers, "MIDINoteVelocityRemapper", gen()},
    {"com.kestro.MIDINoteOffVelocityRemapper", "Note Off Velocity Remapper", kMIDIRemappers, "MIDINoteVelocityRemapper", gen(I(1))},
    {"com.kestro.MIDINoteOffToNoteOn", "Note Off To Note On", kMIDIRemappers, "MIDINoteOffToNoteOn", gen()},
    {"com.kestro.MIDINoteOnToNoteOff", "Note On To Note Off", kMIDIRemappers, "MIDINoteOffToNoteOn", gen(I(1))},
    {"com.kestro.MIDICCTypeRemapper", "CC Type Remapper", kMIDIRemappers, "MIDICCTypeRemapper", gen()},
    {"com.kestro.MIDIMessageRemapperToPitchbend", "Message to Pitchbend", kMIDIRemappers, "MIDIMessageRemapperToPitchbend", gen()},
    // MIDI / Filters
    {"com.kestro.MidiNoteFilter", "Note Filter", kMIDIFilters, "MIDINoteFilter", gen()},
    {"com.kestro.MIDINoteFilterRange", "Note Filter (Range)", kMIDIFilters, "MIDINoteFilterRange", gen()},
    {"com.kestro.MIDINoteVelocityFilter", "Note Velocity Filter", kMIDIFilters, "MIDINoteVelocityFilter", gen()},
    {"com.kestro.MIDICCFilter", "CC Filter", kMIDIFilters, "MIDICCFilter", gen()},
    {"com.kestro.MIDICCValueFilter", "CC Value Filter", kMIDIFilters, "MIDICCValueFilter", gen()},
    {"com.kestro.MidiChannelFilter", "Channel Filter", kMIDIFilters, "MIDIChannelFilter", gen()},
    {"com.kestro.MIDIMessageFilter", "Message Filter", kMIDIFilters, "MIDIMessageFilter", gen()},
    {"com.kestro.MIDIPCFilter", "PC Filter", kMIDIFilters, "MIDIPCFilter", gen()},
    {"com.kestro.MIDIAftertouchFilter", "Aftertouch Filter", kMIDIFilters, "MIDIAftertouchFilter", gen()},
    {"com.kestro.MIDIAftertouchPressureFilter", "Aftertouch Pressure Filter", kMIDIFilters, "MIDIAftertouchPressureFilter", gen()},
    {"com.kestro.MIDIChannelPressureFilter", "Channel Pressure Filter", kMIDIFilters, "MIDIChannelPressureFilter", gen()},
    {"com.kestro.MIDIChannelPressurePressureFilter", "Channel Pressure Pressure Filter", kMIDIFilters, "MIDIChannelPressurePressureFilter", gen()},
    {"com.kestro.MIDIPitchbendValueFilter", "Pitchbend Value Filter", kMIDIFilters, "MIDIPitchbendValueFilter", gen()},
    {"com.kestro.MIDIMiscSysexFilter", "Misc Sysex Filter", kMIDIFilters, "MIDIMiscSysexFilter", gen()},
    {"com.kestro.MIDIComparisonFilter", "Comparison Filter", kMIDIFilters, "MIDIComparisonFilter", gen()},
    {"com.kestro.MIDINoteDynamicFilter", "Note Filter (Dynamic)", kMIDIFilters, "MIDINoteDynamicFilter", gen()},
    // Audio File
    {"com.kestro.AudioBuffer", "Audio Buffer", kAudioFile, "AudioBuffer", gen()},
    {"com.kestro.AudioFileLooper", "Quister Looper", kAudioFile, "AudioFileLooper", gen()},
    {"com.kestro.AudioFileLooper2", "Looper", kAudioFile, "AudioFileLooper2", gen()},
    {"com.kestro.AudioFileGranulator", "Granulator", kAudioFile, "XGranYouL8", gen()},
    // Audio File / Recorder
    {"com.kestro.AudioFileOutput_1", " 1 channel", kAudioFileRecorder, "AudioFileOutput", gen(I(1))},
    {"com.kestro.AudioFileOutput_2", " 2 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(2))},
    {"com.kestro.AudioFileOutput_3", " 3 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(3))},
    {"com.kestro.AudioFileOutput_4", " 4 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(4))},
    {"com.kestro.AudioFileOutput_5", " 5 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(5))},
    {"com.kestro.AudioFileOutput_6", " 6 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(6))},
    {"com.kestro.AudioFileOutput_7", " 7 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(7))},
    {"com.kestro.AudioFileOutput_8", " 8 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(8))},
    {"com.kestro.AudioFileOutput_9", " 9 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(9))},
    {"com.kestro.AudioFileOutput_10", "10 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(10))},
    {"com.kestro.AudioFileOutput_11", "11 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(11))},
    {"com.kestro.AudioFileOutput_12", "12 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(12))},
    {"com.kestro.AudioFileOutput_13", "13 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(13))},
    {"com.kestro.AudioFileOutput_14", "14 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(14))},
    {"com.kestro.AudioFileOutput_15", "15 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(15))},
    {"com.kestro.AudioFileOutput_16", "16 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(16))},
    {"com.kestro.AudioFileOutput_17", "17 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(17))},
    {"com.kestro.AudioFileOutput_18", "18 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(18))},
    {"com.kestro.AudioFileOutput_19", "19 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(19))},
    {"com.kestro.AudioFileOutput_20", "20 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(20))},
    {"com.kestro.AudioFileOutput_21", "21 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(21))},
    {"com.kestro.AudioFileOutput_22", "22 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(22))},
    {"com.kestro.AudioFileOutput_23", "23 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(23))},
    {"com.kestro.AudioFileOutput_24", "24 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(24))},
    {"com.kestro.AudioFileOutput_25", "25 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(25))},
    {"com.kestro.AudioFileOutput_26", "26 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(26))},
    {"com.kestro.AudioFileOutput_27", "27 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(27))},
    {"com.kestro.AudioFileOutput_28", "28 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(28))},
    {"com.kestro.AudioFileOutput_29", "29 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(29))},
    {"com.kestro.AudioFileOutput_30", "30 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(30))},
    {"com.kestro.AudioFileOutput_31", "31 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(31))},
    {"com.kestro.AudioFileOutput_32", "32 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(32))},
    {"com.kestro.AudioFileOutput_36", "36 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(36))},
    {"com.kestro.AudioFileOutput_40", "40 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(40))},
    {"com.kestro.AudioFileOutput_44", "44 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(44))},
    {"com.kestro.AudioFileOutput_48", "48 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(48))},
    {"com.kestro.AudioFileOutput_49", "49 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(49))},
    {"com.kestro.AudioFileOutput_64", "64 channels", kAudioFileRecorder, "AudioFileOutput", gen(I(64))},
    // Audio File / Player
    {"com.kestro.AudioFileInput_1", " 1 channel", kAudioFilePlayer, "AudioFileStreamer", gen(I(1))},
    {"com.kestro.AudioFileInput_2", " 2 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(2))},
    {"com.kestro.AudioFileInput_3", " 3 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(3))},
    {"com.kestro.AudioFileInput_4", " 4 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(4))},
    {"com.kestro.AudioFileInput_5", " 5 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(5))},
    {"com.kestro.AudioFileInput_6", " 6 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(6))},
    {"com.kestro.AudioFileInput_7", " 7 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(7))},
    {"com.kestro.AudioFileInput_8", " 8 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(8))},
    {"com.kestro.AudioFileInput_9", " 9 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(9))},
    {"com.kestro.AudioFileInput_10", "10 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(10))},
    {"com.kestro.AudioFileInput_11", "11 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(11))},
    {"com.kestro.AudioFileInput_12", "12 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(12))},
    {"com.kestro.AudioFileInput_13", "13 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(13))},
    {"com.kestro.AudioFileInput_14", "14 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(14))},
    {"com.kestro.AudioFileInput_15", "15 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(15))},
    {"com.kestro.AudioFileInput_16", "16 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(16))},
    {"com.kestro.AudioFileInput_17", "17 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(17))},
    {"com.kestro.AudioFileInput_18", "18 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(18))},
    {"com.kestro.AudioFileInput_19", "19 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(19))},
    {"com.kestro.AudioFileInput_20", "20 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(20))},
    {"com.kestro.AudioFileInput_21", "21 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(21))},
    {"com.kestro.AudioFileInput_22", "22 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(22))},
    {"com.kestro.AudioFileInput_23", "23 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(23))},
    {"com.kestro.AudioFileInput_24", "24 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(24))},
    {"com.kestro.AudioFileInput_25", "25 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(25))},
    {"com.kestro.AudioFileInput_26", "26 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(26))},
    {"com.kestro.AudioFileInput_27", "27 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(27))},
    {"com.kestro.AudioFileInput_28", "28 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(28))},
    {"com.kestro.AudioFileInput_29", "29 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(29))},
    {"com.kestro.AudioFileInput_30", "30 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(30))},
    {"com.kestro.AudioFileInput_31", "31 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(31))},
    {"com.kestro.AudioFileInput_32", "32 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(32))},
    {"com.kestro.AudioFileInput_36", "36 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(36))},
    {"com.kestro.AudioFileInput_40", "40 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(40))},
    {"com.kestro.AudioFileInput_44", "44 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(44))},
    {"com.kestro.AudioFileInput_48", "48 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(48))},
    {"com.kestro.AudioFileInput_49", "49 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(49))},
    {"com.kestro.AudioFileInput_64", "64 channels", kAudioFilePlayer, "AudioFileStreamer", gen(I(64))},
    // Effects
    {"com.kestro.MoogVCF", "Moog VCF", kEffects, "MoogVCF", gen()},
    {"com.kestro.TimeDomainConvolver", "Time Domain Convolver", kEffects, "TimeDomainConvolver", gen()},
    {"com.kestro.Deconcrisseur", "Deconcrisseur", kEffects, "Deconcrisseur", gen()},
    {"com.kestro.Dither", "Dither", kEffects, "Dither", gen()},
    {"com.kestro.BufferGranulator", "Buffer Granulator", kEffects, "BufferGranulator", gen()},
    // Instruments
    {"com.kestro.QuisterSampler", "Quister Sampler", kInstruments, "CheapoSampler", gen()},
    // Misc
    {"com.kestro.SyncToDINSync", "Sync to DIN Sync", kMisc, "SyncToDINSync", gen()},
    {"com.kestro.MatrixSequencer_4", "Matrix Sequencer (4x4)", kMisc, "MatrixSequencer", gen()},
    {"com.kestro.MatrixSequencer_8", "Matrix Sequencer (8x8)", kMisc, "MatrixSequencer", gen(U(8), U(8))},
    {"com.kestro.MIDIMatrixSequencer_4", "MIDI Matrix Sequencer (4x4)", kMisc, "MatrixSequencer", gen(U(4), U(4), U(1))},
    {"com.kestro.MIDIMatrixSequencer_8", "MIDI Matrix Sequencer (8x8)", kMisc, "MatrixSequencer", gen(U(8), U(8), U(1))},
    {"com.kestro.WaveFolder", "Wave Folder", kMisc, "WaveFolder", gen()},
    {"com.kestro.Comment", "Comment", kMisc, "VorbelComment", gen()},
    // Misc / Variables Multi
    {"com.kestro.VariablesMulti_8", "VariablesMulti 08", kMiscVariablesMulti, "VariablesMulti", gen(U(8), B(false))},
    {"com.kestro.VariablesMulti_16", "VariablesMulti 16", kMiscVariablesMulti, "VariablesMulti", gen(U(16), B(false))},
    {"com.kestro.VariablesMulti_32", "VariablesMulti 32", kMiscVariablesMulti, "VariablesMulti", gen(U(32), B(false))},
    {"com.kestro.VariablesMulti_64", "VariablesMulti 64", kMiscVariablesMulti, "VariablesMulti", gen(U(64), B(false))},
    {"com.kestro.VariablesMulti_96", "VariablesMulti 96", kMiscVariablesMulti, "VariablesMulti", gen(U(96), B(false))},
    {"com.kestro.VariablesMulti2_8", "Indexed VariablesMulti 08", kMiscVariablesMulti, "VariablesMulti", gen(U(8), B(true))},
    {"com.kestro.VariablesMulti2_16", "Indexed VariablesMulti 16", kMiscVariablesMulti, "VariablesMulti", gen(U(16), B(true))},
    {"com.kestro.VariablesMulti2_32", "Indexed VariablesMulti 32", kMiscVariablesMulti, "VariablesMulti", gen(U(32), B(true))},
    {"com.kestro.VariablesMulti2_64", "Indexed VariablesMulti 64", kMiscVariablesMulti, "VariablesMulti", gen(U(64), B(true))},
    {"com.kestro.VariablesMulti2_96", "Indexed VariablesMulti 96", kMiscVariablesMulti, "VariablesMulti", gen(U(96), B(true))},
    // Misc / Audio Dummy
    {"com.kestro.Dummy_8", "008 channels", kMiscAudioDummy, "AudioDummy", gen(U(8), B(false))},
    {"com.kestro.Dummy_16", "016 channels", kMiscAudioDummy, "AudioDummy", gen(U(16), B(false))},
    {"com.kestro.Dummy_32", "032 channels", kMiscAudioDummy, "AudioDummy", gen(U(32), B(false))},
    {"com.kestro.Dummy_64", "064 channels", kMiscAudioDummy, "AudioDummy", gen(U(64), B(false))},
    {"com.kestro.Dummy_128", "128 channels", kMiscAudioDummy, "AudioDummy", gen(U(128), B(false))},
    {"com.kestro.Dummy", "002 channels", kMiscAudioDummy, "AudioDummy", gen()},
    // Misc / Audio Dummy / Terminal
    {"com.kestro.DummyTerminal_8", "008 channels", kMiscAudioDummyTerminal, "AudioDummy", gen(U(8), B(true))},
    {"com.kestro.DummyTerminal_16", "016 channels", kMiscAudioDummyTerminal, "AudioDummy", gen(U(16), B(true))},
    {"com.kestro.DummyTerminal_32", "032 channels", kMiscAudioDummyTerminal, "AudioDummy", gen(U(32), B(true))},
    {"com.kestro.DummyTerminal_64", "064 channels", kMiscAudioDummyTerminal, "AudioDummy", gen(U(64), B(true))},
    {"com.kestro.DummyTerminal_128", "128 channels", kMiscAudioDummyTerminal, "AudioDummy", gen(U(128), B(true))},
    {"com.kestro.DummyTerminal", "002 channels", kMiscAudioDummyTerminal, "AudioDummy", gen(U(2), B(true))},
    // Misc
    {"com.kestro.MIDIDummy", "MIDI Dummy", kMisc, "MIDIDummy", gen()},
    {"com.kestro.MIDIDummyTerminal", "MIDI Dummy (Terminal)", kMisc, "MIDIDummy", gen(B(true))},
#if VORBEL_HAS_DISCRETE
    {"com.kestro.DiscreteDummy", "Discrete Dummy", kMisc, "DiscreteDummy", gen(), kDiscreteKind},
    {"com.kestro.DiscreteDummyTerminal", "Discrete Dummy (Terminal)", kMisc, "DiscreteDummy", gen(B(true)), kDiscreteKind},
#endif
    {"com.kestro.KHIDToMIDI", "HID Data Extractor (MIDI)", kMisc, "KHIDToMIDI", gen()},
    {"com.kestro.KeyStroke", "Key Stroke", kMisc, "KeyStroke", gen()},
    {"com.kestro.KeySender", "Key Sender", kMisc, "KeySender", gen()},
    {"com.kestro.XY", "XY", kMisc, "XY", gen()},
    {"com.kestro.SyncTransport", "Sync Transport", kMisc, "SyncTransport", gen()},
    {"com.kestro.Clock", "Clock", kMisc, "VorbelClock", gen()},
    // Mixing
    {"com.kestro.Gain", "Gain", kMixing, "Gain", gen()},
    {"com.kestro.GainUnlimited", "Gain (unlimited)", kMixing, "Gain", gen(B(true))},
    {"com.kestro.Pan", "Pan", kMixing, "Pan", gen()},
    {"com.kestro.StereoSqueezer", "Stereo Squeezer", kMixing, "StereoSqueezer", gen()},
    {"com.kestro.CrossFader", "Cross Fader", kMixing, "CrossFader", gen()},
    {"com.kestro.FaderCross", "Fader Cross", kMixing, "FrossCader", gen()},
    {"com.kestro.MonoMixer4", "Mono Mixer 04", kMixing, "MixerStereoOut", gen(S(4), S(1))},
    {"com.kestro.MonoMixer8", "Mono Mixer 08", kMixing, "MixerStereoOut", gen(S(8), S(1))},
    {"com.kestro.MonoMixer16", "Mono Mixer 16", kMixing, "MixerStereoOut", gen(S(16), S(1))},
    {"com.kestro.MonoMixer24", "Mono Mixer 24", kMixing, "MixerStereoOut", gen(S(24), S(1))},
    {"com.kestro.MonoMixer32", "Mono Mixer 32", kMixing, "MixerStereoOut", gen(S(32), S(1))},
    {"com.kestro.StereoMixer4", "Stereo Mixer 04", kMixing, "MixerStereoOut", gen(S(4), S(2))},
    {"com.kestro.StereoMixer8", "Stereo Mixer 08", kMixing, "MixerStereoOut", gen(S(8), S(2))},
    {"com.kestro.StereoMixer16", "Stereo Mixer 16", kMixing, "MixerStereoOut", gen(S(16), S(2))},
    {"com.kestro.StereoMixer24", "Stereo Mixer 24", kMixing, "MixerStereoOut", gen(S(24), S(2))},
    {"com.kestro.StereoMixer32", "Stereo Mixer 32", kMixing, "MixerStereoOut", gen(S(32), S(2))},
    // Mixing / Multi Gain
    {"com.kestro.MultiGain4", "Multi Gain 04", kMixingMultiGain, "MixerStraightOut", gen(S(4))},
    {"com.kestro.MultiGain8", "Multi Gain 08", kMixingMultiGain, "MixerStraightOut", gen(S(8))},
    {"com.kestro.MultiGain16", "Multi Gain 16", kMixingMultiGain, "MixerStraightOut", gen(S(16))},
    {"com.kestro.MultiGain24", "Multi Gain 24", kMixingMultiGain, "MixerStraightOut", gen(S(24))},
    {"com.kestro.MultiGain32", "Multi Gain 32", kMixingMultiGain, "MixerStraightOut", gen(S(32))},
    // Mixing / Surround
    {"com.kestro.CSP5", "Continuous Surround Panner", kMixingSurround, "CSP5", gen()},
    {"com.kestro.MonoITUMixer4", "Mono ITU Mixer 04", kMixingSurround, "MixerITUOut", gen(S(4), S(1))},
    {"com.kestro.MonoITUMixer8", "Mono ITU Mixer 08", kMixingSurround, "MixerITUOut", gen(S(8), S(1))},
    {"com.kestro.MonoITUMixer16", "Mono ITU Mixer 16", kMixingSurround, "MixerITUOut", gen(S(16), S(1))},
    {"com.kestro.MonoITUMixer24", "Mono ITU Mixer 24", kMixingSurround, "MixerITUOut", gen(S(24), S(1))},
    {"com.kestro.MonoITUMixer32", "Mono ITU Mixer 32", kMixingSurround, "MixerITUOut", gen(S(32), S(1))},
    // Modulation
    {"com.kestro.ParameterModulator", "Parameter Modulator (Absolute)", kModulation, "ParameterModulator", gen()},
    {"com.kestro.ParameterModulatorTrigger", "Parameter Modulator (Absolute) Trigger", kModulation, "ParameterModulator", gen(U(0), B(true))},
    {"com.kestro.ParameterModulatorRelative", "Parameter Modulator (Relative)", kModulation, "ParameterModulatorRelative", gen(U(0), I(0))},
    {"com.kestro.ParameterModulator1", "Parameter Modulator Passthrough (Absolute)", kModulation, "ParameterModulator", gen(U(1), B(false))},
    {"com.kestro.ParameterModulator1Trigger", "Parameter Modulator Passthrough (Absolute) Trigger", kModulation, "ParameterModulator", gen(U(1), B(true))},
    {"com.kestro.ParameterModulatorRelative1", "Parameter Modulator Passthrough (Relative)", kModulation, "ParameterModulatorRelative", gen(U(1), I(0))},
    // Modulation / Discrete
#if VORBEL_HAS_DISCRETE
    {"com.kestro.discrete.ParameterModulator", "Parameter Modulator (Absolute)", kModulationDiscrete, "ParameterModulator", gen(U(0), B(false), I(1)), kDiscreteKind},
    {"com.kestro.discrete.ParameterModulatorRelative", "Parameter Modulator (Relative)", kModulationDiscrete, "ParameterModulatorRelative", gen(U(0), I(1)), kDiscreteKind},
    {"com.kestro.discrete.ParameterModulator1", "Parameter Modulator Passthrough (Absolute)", kModulationDiscrete, "ParameterModulator", gen(U(1), B(false), I(1)), kDiscreteKind},
    {"com.kestro.discrete.ParameterModulatorRelative1", "Parameter Modulator Passthrough (Relative)", kModulationDiscrete, "ParameterModulatorRelative", gen(U(1), I(1)), kDiscreteKind},
#endif
    // Monitoring
    {"com.kestro.AudioMonitor", "Audio Monitor", kMonitoring, "AudioMonitor", gen()},
    {"com.kestro.AudioStats", "Audio Stats", kMonitoring, "AudioStats", gen(B(false))},
    {"com.kestro.AudioStats.passthrough", "Audio Stats (Passthrough)", kMonitoring, "AudioStats", gen(B(true))},
    {"com.kestro.AudioLevelMeter", "Level Meter", kMonitoring, "AudioLevelMeter", gen()},
    {"com.kestro.MIDIMonitor", "MIDI Monitor", kMonitoring, "MIDIMonitor", gen(I(1))},
    {"com.kestro.MIDIMonitor2", "MIDI Monitor2", kMonitoring, "MIDIMonitor2", gen(I(1))},
    {"com.kestro.MIDIMonitor.Passthrough", "MIDI Monitor (Passthrough)", kMonitoring, "MIDIMonitor", gen(I(0))},
    {"com.kestro.MIDIMonitor2.Passthrough", "MIDI Monitor2 (Passthrough)", kMonitoring, "MIDIMonitor2", gen(I(0))},
#if VORBEL_HAS_DISCRETE
    {"com.kestro.discrete.Monitor", "Discrete Monitor", kMonitoring, "DiscreteMonitor", gen(), kDiscreteKind},
    {"com.kestro.discrete.ValueDisplay", "Discrete Value Display", kMonitoring, "DiscreteValueDisplay", gen(I(0)), kDiscreteKind},
    {"com.kestro.discrete.ValueDisplay.Terminal", "Discrete Value Display (Terminal)", kMonitoring, "DiscreteValueDisplay", gen(I(1)), kDiscreteKind},
#endif
    {"com.kestro.AudioValueDisplay", "Audio Value Display", kMonitoring, "AudioValueDisplay", gen(I(0))},
    {"com.kestro.AudioValueDisplay.Terminal", "Audio Value Display (Terminal)", kMonitoring, "AudioValueDisplay", gen(I(1))},
    {"com.kestro.MIDI.ValueDisplay", "MIDI Value Display", kMonitoring, "MIDIValueDisplay", gen(I(0))},
    {"com.kestro.MIDI.ValueDisplay.Terminal", "MIDI Value Display (Terminal)", kMonitoring, "MIDIValueDisplay", gen(I(1))},
    // Monitoring / Spectral
    {"com.kestro.FrequencyValueDisplay", "Frequency Value Display", kMonitoringSpectral, "FrequencyValueDisplay", gen(I(0))},
    {"com.kestro.FrequencyValueDisplay.Terminal", "Frequency Value Display (Terminal)", kMonitoringSpectral, "FrequencyValueDisplay", gen(I(1))},
    {"com.kestro.MagnitudeValueDisplay", "Magnitude Value Display", kMonitoringSpectral, "MagnitudeValueDisplay", gen(I(0))},
    {"com.kestro.MagnitudeValueDisplay.Terminal", "Magnitude Value Display (Terminal)", kMonitoringSpectral, "MagnitudeValueDisplay", gen(I(1))},
    {"com.kestro.FrequencyValueExtractor", "Frequency Value Extractor", kMonitoringSpectral, "FrequencyValueExtractor", gen(I(0))},
    {"com.kestro.FrequencyValueExtractor.Terminal", "Frequency Value Extractor (Terminal)", kMonitoringSpectral, "FrequencyValueExtractor", gen(I(1))},
    {"com.kestro.MagnitudeValueExtractor", "Magnitude Value Extractor", kMonitoringSpectral, "MagnitudeValueExtractor", gen(I(0))},
    {"com.kestro.MagnitudeValueExtractor.Terminal", "Magnitude Value Extractor (Terminal)", kMonitoringSpectral, "MagnitudeValueExtractor", gen(I(1))},
    // Monitoring / WaveViewer
    {"com.kestro.WaveViewer_1", "WaveViewer 01", kMonitoringWaveViewer, "WaveViewer", gen(U(1))},
    {"com.kestro.WaveViewer_2", "WaveViewer 02", kMonitoringWaveViewer, "WaveViewer", gen(U(2))},
    {"com.kestro.WaveViewer_4", "WaveViewer 04", kMonitoringWaveViewer, "WaveViewer", gen(U(4))},
    {"com.kestro.WaveViewer_6", "WaveViewer 06", kMonitoringWaveViewer, "WaveViewer", gen(U(6))},
    {"com.kestro.WaveViewer_8", "WaveViewer 08", kMonitoringWaveViewer, "WaveViewer", gen(U(8))},
    {"com.kestro.WaveViewer_10", "WaveViewer 10", kMonitoringWaveViewer, "WaveViewer", gen(U(10))},
    // Routing / Audio Switchers
    {"com.kestro.AudioSwitcher", "Audio Switcher", kRoutingAudioSwitchers, "AudioSwitcher", gen()},
    {"com.kestro.AudioSwitcher2S_16", "Audio Switcher Stereo (16 outs)", kRoutingAudioSwitchers, "AudioSwitcher2", gen(I(16), B(true))},
    {"com.kestro.AudioSwitcher2_32", "Audio Switcher (32 outs)", kRoutingAudioSwitchers, "AudioSwitcher2", gen(I(32))},
    {"com.kestro.AudioSwitcher2S_32", "Audio Switcher Stereo (32 outs)", kRoutingAudioSwitchers, "AudioSwitcher2", gen(I(32), B(true))},
    {"com.kestro.AudioSwitcher2_64", "Audio Switcher (64 outs)", kRoutingAudioSwitchers, "AudioSwitcher2", gen(I(64))},
    {"com.kestro.AudioSwitcher2S_64", "Audio Switcher Stereo (64 outs)", kRoutingAudioSwitchers, "AudioSwitcher2", gen(I(64), B(true))},
    {"com.kestro.AudioSwitcher2_128", "Audio Switcher (128 outs)", kRoutingAudioSwitchers, "AudioSwitcher2", gen(I(128))},
    {"com.kestro.AudioSwitcher2S_128", "Audio Switcher Stereo (128 outs)", kRoutingAudioSwitchers, "AudioSwitcher2", gen(I(128), B(true))},
    // Routing / Audio Matrices
    {"com.kestro.AudioMatrix", "Audio Matrix", kRoutingAudioMatrices, "AudioMatrix", gen()},
    {"com.kestro.AudioMatrix2S_8", "Audio Matrix Stereo (08)", kRoutingAudioMatrices, "AudioMatrix2", gen(I(8), B(true))},
    {"com.kestro.AudioMatrix2_16", "Audio Matrix (16)", kRoutingAudioMatrices, "AudioMatrix2", gen(I(16))},
    {"com.kestro.AudioMatrix2S_16", "Audio Matrix Stereo (16)", kRoutingAudioMatrices, "AudioMatrix2", gen(I(16), B(true))},
    {"com.kestro.AudioMatrix2_32", "Audio Matrix (32)", kRoutingAudioMatrices, "AudioMatrix2", gen(I(32))},
    {"com.kestro.AudioMatrix2S_32", "Audio Matrix Stereo (32)", kRoutingAudioMatrices, "AudioMatrix2", gen(I(32), B(true))},
    {"com.kestro.AudioMatrix2_64", "Audio Matrix (64)", kRoutingAudioMatrices, "AudioMatrix2", gen(I(64))},
    {"com.kestro.AudioMatrix2S_64", "Audio Matrix Stereo (64)", kRoutingAudioMatrices, "AudioMatrix2", gen(I(64), B(true))},
    // Routing / Matrix Mixers
    {"com.kestro.MatrixMixerS_4", "Matrix Mixer Stereo (04)", kRoutingMatrixMixers, "MatrixMixer", gen(U(4), B(true))},
    {"com.kestro.MatrixMixer_4", "Matrix Mixer Mono (04)", kRoutingMatrixMixers, "MatrixMixer", gen(U(4), B(false))},
    {"com.kestro.MatrixMixerS_8", "Matrix Mixer Stereo (08)", kRoutingMatrixMixers, "MatrixMixer", gen(U(8), B(true))},
    {"com.kestro.MatrixMixer_8", "Matrix Mixer Mono (08)", kRoutingMatrixMixers, "MatrixMixer", gen(U(8), B(false))},
    {"com.kestro.MatrixMixerS_16", "Matrix Mixer Stereo (16)", kRoutingMatrixMixers, "MatrixMixer", gen(U(16), B(true))},
    {"com.kestro.MatrixMixer_16", "Matrix Mixer Mono (16)", kRoutingMatrixMixers, "MatrixMixer", gen(U(16), B(false))},
    // Routing / MIDI Switchers
    {"com.kestro.MIDISwitcher", "MIDI Switcher", kRoutingMIDISwitchers, "MIDISwitcher", gen()},
    {"com.kestro.MIDISwitcher2", "MIDI Switcher 2 ports", kRoutingMIDISwitchers, "MIDISwitcher2", gen()},
    {"com.kestro.MIDISwitcher2_32", "MIDI Switcher 2 ports (32 outs)", kRoutingMIDISwitchers, "MIDISwitcher2", gen(U(32))},
    {"com.kestro.MIDISwitcher2_64", "MIDI Switcher 2 ports (64 outs)", kRoutingMIDISwitchers, "MIDISwitcher2", gen(U(64))},
    {"com.kestro.MIDISwitcher2_128", "MIDI Switcher 2 ports (128 outs)", kRoutingMIDISwitchers, "MIDISwitcher2", gen(U(128))},
    // Routing / MIDI Matrices
    {"com.kestro.MIDIMatrix", "MIDI Matrix", kRoutingMIDIMatrices, "MIDIMatrix", gen()},
    {"com.kestro.MIDIMatrix2_16", "MIDI Matrix (16)", kRoutingMIDIMatrices, "MIDIMatrix2", gen(I(16))},
    {"com.kestro.MIDIMatrix2_32", "MIDI Matrix (32)", kRoutingMIDIMatrices, "MIDIMatrix2", gen(I(32))},
    {"com.kestro.MIDIMatrix2_64", "MIDI Matrix (64)", kRoutingMIDIMatrices, "MIDIMatrix2", gen(I(64))},
    // Routing / Discrete Matrices
#if VORBEL_HAS_DISCRETE
    {"com.kestro.DiscreteMatrix_8", "Discrete Matrix (8)", kRoutingDiscreteMatrices, "DiscreteMatrix", gen(I(8)), kDiscreteKind},
    {"com.kestro.DiscreteMatrix_16", "Discrete Matrix (16)", kRoutingDiscreteMatrices, "DiscreteMatrix", gen(I(16)), kDiscreteKind},
    {"com.kestro.DiscreteMatrix_32", "Discrete Matrix (32)", kRoutingDiscreteMatrices, "DiscreteMatrix", gen(I(32)), kDiscreteKind},
    {"com.kestro.DiscreteMatrix_64", "Discrete Matrix (64)", kRoutingDiscreteMatrices, "DiscreteMatrix", gen(I(64)), kDiscreteKind},
#endif
    // Routing / Audio Input Selectors
    {"com.kestro.InputSelector", "Input Selector", kRoutingAudioInputSelectors, "InputSelector", gen()},
    {"com.kestro.InputSelector_16", "Input Selector (16)", kRoutingAudioInputSelectors, "InputSelector", gen(U(16), B(false))},
    {"com.kestro.InputSelector_32", "Input Selector (32)", kRoutingAudioInputSelectors, "InputSelector", gen(U(32), B(false))},
    {"com.kestro.InputSelector_64", "Input Selector (64)", kRoutingAudioInputSelectors, "InputSelector", gen(U(64), B(false))},
    {"com.kestro.InputSelectorS_8", "Input Selector Stereo (8)", kRoutingAudioInputSelectors, "InputSelector", gen(U(8), B(true))},
    {"com.kestro.InputSelectorS_16", "Input Selector Stereo (16)", kRoutingAudioInputSelectors, "InputSelector", gen(U(16), B(true))},
    {"com.kestro.InputSelectorS_32", "Input Selector Stereo (32)", kRoutingAudioInputSelectors, "InputSelector", gen(U(32), B(true))},
    {"com.kestro.InputSelectorS_64", "Input Selector Stereo (64)", kRoutingAudioInputSelectors, "InputSelector", gen(U(64), B(true))},
    // Routing / Audio Output Selectors
    {"com.kestro.OutputSelector", "Output Selector", kRoutingAudioOutputSelectors, "OutputSelector", gen()},
    {"com.kestro.OutputSelector_16", "Output Selector (16)", kRoutingAudioOutputSelectors, "OutputSelector", gen(U(16), B(false))},
    {"com.kestro.OutputSelector_32", "Output Selector (32)", kRoutingAudioOutputSelectors, "OutputSelector", gen(U(32), B(false))},
    {"com.kestro.OutputSelector_64", "Output Selector (64)", kRoutingAudioOutputSelectors, "OutputSelector", gen(U(64), B(false))},
    {"com.kestro.OutputSelectorS_8", "Output Selector Stereo (8)", kRoutingAudioOutputSelectors, "OutputSelector", gen(U(8), B(true))},
    {"com.kestro.OutputSelectorS_16", "Output Selector Stereo (16)", kRoutingAudioOutputSelectors, "OutputSelector", gen(U(16), B(true))},
    {"com.kestro.OutputSelectorS_32", "Output Selector Stereo (32)", kRoutingAudioOutputSelectors, "OutputSelector", gen(U(32), B(true))},
    {"com.kestro.OutputSelectorS_64", "Output Selector Stereo (64)", kRoutingAudioOutputSelectors, "OutputSelector", gen(U(64), B(true))},
    // Routing / MIDI Input Selectors
    {"com.kestro.MIDIInputSelector_8", "MIDI Input Selector", kRoutingMIDIInputSelectors, "MIDIInputSelector", gen(U(8))},
    {"com.kestro.MIDIInputSelector_16", "MIDI Input Selector (16)", kRoutingMIDIInputSelectors, "MIDIInputSelector", gen(U(16))},
    {"com.kestro.MIDIInputSelector_32", "MIDI Input Selector (32)", kRoutingMIDIInputSelectors, "MIDIInputSelector", gen(U(32))},
    {"com.kestro.MIDIInputSelector_64", "MIDI Input Selector (64)", kRoutingMIDIInputSelectors, "MIDIInputSelector", gen(U(64))},
    {"com.kestro.MIDIInputSelector_128", "MIDI Input Selector (128)", kRoutingMIDIInputSelectors, "MIDIInputSelector", gen(U(128))},
    // Routing / MIDI Output Selectors
    {"com.kestro.MIDIOutputSelector_8", "MIDI Output Selector", kRoutingMIDIOutputSelectors, "MIDIOutputSelector", gen(U(8))},
    {"com.kestro.MIDIOutputSelector_16", "MIDI Output Selector (16)", kRoutingMIDIOutputSelectors, "MIDIOutputSelector", gen(U(16))},
    {"com.kestro.MIDIOutputSelector_32", "MIDI Output Selector (32)", kRoutingMIDIOutputSelectors, "MIDIOutputSelector", gen(U(32))},
    {"com.kestro.MIDIOutputSelector_64", "MIDI Output Selector (64)", kRoutingMIDIOutputSelectors, "MIDIOutputSelector", gen(U(64))},
    {"com.kestro.MIDIOutputSelector_128", "MIDI Output Selector (128)", kRoutingMIDIOutputSelectors, "MIDIOutputSelector", gen(U(128))},
    // Spectral
    {"com.kestro.FFT", "FFT", kSpectral, "FFT", gen()},
    {"com.kestro.iFFT", "iFFT", kSpectral, "iFFT", gen()},
    {"com.kestro.SpectralResynthesizer", "Resynthesizer", kSpectral, "SpectralResynthesizer", gen()},
    {"com.kestro.SpectralCrossFader", "CrossFader", kSpectral, "SpectralCrossFader", gen()},
    {"com.kestro.PitchScaler", "Pitch Scaler", kSpectral, "FrequencyScaler", gen()},
    {"com.kestro.SpectralToMidi", "Spectral To MIDI", kSpectral, "SpectralToMIDI", gen()},
    {"com.kestro.SpectralCherizer", "Cherizer", kSpectral, "SpectralCherizer", gen()},
    {"com.kestro.SpectralGraphEditor", "Graph EQ", kSpectral, "SpectralGraphEditor", gen()},
    {"com.kestro.SpectralFreeze", "Freeze", kSpectral, "SpectralFreeze", gen()},
    {"com.kestro.SpectralFileLooper", "File Looper", kSpectral, "SpectralFileLooper", gen()},
    {"com.kestro.SpectralGraph", "Graph", kSpectral, "SpectralGraph", gen()},
    {"com.kestro.SpectralToFreqAmp", "Spectral To Loudest Freq/Amp", kSpectral, "SpectralToFreqAmp", gen()},
    {"com.kestro.SpectralBinDelay", "Bin Delay (wrong)", kSpectral, "SpectralBinDelay", gen(B(false))},
    {"com.kestro.SpectralBinDelay2", "Bin Delay", kSpectral, "SpectralBinDelay", gen(B(true))},
    {"com.kestro.SpectralSustain", "Sustain", kSpectral, "SpectralSustain", gen()},
    {"com.kestro.SpectralInverter", "Inverter", kSpectral, "SpectralInverter", gen()},
    // Spectral / Graph Analyzer
    {"com.kestro.SpectralGraphAnalyzer_1", "1 channel", kSpectralGraphAnalyzer, "SpectralGraphAnalyzer", gen(I(1))},
    {"com.kestro.SpectralGraphAnalyzer_2", "2 channels", kSpectralGraphAnalyzer, "SpectralGraphAnalyzer", gen(I(2))},
    {"com.kestro.SpectralGraphAnalyzer_4", "4 channels", kSpectralGraphAnalyzer, "SpectralGraphAnalyzer", gen(I(4))},
    // Spectral / Frequency
    {"com.kestro.FrequencyBinaryOperator", "Binary Operator", kSpectralFrequency, "FrequencyBinaryOperator", gen()},
    {"com.kestro.FrequencyGate", "Gate", kSpectralFrequency, "FrequencyGate", gen()},
    {"com.kestro.FrequencyBuffer", "Buffer", kSpectralFrequency, "FrequencyBuffer", gen()},
    {"com.kestro.FrequencyShifter", "Shifter", kSpectralFrequency, "FrequencyShifter", gen()},
    {"com.kestro.FrequencyStretcher", "Stretcher", kSpectralFrequency, "FrequencyStretcher", gen()},
    {"com.kestro.FrequencyBreeder", "Breeder", kSpectralFrequency, "FrequencyBreeder", gen()},
    {"com.kestro.FrequencyInversion", "Inversion", kSpectralFrequency, "FrequencyInversion", gen()},
    {"com.kestro.FrequencyLogicGate", "Logic Gate", kSpectralFrequency, "FrequencyLogicGate", gen()},
    {"com.kestro.FrequencyVariable", "Variable", kSpectralFrequency, "FrequencyVariable", gen()},
    // Spectral / Magnitude
    {"com.kestro.MagBinaryOperator", "Binary Operator", kSpectralMagnitude, "MagBinaryOperator", gen()},
    {"com.kestro.MagnitudeGate", "Gate", kSpectralMagnitude, "MagnitudeGate", gen()},
    {"com.kestro.MagnitudeBuffer", "Buffer", kSpectralMagnitude, "MagnitudeBuffer", gen()},
    {"com.kestro.MagnitudeScaler", "Scaler", kSpectralMagnitude, "MagnitudeScaler", gen()},
    {"com.kestro.MagnitudeShifter", "Shifter", kSpectralMagnitude, "MagnitudeShifter", gen()},
    {"com.kestro.MagnitudeStretcher", "Stretcher", kSpectralMagnitude, "MagnitudeStretcher", gen()},
    {"com.kestro.MagnitudeBreeder", "Breeder", kSpectralMagnitude, "MagnitudeBreeder", gen()},
    {"com.kestro.MagnitudeLogicGate", "Logic Gate", kSpectralMagnitude, "MagnitudeLogicGate", gen()},
    {"com.kestro.MagnitudeVariable", "Variable", kSpectralMagnitude, "MagnitudeVariable", gen()},
};

} // namespace

// Hands out a view of the array, not a copy: the array converts to a span with its length, 583 or
// 522 depending on the discrete kind. The view stays valid for the whole run and can be taken as
// often as needed, which is why callers may keep pointers to single rows.
std::span<const BuiltinEntry> builtinCatalogueTable() { return kEntries; }

} // namespace kestro
