/*
 * Carries out the auhost command line. AuhostCommand::run answers requests for help, or lets parse
 * turn the words into Arguments and hands them to the function for the command. Commands that need
 * a unit share one order: open the session, prepare it, restore a state or layout, set parameters,
 * set the transport, then render or report. Errors travel as exceptions, UsageError for a wrong
 * command line and std::runtime_error for work that failed, and become exit codes in one place.
 * Output files of render and edit are completed first and put in place together at the end.
 */
#include "tools/auhost/lib/AuhostCommand.h"

#include "platform/au/AUConstants.h"
#include "platform/au/FourCC.h"
#include "platform/au/PropertyList.h"
#include "platform/au/host/AudioUnitCalls.h"
#include "platform/files/SafeFiles.h"
#include "tools/auhost/lib/EditSession.h"
#include "tools/auhost/lib/LayoutChunk.h"
#include "tools/auhost/lib/PluginLogTail.h"
#include "tools/auhost/lib/StagedFiles.h"
#include "tools/auhost/lib/StandardMidiFile.h"
#include "tools/auhost/lib/UnitProbe.h"
#include "tools/auhost/lib/UnitSession.h"
#include "tools/auhost/lib/WavFile.h"
#include "tools/auhost/lib/WavWriter.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>

namespace kestro::auhost {

namespace {

// This text is also data: commandHelp cuts each command's help out of it by indentation. A command
// line starts with two spaces and its name, an option line with two spaces and a dash, and a
// continuation line with at least four spaces. A line indented differently would be dropped from
// that help or attached to the wrong entry.
const char kUsage[] =
    "usage: auhost <command> BUNDLE [options]\n"
    "\n"
    "commands:\n"
    "  list        list the units the bundle declares in its Info.plist\n"
    "  probe       describe a unit: buses, formats, channel table, parameters,\n"
    "              properties and the result codes of bad requests\n"
    "  params      initialise a unit, set parameters and print them all\n"
    "  render      render a unit into a WAV file\n"
    "  save-state  initialise a unit, set parameters, optionally render MIDI,\n"
    "              and write its state to a file (--out)\n"
    "  load-state  restore a unit's state from a file (--in) and print its parameters\n"
    "  edit        open the unit's editor on the X display while it renders in real\n"
    "              time (input looped, or silence); prints the editor's window id and\n"
    "              geometry and runs until the window closes, a signal, --quit-after\n"
    "              or the screenshot\n"
    "\n"
    "unit options (every command but list):\n"
    "  -c, --component KEY  unit by name, factory function or type:subtype:manufacturer\n"
    "  --factory SYMBOL     open through this exported factory function\n"
    "  --entry SYMBOL       open through this exported component entry\n"
    "  --desc T:S:M         component description, four characters each\n"
    "  --rate HZ            sample rate (default 44100, or the input file's)\n"
    "  --in-channels N      input channels of units with inputs (default: as output)\n"
    "  --out-channels N     output channels (default 2)\n"
    "  --max-frames N       maximum frames per render call (default 512)\n"
    "  --flavour NAME       unit of a Vorbel bundle: instrument, effect, midi-effect,\n"
    "                       sidechain or midi-instrument\n"
    "  --param ID=VALUE     set a global parameter after initialising (repeatable)\n"
    "  --set-param ID=VALUE the same\n"
    "  --state-in FILE      restore this state after initialising\n"
    "  --state FILE         the same\n"
    "  --layout FILE        hand a layout file to a Vorbel unit after initialising, the way\n"
    "                       a host restores a saved state (its \"VorbelData\" entry)\n"
    "\n"
    "render options (save-state takes --midi, --frames, --block and the transport too):\n"
    "  --out FILE           output WAV file (render: required)\n"
    "  --in FILE            input WAV file for units with inputs\n"
    "  --frames N           frames to render (default: the input's length)\n"
    "  --seconds S          seconds to render (instead of --frames)\n"
    "  --block N            frames per render call (default: maximum frames)\n"
    "  --blocks N[,N...]    frames of successive render calls, taken in turn\n"
    "  --midi FILE          MIDI to send: a standard MIDI file (format 0 or 1, times\n"
    "                       through its tempo map at --rate) or one\n"
    "                       \"<frame> <hex bytes>\" line each\n"
    "  --midi-out FILE      write the MIDI the unit sends in the same form\n"
    "  --events FILE        write the parameter and property events the unit announced\n"
    "  --tempo BPM          host tempo (default 120)\n"
    "  --beat QN            host position of frame 0 in quarter notes (default 0)\n"
    "  --playing            the host transport plays\n"
    "  --time-sig N/D       time signature (default 4/4)\n"
    "  --loop A:B           host cycle from beat A to beat B\n"
    "  --state-out FILE     write the unit's state after rendering\n"
    "  --save-state FILE    the same\n"
    "  --realtime           render at the speed of the sample rate, as when playing live,\n"
    "                       and print the number of late blocks\n"
    "  --offline            render as a host's offline bounce (streamed files are read\n"
    "                       and written at once)\n"
    "\n"
    "edit options (besides --in, --out, --midi, --midi-out, --events, --save-state and the\n"
    "transport: --tempo, --beat, --playing, --time-sig, --loop):\n"
    "  --set-param ID=VALUE@S  set a parameter S seconds after the editor opened\n"
    "  --set-param ID=VALUE@usr1  set a parameter when auhost gets SIGUSR1\n"
    "  --midi-usr1 FILE        a MIDI event list whose times count SIGUSR1 signals: an\n"
    "                          event at time k is sent in the block after the k-th one\n"
    "  --screenshot FILE.png   take a screenshot of the root window, then leave\n"
    "  --after S               seconds before the screenshot (default 2)\n"
    "  --quit-after S          leave after S seconds\n"
    "  --reenter-after S       take the editor out of its window and in again after S seconds\n"
    "\n"
    "examples:\n"
    "  auhost list Gain.component\n"
    "  auhost probe Synth.component -c aumu:syn1:Kstr\n"
    "  auhost render Gain.component --in dry.wav --out wet.wav --param 0=0.5\n"
    "  auhost render Synth.component --midi notes.txt --frames 44100 --out synth.wav --tempo 100 --playing\n"
    "  auhost save-state Gain.component --param 0=0.25 --out gain.plist\n"
    "  auhost load-state Gain.component --in gain.plist\n"
    "  auhost render VorbelAUP2.component --flavour effect --layout thru.vorbel --in dry.wav --out wet.wav\n";

// Not derived from std::exception, so the handler for failed work cannot catch it and the two exit
// codes stay apart. Helpers also catch it to put the real option name in place of the temporary
// one they parsed under.
struct UsageError {
    std::string message;
};

// The options as parse leaves them. values keeps every occurrence of an option in the order given,
// and an entry in it must hold at least one string because get reads the last one.
struct Arguments {
    std::string command;
    std::string bundle;
    std::map<std::string, std::vector<std::string>> values;
    std::set<std::string> flags;

    bool has(const std::string& name) const { return values.count(name) || flags.count(name); }
    // The last occurrence wins: after "--rate 44100 --rate 48000" this returns "48000". An option
    // that was not given yields an empty string, the same as one given an empty value, so callers
    // that must tell them apart ask has first.
    std::string get(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? std::string() : it->second.back();
    }
};

// Consulted only to word the error for an option that the command does not allow: a name found
// here "does not apply", any other is "unknown". What a command accepts is decided by allowedFor.
const std::set<std::string> kValueOptions = {
    "--component", "--factory", "--entry", "--desc",  "--rate",      "--in-channels", "--out-channels",
    "--max-frames", "--param",  "--state-in", "--out", "--in",       "--frames",      "--block",
    "--midi",       "--midi-out", "--events", "--tempo", "--beat",   "--time-sig",    "--loop",
    "--state-out", "--flavour", "--layout",    "--state", "--seconds",   "--blocks",       "--set-param",
    "--save-state", "--screenshot", "--after", "--quit-after", "--reenter-after", "--midi-usr1"};
// Options without a value. parse takes the next word as the value of any allowed option that is
// not in this set, so a new flag left out of it would swallow the word behind it.
const std::set<std::string> kFlagOptions = {"--playing", "--realtime", "--offline"};

const std::set<std::string> kUnitOptions = {"--component", "--factory",      "--entry",      "--desc",
                                            "--rate",      "--in-channels",  "--out-channels", "--max-frames",
                                            "--param",     "--state-in",     "--flavour",    "--layout",
                                            "--state",     "--set-param"};
const std::set<std::string> kRenderOptions = {"--out",   "--in",    "--frames",   "--block",  "--midi",
                                              "--midi-out", "--events", "--tempo", "--beat", "--playing",
                                              "--time-sig", "--loop", "--state-out", "--seconds", "--blocks",
                                              "--save-state", "--realtime", "--offline"};
// For save-state --out names the state file, not a WAV file as it does for render.
const std::set<std::string> kSaveOptions = {"--out",   "--frames", "--block", "--midi",  "--tempo",
                                            "--beat",  "--playing", "--time-sig", "--loop"};

// The one place that decides which options a command takes; parse and commandHelp both use it, so
// help and parsing agree. list takes none, probe and params only the unit options. A name that is
// not a command would get the unit options too, so callers look it up in kCommands first.
std::set<std::string> allowedFor(const std::string& command) {
    std::set<std::string> allowed;
    if (command == "list")
        return allowed;
    allowed = kUnitOptions;
    if (command == "render")
        allowed.insert(kRenderOptions.begin(), kRenderOptions.end());
    else if (command == "save-state")
        allowed.insert(kSaveOptions.begin(), kSaveOptions.end());
    else if (command == "load-state")
        allowed.insert("--in");
    else if (command == "edit")
        allowed.insert({"--in", "--out", "--midi", "--midi-usr1", "--midi-out", "--events", "--save-state", "--screenshot", "--after",
                        "--quit-after", "--reenter-after", "--tempo", "--beat", "--playing", "--time-sig", "--loop"});
    return allowed;
}

const std::set<std::string> kCommands = {"list", "probe", "params", "render", "save-state", "load-state", "edit"};

bool asksHelp(const std::string& word) { return word == "--help" || word == "-h"; }

// One command's help: its line of the command list and the option lines of
// the usage that apply to it, each with its continuation lines.
std::string commandHelp(const std::string& command) {
    // Walks the usage text line by line with two states: inside this command's entry, or inside an
    // option that applies to it. Command lines go straight to help, while option lines are
    // collected apart so that they can follow the heading written at the end.
    const auto allowed = allowedFor(command);
    std::istringstream lines(kUsage);
    std::ostringstream help;
    help << "usage: auhost " << command << " BUNDLE [options]\n\n";
    std::string line;
    bool inCommand = false, inOption = false;
    std::set<std::string> shown;
    std::string previous;
    bool lastShown = false;
    std::ostringstream options;
    while (std::getline(lines, line)) {
        const bool continuation = line.rfind("    ", 0) == 0;
        // The space after the name makes the match cover the whole word, and the two spaces before
        // it keep out the examples, where "auhost" comes first.
        if (line.rfind("  " + command + " ", 0) == 0) {
            inCommand = true;
            help << line << "\n";
            continue;
        }
        if (inCommand && continuation) {
            help << line << "\n";
            continue;
        }
        inCommand = false;
        if (line.rfind("  -", 0) == 0) {
            // Starts at the double dash, which skips a short form: "  -c, --component KEY" gives
            // "--component". The name ends at a space or an equals sign.
            const auto at = line.find("--");
            const std::string name = line.substr(at, line.find_first_of(" =", at) - at);
            // An option listed twice (--set-param) is shown where it first
            // applies, or both times for edit, whose meaning differs.
            inOption = allowed.count(name) && (command == "edit" || !shown.count(name));
            if (inOption) {
                // "the same" names its twin when the twin is not shown just above.
                const auto same = line.rfind(" the same");
                // Nine is the length of " the same", so this matches only at the end of a line. In
                // the help of edit, --state-out is hidden, and the line of --save-state therefore
                // becomes "the same as --state-out".
                if (same != std::string::npos && same + 9 == line.size() && !lastShown)
                    line += " as " + previous;
                shown.insert(name);
                options << line << "\n";
            }
            // Recorded for hidden options as well: the next "the same" line needs to know which
            // option stood above it and whether the reader can see it.
            lastShown = inOption;
            previous = name;
            continue;
        }
        if (inOption && continuation) {
            options << line << "\n";
            continue;
        }
        // A blank line or a heading ends the option, so indented text further down is not added to
        // it.
        inOption = false;
    }
    help << "\noptions:\n" << options.str() << "  -h, --help           this help\n";
    return help.str();
}

// Turns the words after the program name into Arguments, or throws UsageError at the first word
// that does not fit. It checks names and the presence of values only; whether a value makes sense
// is left to the function that reads it.
Arguments parse(const std::vector<std::string>& args) {
    Arguments a;
    if (args.empty())
        throw UsageError{"no command given"};
    a.command = args[0];
    if (!kCommands.count(a.command))
        throw UsageError{"unknown command: " + a.command};
    const auto allowed = allowedFor(a.command);
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        if (name == "-c")
            name = "--component";
        // A word without a leading dash is the bundle, at any position, but only one is accepted.
        if (name.rfind("-", 0) != 0) {
            if (!a.bundle.empty())
                throw UsageError{"unexpected argument: " + name};
            a.bundle = name;
            continue;
        }
        if (!allowed.count(name))
            throw UsageError{(kValueOptions.count(name) || kFlagOptions.count(name)
                                  ? "option " + name + " does not apply to " + a.command
                                  : "unknown option: " + name)};
        if (kFlagOptions.count(name)) {
            a.flags.insert(name);
            continue;
        }
        if (i + 1 >= args.size())
            throw UsageError{"option " + name + " needs a value"};
        // The next word is taken as it is, even with a leading dash, so "--beat -4" gives the
        // value -4.
        a.values[name].push_back(args[++i]);
    }
    if (a.bundle.empty())
        throw UsageError{"no bundle given"};
    return a;
}

// Reads a decimal option and refuses anything outside low to high. The fallback is returned
// unchecked, which lets a caller pass a value outside the range, such as -1 for --quit-after, to
// mark an option that was not given.
double number(const Arguments& a, const std::string& name, double fallback, double low, double high) {
    if (!a.has(name))
        return fallback;
    const std::string text = a.get(name);
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (...) {
        used = 0;
    }
    // used must reach the end of the text, so "1.5x" fails with 3 of 4 characters read. Empty text
    // needs its own test, because there used and the size are both 0, and stod accepts "inf" and
    // "nan", which isfinite turns away.
    if (used != text.size() || text.empty() || !std::isfinite(value) || value < low || value > high)
        throw UsageError{"bad value for " + name + ": " + text};
    return value;
}

std::uint64_t whole(const Arguments& a, const std::string& name, std::uint64_t fallback, std::uint64_t low,
                    std::uint64_t high) {
    if (!a.has(name))
        return fallback;
    const std::string text = a.get(name);
    // Digits only, so signs, spaces and fractions are refused. Twelve digits fit easily into 64
    // bits, so stoull cannot overflow, and they are enough for the largest limit in use, 2^34,
    // which has 11.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError{"bad value for " + name + ": " + text};
    const std::uint64_t value = std::stoull(text);
    if (value < low || value > high)
        throw UsageError{"bad value for " + name + ": " + text};
    return value;
}

// Splits a value at the first separator and reads both halves with number: "3/4" gives 3 and 4.
// The halves get made-up names in a temporary Arguments, so an error in one is thrown again under
// the option's own name with the full text. An empty half, as in "3/", is refused too.
std::pair<double, double> numberPair(const Arguments& a, const std::string& name, char separator) {
    const std::string text = a.get(name);
    const auto at = text.find(separator);
    Arguments one;
    if (at == std::string::npos)
        throw UsageError{"bad value for " + name + ": " + text};
    one.values["first"] = {text.substr(0, at)};
    one.values["second"] = {text.substr(at + 1)};
    try {
        return {number(one, "first", 0, -1e9, 1e9), number(one, "second", 0, -1e9, 1e9)};
    } catch (const UsageError&) {
        throw UsageError{"bad value for " + name + ": " + text};
    }
}

// Text inputs (layouts, event lists) are never larger than a layout may be.
constexpr std::uint64_t kMaxInputFileBytes = std::uint64_t{512} << 20;

// Throws a runtime_error and not a UsageError: a file that cannot be read, or is larger than
// maxSize, counts as failed work and not as a wrong command line.
std::string readFile(const std::string& path, std::uint64_t maxSize = kMaxInputFileBytes) {
    std::string bytes, why;
    if (!readWholeFile(path, bytes, maxSize, &why))
        throw std::runtime_error("cannot read " + path + ": " + why);
    return bytes;
}

// A standard MIDI file by its header tag, else the text form.
void readMidi(const std::string& path, double sampleRate, std::vector<MidiEvent>& events) {
    // The size limit of standard MIDI files holds for the text form too, as the kind is known only
    // after reading. Only the binary form uses sampleRate; frames in the text form are taken as
    // written.
    const std::string all = readFile(path, StandardMidiFile::kMaxFileBytes);
    std::string error;
    bool ok;
    if (StandardMidiFile::looksLike(all.substr(0, 4)))
        ok = StandardMidiFile::read(std::vector<std::uint8_t>(all.begin(), all.end()), sampleRate, events, error);
    else
        ok = MidiEventList::parse(all, events, error);
    if (!ok)
        throw std::runtime_error(path + ": " + error);
}

// Turns the bool and error text convention of the library into an exception. The text comes by
// reference, so when a caller passes the string itself, a call in the first argument can still
// fill it before it is read here.
void check(bool ok, const std::string& error) {
    if (!ok)
        throw std::runtime_error(error);
}

// Builds the options to open a unit with. input is null when no input file is given; otherwise its
// rate and channel count become the defaults, and options that contradict them are refused, since
// the samples are passed on without conversion here.
UnitOptions unitOptions(const Arguments& a, const WavFile* input) {
    UnitOptions o;
    o.bundlePath = a.bundle;
    o.component = a.get("--component");
    if (a.has("--flavour")) {
        static const std::map<std::string, std::string> kFlavours = {
            {"instrument", "VorbelAUPluginFactory"},
            {"effect", "VorbelAUPluginEffectFactory"},
            {"midi-effect", "VorbelAUPluginMIDIEffectFactory"},
            {"sidechain", "VorbelAUPluginEffectSidechainFactory"},
            {"midi-instrument", "VorbelAUPluginMIDIFactory"}};
        const auto it = kFlavours.find(a.get("--flavour"));
        if (it == kFlavours.end())
            throw UsageError{"bad value for --flavour: " + a.get("--flavour")};
        if (a.has("--component"))
            throw UsageError{"--flavour and --component exclude each other"};
        // A flavour is a short name for a factory function, and a component may be named by its
        // factory function, so both end in the same field. That is why the two options cannot be
        // combined.
        o.component = it->second;
    }
    o.factorySymbol = a.get("--factory");
    o.entrySymbol = a.get("--entry");
    if (a.has("--desc")) {
        const std::string d = a.get("--desc");
        // Three codes of four characters and two colons make 14, as in "aumu:syn1:Kstr". The size
        // is tested first, so the indexes and substrings that follow are in range.
        if (d.size() != 14 || d[4] != ':' || d[9] != ':' ||
            !au::parseFourCC(d.substr(0, 4), o.description.componentType) ||
            !au::parseFourCC(d.substr(5, 4), o.description.componentSubType) ||
            !au::parseFourCC(d.substr(10, 4), o.description.componentManufacturer))
            throw UsageError{"bad value for --desc: " + d};
        o.hasDescription = true;
    }
    o.sampleRate = number(a, "--rate", input ? input->sampleRate : 44100.0, 1.0, 1e7);
    if (input && a.has("--rate") && o.sampleRate != input->sampleRate)
        throw UsageError{"--rate differs from the input file's rate"};
    o.inputChannels = static_cast<int>(whole(a, "--in-channels", input ? input->channels.size() : 0, 0, 1024));
    // -1 stands for "not given" and is kept apart from an explicit 0, which asks for no input
    // channels.
    if (!a.has("--in-channels") && !input)
        o.inputChannels = -1;
    if (input && o.inputChannels != static_cast<int>(input->channels.size()))
        throw UsageError{"--in-channels differs from the input file's channels"};
    o.outputChannels = static_cast<au::UInt32>(whole(a, "--out-channels", 2, 1, 1024));
    o.maxFrames = static_cast<au::UInt32>(whole(a, "--max-frames", 512, 1, 1 << 20));
    return o;
}

// A WAV file holds its rate in whole hertz: a fraction would be cut from
// the header of a file the unit rendered at the rate with it.
void checkWavRate(const Arguments& a) {
    // Looks at the option alone, so it can run before any file or unit is opened: 44100.5 is
    // refused here. Without --rate the fallback passes.
    const double rate = number(a, "--rate", 44100.0, 1.0, 1e7);
    if (rate != std::floor(rate))
        throw UsageError{"bad value for --rate: " + a.get("--rate") + " (a WAV file takes whole hertz)"};
}

// A state or layout the unit refused: its error, then the error lines its
// log gained meanwhile, which say why.
void checkRestored(bool ok, std::string error, const PluginLogTail& log) {
    // Both callers create the log object just before the restoring call. Created later, it would
    // miss the lines written during that call.
    if (ok)
        return;
    for (const std::string& line : log.errorsSinceMark())
        error += "\n  log: " + line;
    throw std::runtime_error(error);
}

// Hands a layout over inside a full state. The unit's present state is fetched first and only the
// layout entry in it is replaced, so the other entries return to the unit as it gave them.
void restoreLayout(const std::string& path, UnitSession& session) {
    std::vector<std::uint8_t> chunk;
    std::string error;
    check(LayoutChunk::pack(readFile(path), chunk, error), path + ": " + error);
    au::PropertyList state;
    check(session.getState(state, error), error);
    state.set(LayoutChunk::kStateKey, au::PropertyList::data(std::move(chunk)));
    const PluginLogTail log;
    // The result is taken in a statement of its own because the message in the next one is built
    // from error, which setState fills when it fails.
    const bool ok = session.setState(state, error);
    checkRestored(ok, "layout " + path + ": " + error, log);
}

void restoreStateFile(const std::string& path, UnitSession& session) {
    std::string error;
    const PluginLogTail log;
    const bool ok = session.restoreState(path, error);
    checkRestored(ok, error, log);
}

// Brings a prepared unit to the state the command line asks for. The state or layout comes first
// and the parameters after it, so a parameter given on the command line overrides the value
// restored from the file.
void applyUnitSettings(const Arguments& a, UnitSession& session) {
    std::string error;
    // Each has counts as 0 or 1. More than one source is refused, as the later one would replace
    // what the earlier one set.
    const int sources = a.has("--state-in") + a.has("--state") + a.has("--layout");
    if (sources > 1)
        throw UsageError{"give one of --state, --state-in and --layout"};
    if (a.has("--state-in") || a.has("--state"))
        restoreStateFile(a.get(a.has("--state") ? "--state" : "--state-in"), session);
    if (a.has("--layout"))
        restoreLayout(a.get("--layout"), session);
    std::vector<std::string> settings;
    // Values of --param all come before those of --set-param, whatever their order on the command
    // line: "--set-param 0=1 --param 0=2" leaves parameter 0 at 1.
    for (const char* name : {"--param", "--set-param"})
        if (const auto it = a.values.find(name); it != a.values.end())
            settings.insert(settings.end(), it->second.begin(), it->second.end());
    for (const std::string& p : settings) {
        const auto eq = p.find('=');
        Arguments one;
        if (eq == std::string::npos)
            throw UsageError{"bad value for --param: " + p};
        // The halves of ID=VALUE go through the usual readers under temporary names, so they get
        // the same checks as any option. The catch below puts the whole setting into the message.
        one.values["id"] = {p.substr(0, eq)};
        one.values["value"] = {p.substr(eq + 1)};
        std::uint64_t id;
        double value;
        try {
            id = whole(one, "id", 0, 0, 0xFFFFFFFFu);
            // The bounds lie just inside the range of a float, so the conversion below cannot
            // overflow.
            value = number(one, "value", 0, -3.4e38, 3.4e38);
        } catch (const UsageError&) {
            throw UsageError{"bad value for --param: " + p};
        }
        check(session.setParameter(static_cast<au::UInt32>(id), static_cast<float>(value), error), error);
    }
}

// Writes the host's transport from the options. The defaults apply to tempo, position and playing
// each time, while the time signature and the loop are touched only when given. It must run before
// the render starts, as the unit reads the transport from its callbacks.
void applyTransport(const Arguments& a, HostTransport& t) {
    t.tempo = number(a, "--tempo", 120.0, 1.0, 10000.0);
    t.startBeat = number(a, "--beat", 0.0, -1e9, 1e9);
    t.playing = a.has("--playing");
    if (a.has("--time-sig")) {
        const auto [n, d] = numberPair(a, "--time-sig", '/');
        // numberPair yields doubles, so wholeness is tested here: "3.5/4" is refused, "7/8"
        // passes. Both numbers must lie between 1 and 64.
        if (n < 1 || d < 1 || n > 64 || d > 64 || n != std::floor(n) || d != std::floor(d))
            throw UsageError{"bad value for --time-sig: " + a.get("--time-sig")};
        t.numerator = static_cast<int>(n);
        t.denominator = static_cast<int>(d);
    }
    if (a.has("--loop")) {
        const auto [start, end] = numberPair(a, "--loop", ':');
        // The end must lie after the start; equal beats would make a cycle of no length.
        if (end <= start)
            throw UsageError{"bad value for --loop: " + a.get("--loop")};
        t.looping = true;
        t.loopStartBeat = start;
        t.loopEndBeat = end;
    }
}

void printParameters(UnitSession& session, std::ostream& out) {
    for (const auto& p : session.parameters())
        out << p.id << " \"" << p.name << "\" " << p.value << "\n";
}

// Reads what the bundle declares and opens no unit. Problems found in the declarations are
// printed, but the command still succeeds as long as the bundle loads.
int list(const Arguments& a, std::ostream& out) {
    au::PluginBundle bundle;
    std::string error;
    check(bundle.load(a.bundle, error), error);
    for (const auto& problem : bundle.problems())
        out << "problem: " << problem << "\n";
    if (bundle.components().empty())
        out << "no units declared\n";
    for (const auto& c : bundle.components())
        out << c.name << "  " << au::fourCCText(c.description.componentType) << ":"
            << au::fourCCText(c.description.componentSubType) << ":"
            << au::fourCCText(c.description.componentManufacturer) << "  version " << c.version << "  "
            << c.factoryFunction << "\n";
    return AuhostCommand::kOk;
}

// Collects what one render needs, for render and save-state. The session must be open by now,
// since the rate and the default block size come from its options. The transport is set in the
// session and not in the job. framesRequired is false for save-state, which may go without a
// render; its length is then 0.
RenderJob renderJob(const Arguments& a, UnitSession& session, const WavFile* input, bool framesRequired) {
    RenderJob job;
    const std::uint64_t inputFrames = input ? input->frames() : 0;
    if (framesRequired && !input && !a.has("--frames") && !a.has("--seconds"))
        throw UsageError{"render needs --frames, --seconds or --in"};
    if (a.has("--frames") && a.has("--seconds"))
        throw UsageError{"--frames and --seconds exclude each other"};
    job.frames = whole(a, "--frames", inputFrames, 0, 1ull << 34);
    // Rounded to the nearest frame: 0.5 seconds at 44100 Hz are 22050 frames. It replaces the
    // length of the input, so a render can be shorter or longer than its file.
    if (a.has("--seconds"))
        job.frames = static_cast<std::uint64_t>(
            std::llround(number(a, "--seconds", 0, 0, 1e6) * session.options().sampleRate));
    job.blockSize = static_cast<au::UInt32>(whole(a, "--block", session.options().maxFrames, 1, 1 << 20));
    if (a.has("--blocks")) {
        if (a.has("--block"))
            throw UsageError{"--block and --blocks exclude each other"};
        std::stringstream list(a.get("--blocks"));
        // "64,128" gives two sizes. An empty item between commas is refused by whole, and an empty
        // option value gives no items at all, which the test after the loop catches.
        for (std::string item; std::getline(list, item, ',');) {
            Arguments one;
            one.values["--blocks"] = {item};
            job.blockSizes.push_back(static_cast<au::UInt32>(whole(one, "--blocks", 0, 1, 1 << 20)));
        }
        if (job.blockSizes.empty())
            throw UsageError{"bad value for --blocks: " + a.get("--blocks")};
    }
    if (input)
        job.input = input->channels;
    if (a.has("--midi"))
        readMidi(a.get("--midi"), session.options().sampleRate, job.midi);
    applyTransport(a, session.transport());
    job.realtime = a.has("--realtime");
    return job;
}

// Renders a unit into a WAV file, with further outputs on request. Options that can be judged
// alone are checked before files are read, and the WAV file is opened only after the unit is set
// up and the job is known. After the render the order is: finish the WAV data, stage the other
// files, put the WAV in place, then the rest.
int render(const Arguments& a, std::ostream& out, std::ostream& err) {
    if (!a.has("--out"))
        throw UsageError{"render needs --out"};
    checkWavRate(a);
    WavFile input;
    std::string error;
    const bool hasInput = a.has("--in");
    if (hasInput) {
        std::string warning;
        check(WavFile::read(a.get("--in"), input, error, &warning), error);
        if (!warning.empty())
            err << "auhost: warning: " << warning << "\n";
    }
    UnitSession session;
    check(session.open(unitOptions(a, hasInput ? &input : nullptr), error), error);
    if (hasInput && !session.hasAudioInput())
        throw std::runtime_error("unit " + session.unitName() + " takes no audio input");
    check(session.prepare(error), error);
    if (a.has("--realtime") && a.has("--offline"))
        throw UsageError{"--realtime and --offline exclude each other"};
    applyUnitSettings(a, session);
    // After the layout: loading one sets the unit's mode from the file.
    if (a.has("--offline"))
        check(session.setOffline(error), error);
    RenderJob job = renderJob(a, session, hasInput ? &input : nullptr, true);
    // Written while it renders, in large pieces.
    WavWriter wav;
    // The planned length goes along, so a render too long for a WAV header is refused here and not
    // after it has run.
    check(wav.open(a.get("--out"), session.options().sampleRate, session.options().outputChannels, error, job.frames),
          error);
    // The job keeps only a pointer, and wav must stay open until the render has returned.
    job.sink = &wav;
    // The delay a host compensates, as the unit reports it when the render
    // starts; once a call has run, the one it reported after each call.
    std::optional<long long> latency;
    au::Float64 seconds = 0;
    au::UInt32 size = sizeof seconds;
    // A unit that does not answer leaves latency empty, and no latency line is printed unless the
    // render itself recorded one. A reported 0.01 seconds at 44100 Hz becomes 441 frames.
    if (au::AudioUnitGetProperty(session.unit().unit(), au::kAudioUnitProperty_Latency, au::kAudioUnitScope_Global, 0,
                                 &seconds, &size) == au::noErr)
        latency = std::llround(seconds * session.options().sampleRate);
    RenderOutput result;
    check(session.render(job, result, error), error);
    // Every output is complete before any replaces its file, so a render
    // that fails on one keeps all the files there before.
    check(wav.finish(error), error);
    StagedFiles staged;
    if (a.has("--midi-out"))
        check(staged.stage(a.get("--midi-out"), MidiEventList::format(result.midi), error), error);
    if (a.has("--events")) {
        std::string text;
        for (const auto& line : session.events())
            text += line + "\n";
        check(staged.stage(a.get("--events"), text, error), error);
    }
    if (a.has("--state-out") || a.has("--save-state")) {
        std::string text;
        check(session.stateText(text, error), error);
        // With both names given, the file of --save-state is written and the one of --state-out is
        // not.
        check(staged.stage(a.get(a.has("--save-state") ? "--save-state" : "--state-out"), text, error), error);
    }
    // Until this call the earlier WAV file is still in place, so an error while staging leaves it
    // alone. If the close fails, commit is not reached and the staged files do not replace theirs.
    check(wav.close(error), error);
    check(staged.commit(error), error);
    out << "rendered " << job.frames << " frames to " << a.get("--out") << "\n";
    // A check of the output must expect exactly these delays: the first
    // call's, and each change from the frame of the call that made it.
    if (!result.latency.empty())
        latency = result.latency.front().frames;
    if (latency)
        out << "latency reported: " << *latency << " frames\n";
    // Starts at 1 because entry 0 was printed above as the reported latency.
    for (std::size_t k = 1; k < result.latency.size(); ++k)
        out << "latency changed: " << result.latency[k].frames << " frames from frame " << result.latency[k].frame
            << "\n";
    if (result.latencyChangesDropped > 0)
        out << "latency changed " << result.latencyChangesDropped << " more times\n";
    if (job.realtime)
        out << "late blocks: " << result.lateBlocks << "\n";
    return AuhostCommand::kOk;
}

// --set-param ID=VALUE@SECONDS (or @usr1): the timed ones leave the list.
std::vector<TimedParameter> takeTimedParameters(Arguments& a) {
    // Splits --set-param into settings for later, which are returned, and settings for now, which
    // stay in a. It must run before applyUnitSettings, which would refuse "0.5@2" as a value.
    std::vector<TimedParameter> timed;
    auto it = a.values.find("--set-param");
    if (it == a.values.end())
        return timed;
    std::vector<std::string> now;
    for (const std::string& p : it->second) {
        const auto at = p.find('@');
        const auto eq = p.find('=');
        if (at == std::string::npos) {
            now.push_back(p);
            continue;
        }
        Arguments one;
        // The equals sign must come before the at sign. "3=0.5@2" gives id 3, value 0.5 and time
        // 2, while "3@2=0.5" is refused.
        if (eq == std::string::npos || eq > at)
            throw UsageError{"bad value for --set-param: " + p};
        one.values["id"] = {p.substr(0, eq)};
        one.values["value"] = {p.substr(eq + 1, at - eq - 1)};
        const bool onSignal = p.substr(at + 1) == "usr1";
        // A setting that waits for the signal still needs a number here to pass the reader;
        // onSignal tells it apart from one due at 0 seconds.
        one.values["at"] = {onSignal ? "0" : p.substr(at + 1)};
        try {
            timed.push_back({static_cast<au::UInt32>(whole(one, "id", 0, 0, 0xFFFFFFFFu)),
                             static_cast<float>(number(one, "value", 0, -3.4e38, 3.4e38)),
                             number(one, "at", 0, 0, 1e6), onSignal});
        } catch (const UsageError&) {
            throw UsageError{"bad value for --set-param: " + p};
        }
    }
    if (now.empty())
        a.values.erase(it);
    else
        it->second = now;
    return timed;
}

// Opens a unit with its editor and renders in real time until the session ends. The arguments come
// by value because the timed settings are taken out of them. Setup follows the same order as
// render, but the transport is set here, as no renderJob is made, and the audio is held in memory
// and not streamed to a file.
int edit(Arguments a, std::ostream& out, std::ostream& err) {
    EditPlan plan;
    plan.timed = takeTimedParameters(a);
    plan.screenshot = a.get("--screenshot");
    plan.screenshotAfter = number(a, "--after", 2.0, 0.0, 1e6);
    // -1 lies outside the accepted range, so it can only mean that the option was not given.
    plan.quitAfter = number(a, "--quit-after", -1.0, 0.0, 1e6);
    plan.reenterAfter = number(a, "--reenter-after", -1.0, 0.0, 1e6);
    if (a.has("--after") && plan.screenshot.empty())
        throw UsageError{"--after needs --screenshot"};
    if (a.has("--out"))
        checkWavRate(a);
    const char* display = std::getenv("DISPLAY");
    // Tested before files are read or the unit is opened, and an empty DISPLAY counts as none.
    if (!display || !*display)
        throw std::runtime_error("edit needs an X display: DISPLAY is not set");

    WavFile input;
    std::string error;
    const bool hasInput = a.has("--in");
    if (hasInput) {
        std::string warning;
        check(WavFile::read(a.get("--in"), input, error, &warning), error);
        if (!warning.empty())
            err << "auhost: warning: " << warning << "\n";
    }
    UnitSession session;
    check(session.open(unitOptions(a, hasInput ? &input : nullptr), error), error);
    if (hasInput && !session.hasAudioInput())
        throw std::runtime_error("unit " + session.unitName() + " takes no audio input");
    check(session.prepare(error), error);
    applyUnitSettings(a, session);
    applyTransport(a, session.transport());

    RenderJob job;
    if (hasInput)
        job.input = input.channels;
    // MIDI frames count from the first block after the editor opened.
    if (a.has("--midi"))
        readMidi(a.get("--midi"), session.options().sampleRate, job.midi);
    if (a.has("--midi-usr1")) {
        std::string listError;
        // Only the text form is read here, since the first number of each line counts signals and
        // not frames.
        if (!MidiEventList::parse(readFile(a.get("--midi-usr1")), job.steppedMidi, listError))
            throw std::runtime_error(a.get("--midi-usr1") + ": " + listError);
    }
    job.realtime = true;
    // The session may run for as long as the window stays open, so audio is kept only if it is to
    // be written.
    job.keepOutput = a.has("--out");
    RenderOutput result;
    check(EditSession::run(session, job, plan, result, out, error), error);

    // As render's: all complete before any replaces its file.
    StagedFiles staged;
    if (a.has("--out")) {
        WavFile wav;
        wav.sampleRate = session.options().sampleRate;
        wav.channels = std::move(result.audio);
        std::string bytes;
        // The whole file is built in memory and staged like the other outputs, so a single commit
        // puts all of them in place.
        check(wav.encode(a.get("--out"), bytes, error), error);
        check(staged.stage(a.get("--out"), bytes, error), error);
    }
    if (a.has("--midi-out"))
        check(staged.stage(a.get("--midi-out"), MidiEventList::format(result.midi), error), error);
    if (a.has("--events")) {
        std::string text;
        for (const auto& line : session.events())
            text += line + "\n";
        check(staged.stage(a.get("--events"), text, error), error);
    }
    if (a.has("--save-state")) {
        std::string text;
        check(session.stateText(text, error), error);
        check(staged.stage(a.get("--save-state"), text, error), error);
    }
    check(staged.commit(error), error);
    return AuhostCommand::kOk;
}

// Sends each command to its function. list, edit and render manage everything themselves; probe,
// params, load-state and save-state share the session opened here.
int run(const Arguments& a, std::ostream& out, std::ostream& err) {
    if (a.command == "list")
        return list(a, out);
    if (a.command == "edit")
        return edit(a, out, err);
    if (a.command == "render")
        return render(a, out, err);

    UnitSession session;
    std::string error;
    check(session.open(unitOptions(a, nullptr), error), error);
    if (a.command == "probe") {
        // The report is made before the unit is initialised, so it describes the unit as a host
        // finds it on opening. A failed initialisation is part of the findings: it is printed to
        // the normal output and only the exit code shows the failure.
        out << UnitProbe::report(session);
        if (!session.prepare(error)) {
            out << "initialise: failed: " << error << "\n";
            return AuhostCommand::kFailed;
        }
        out << "initialise: ok\n";
        // Units that choose their processing at initialisation report their
        // latency only now.
        au::Float64 latency = 0;
        au::UInt32 size = sizeof latency;
        if (au::AudioUnitGetProperty(session.unit().unit(), au::kAudioUnitProperty_Latency, au::kAudioUnitScope_Global,
                                     0, &latency, &size) == au::noErr)
            out << "latency after initialise: " << std::setprecision(17) << latency << " s\n";
        return AuhostCommand::kOk;
    }
    check(session.prepare(error), error);
    if (a.command == "load-state") {
        if (!a.has("--in"))
            throw UsageError{"load-state needs --in"};
        // The file is restored before the unit settings, so parameters given with load-state
        // override those in the file and show up in the printed list.
        restoreStateFile(a.get("--in"), session);
    }
    applyUnitSettings(a, session);
    if (a.command == "save-state") {
        if (!a.has("--out"))
            throw UsageError{"save-state needs --out"};
        // The length may be missing here and is then 0. In that case nothing is rendered and the
        // state is saved straight after the settings, so --midi has an effect only together with
        // --frames.
        RenderJob job = renderJob(a, session, nullptr, false);
        job.keepOutput = false;
        if (job.frames > 0) {
            RenderOutput ignored;
            check(session.render(job, ignored, error), error);
        }
        check(session.saveState(a.get("--out"), error), error);
        out << "saved state to " << a.get("--out") << "\n";
        return AuhostCommand::kOk;
    }
    // params and load-state both end here, with the values read back from the unit after all
    // settings were applied.
    printParameters(session, out);
    return AuhostCommand::kOk;
}

} // namespace

const char* AuhostCommand::usage() { return kUsage; }

// The entry point: answers help, then runs the command and turns exceptions into exit codes and
// one message on err.
int AuhostCommand::run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty() && (args[0] == "help" || asksHelp(args[0]))) {
        out << kUsage;
        return kOk;
    }
    // Help wins over everything else on the line, even where a value would stand, and needs no
    // bundle. The command must be known, so "auhost foo --help" goes on to parse and is refused as
    // an unknown command.
    if (!args.empty() && kCommands.count(args[0])) {
        for (std::size_t i = 1; i < args.size(); ++i)
            if (asksHelp(args[i])) {
                out << commandHelp(args[0]);
                return kOk;
            }
    }
    try {
        // The qualified name picks the free function; a plain run would find this member instead.
        // parse stands inside the try block, so an empty command line also ends as bad usage.
        return auhost::run(parse(args), out, err);
    } catch (const UsageError& e) {
        err << "auhost: " << e.message << " (see auhost --help)\n";
        return kBadUsage;
    } catch (const std::exception& e) {
        err << "auhost: " << e.what() << "\n";
        return kFailed;
    }
}

} // namespace kestro::auhost
