/*
 * Takes one command line from its arguments to an exit code. Help and the media commands are
 * answered first; then the module factories are registered, which the type and plug-in listings
 * and the layout commands build on. What remains is parsed as a layout command, run on the
 * document of a headless session: open the input, do one job, write the output. Their failures go
 * through one reporting object, which adds the first error the session logged, so the log is
 * cleared before a step whose errors should be quoted alone.
 */
#include "tools/vorbelctl/VorbelctlCommand.h"

#include "tools/vorbelctl/GroupCommands.h"
#include "tools/vorbelctl/MIDICommand.h"
#include "tools/vorbelctl/MediaCommands.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Factory.h"
#include "engine/files/FileUtils.h"
#include "editing/CommandHistory.h"
#include "editing/EditScript.h"
#include "engine/instance/VorbelInstance.h"
#include "persistence/HostStateChunk.h"
#include "platform/files/SafeFiles.h"
#include "persistence/VorbelDocument.h"
#include "hosting/sdk/registerPluginBundleFactory.h"
#include "hosting/vst2/VSTFactory.h"
#include "hosting/au/registerAUFactory.h"
#include "hosting/vst2/registerVST2Factory.h"
#include "hosting/vst3/registerVST3Factory.h"
#include "persistence/groups/GroupFactory.h"
#include "modules/registerModuleMakers.h"
#include "plugin/hid/registerHIDModules.h"
#include "tools/vorbelctl/HeadlessSession.h"

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string_view>

namespace kestro::vorbelctl {

namespace {

// Larger than any chunk of a text the chunk format takes.
constexpr std::uint64_t kMaxChunkFileSize = HostStateChunk::kMaxTextSize + (HostStateChunk::kMaxTextSize >> 8);

// Edit scripts are small; a larger file is no script.
constexpr std::uint64_t kMaxScriptSize = 16u << 20;

// A failure in one line: what failed, and why when the log knows.
class Failure {
public:
    // Keeps references to the stream and the session, so it must not outlive either; the command
    // name is copied.
    Failure(std::ostream& err, HeadlessSession& session, const std::string& command)
        : err_(err), session_(session), command_(command) {}

    // A new step: errors logged by the steps before it are not its reason.
    void step() const { session_.forgetErrors(); }

    // Prints a line such as "vorbelctl: roundtrip: a.vorbel: no such file", with the logged reason
    // in brackets if there is one. It returns kFailed so that a caller can report and leave in one
    // statement.
    int operator()(const std::string& what) const {
        err_ << "vorbelctl: " << command_ << ": " << what;
        const std::string reason = session_.firstError();
        if (!reason.empty())
            err_ << " (" << reason << ")";
        err_ << "\n";
        return VorbelctlCommand::kFailed;
    }

private:
    std::ostream& err_;
    HeadlessSession& session_;
    std::string command_;
};

// The layout of a file into the document.
bool openLayout(VorbelDocument& document, const std::string& path, const Failure& fail, int& code) {
    // Tested apart from the open, so that a missing file and a file of the wrong kind get
    // different messages. code is written only on failure, so callers set it to kOk beforehand.
    if (!fileExists(path)) {
        code = fail(path + ": no such file");
        return false;
    }
    if (!document.openDocument(path, "")) {
        code = fail(path + ": not a layout file");
        return false;
    }
    return true;
}

// Clears the log itself, so callers need no step() before it. Like the open, it touches code only
// on failure.
bool saveLayout(VorbelDocument& document, const std::string& path, const Failure& fail, int& code) {
    fail.step();
    if (!document.saveDocument(path, nullptr, true, true, false, false)) {
        code = fail(path + ": cannot write the layout");
        return false;
    }
    return true;
}

// The save's return value can be ignored, because a failed save has already put its exit code into
// code. Nothing is written when the open fails.
int roundtrip(VorbelDocument& document, const std::string& in, const std::string& out, const Failure& fail) {
    int code = VorbelctlCommand::kOk;
    if (openLayout(document, in, fail, code))
        saveLayout(document, out, fail, code);
    return code;
}

int chunkPack(VorbelDocument& document, const std::string& in, const std::string& out, const Failure& fail) {
    int code = VorbelctlCommand::kOk;
    if (!openLayout(document, in, fail, code))
        return code;
    // Filled in by the document together with the size. The bytes are not freed here, and they are
    // written out before the document is used for anything else.
    const std::uint8_t* chunk = nullptr;
    std::uint64_t size = 0;
    // An open that succeeds may still have logged errors; they must not be quoted as the reason
    // for a failed chunk.
    fail.step();
    if (!document.saveDocumentChunk(chunk, size))
        return fail("cannot make a chunk of " + in);
    fail.step();
    if (!writeFileSafely(out, chunk, static_cast<std::size_t>(size), &document))
        return fail(out + ": cannot write the chunk");
    return code;
}

int chunkUnpack(VorbelDocument& document, const std::string& in, const std::string& out, const Failure& fail) {
    if (!fileExists(in))
        return fail(in + ": no such file");
    std::vector<std::uint8_t> chunk;
    // The size limit is the largest text plus a 256th of it: a text limit of 2560 bytes would
    // allow 2570.
    if (!readWholeFile(in, chunk, kMaxChunkFileSize))
        return fail(in + ": cannot read the chunk");
    if (!document.openDocumentChunk(chunk.data(), chunk.size()))
        return fail(in + ": not a layout chunk");
    int code = VorbelctlCommand::kOk;
    saveLayout(document, out, fail, code);
    return code;
}

// Runs the script's commands on the layout of in, then saves it to out.
int editLayout(HeadlessSession& session, VorbelDocument& document, const std::vector<std::string>& words,
               std::ostream& out, const Failure& fail) {
    // words holds the command, the layout, the script and the output, in that order; the caller
    // has checked that there are four. The output is saved only after the script has run through,
    // so a failing script writes no layout.
    int code = VorbelctlCommand::kOk;
    if (!openLayout(document, words[1], fail, code))
        return code;
    std::vector<std::uint8_t> bytes;
    // Its own reason: what the layout's open logged is none of it.
    fail.step();
    if (!readWholeFile(words[2], bytes, kMaxScriptSize))
        return fail(words[2] + ": cannot read the script");
    const std::string script(bytes.begin(), bytes.end());
    // The script runner needs the concrete history type. The cast gives null for another kind of
    // processor and for none at all, and both end in the same message.
    auto* history = dynamic_cast<CommandHistory*>(session.instance()->getCommandProcessor());
    if (!history)
        return fail("no undo history");
    // Script output goes to the same stream as the command's results. The session, document and
    // history all have to stay alive while the runner is used.
    EditScript runner(*session.instance(), document, *history, out);
    fail.step();
    if (!runner.run(script))
        return fail(words[2] + ": " + runner.error());
    saveLayout(document, words[3], fail, code);
    return code;
}

using Command = std::function<int(VorbelDocument&, const std::string&, const std::string&, const Failure&)>;

// "Building Blocks\tMath\t" -> "Building Blocks / Math"
std::string palettePath(const char* categoryPath) {
    // The separator goes before each part but the first, and the loop ends once nothing is left,
    // so the closing tab of "A\tB\t" adds no empty part and the result is "A / B". An empty path
    // gives an empty string; a null one is not allowed.
    std::string path;
    std::string_view rest(categoryPath);
    while (!rest.empty()) {
        const auto tab = rest.find('\t');
        if (!path.empty())
            path += " / ";
        path += rest.substr(0, tab);
        // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing
        // and loop forever on the last part.
        if (tab == std::string_view::npos)
            break;
        rest.remove_prefix(tab + 1);
    }
    return path;
}

// The built-in catalogue in its order, one tab-separated row per type.
int listTypes(std::ostream& out) {
    const auto entries = BuiltinCatalogue::entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BuiltinEntry& entry = entries[i];
        // Looks for a maker registered under the class name, so the answer depends on the
        // registrations done before this is called.
        const bool built = BuiltinCatalogue::makerFor(entry.className) != nullptr;
        out << i << '\t' << entry.typeId << '\t' << entry.displayName << '\t' << palettePath(entry.categoryPath)
            << '\t' << (built ? "built" : "placeholder") << '\n';
    }
    return out ? VorbelctlCommand::kOk : VorbelctlCommand::kFailed;
}

// A plug-in slot's entries after the Factory's update (--update) or full
// rescan (--rescan): type id, name, tree path, vendor (empty for bundles
// of our own interface).
int listPlugins(FactorySlot kind, const std::vector<std::string>& options, std::ostream& out, std::ostream& err) {
    // At most one option is taken, and it is checked before the factory is fetched, so bad usage
    // starts no scan.
    if (options.size() > 1 || (options.size() == 1 && options[0] != "--update" && options[0] != "--rescan")) {
        err << VorbelctlCommand::usage() << "\n";
        return VorbelctlCommand::kBadUsage;
    }
    // Paired with the release at the end of the function. The early return for null has nothing to
    // give back.
    Factory* factory = Factory::get();
    if (!factory) {
        err << "vorbelctl: no module factory\n";
        return VorbelctlCommand::kFailed;
    }
    // Without an option the listing shows what the factory already holds. Both calls act on the
    // factory as a whole, and the slot is looked up only afterwards, so the list reflects the
    // scan.
    if (!options.empty() && options[0] == "--update")
        factory->updateFactories();
    else if (!options.empty())
        factory->rebuildPluginFactories();
    VorbelFactory* slot = factory->getSubFactory(kind);
    // Stays empty when the factory has no such slot: no rows are printed and the command still
    // succeeds.
    std::vector<VorbelInfo> list;
    if (slot)
        slot->getList(list);
    // What the scan left out is said, not only logged; the listing is
    // still what the scan found.
    if (const auto* scanned = dynamic_cast<const PluginScanFactory*>(slot))
        for (const std::string& problem : scanned->lastProblems())
            err << "vorbelctl: " << problem << "\n";
    for (const VorbelInfo& info : list)
        out << info.typeId << '\t' << info.displayName << '\t' << palettePath(info.path.c_str()) << '\t'
            << info.altName << '\n';
    // Comes after the last use of the slot, which belongs to the factory.
    Factory::release();
    return out ? VorbelctlCommand::kOk : VorbelctlCommand::kFailed;
}

} // namespace

const char* VorbelctlCommand::usage() {
    // --flavour: the plug-in flavour whose host device the layout meets
    // (the effect when not given).
    return "usage: vorbelctl types | [--flavour instrument|effect|midi-effect|sidechain|midi-instrument] "
           "roundtrip IN.vorbel OUT.vorbel | edit IN.vorbel SCRIPT OUT.vorbel | chunk-pack IN.vorbel OUT.chunk | "
           "chunk-unpack IN.chunk OUT.vorbel | media-info FILE... [--frames A:B] | smf-dump FILE.mid | "
           "smf-write IN.txt OUT.mid [--format 0|1] | plugins vst2|vst3|au|sdk [--update | --rescan] | groups | "
           "catalog URL | midi LAYOUT [--source NAME=FILE]... [--dest NAME=FILE]... [--rate HZ] [--block FRAMES] [--frames N] "
           "[--offline] | midi --devices";
}

int VorbelctlCommand::run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // These commands share one shape, an input path and an output path. The edit command is kept
    // apart because it takes a third path and needs the session itself.
    static const std::map<std::string, Command> commands = {
        {"roundtrip", roundtrip},
        {"chunk-pack", chunkPack},
        {"chunk-unpack", chunkUnpack},
    };
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << usage() << "\n";
        return kOk;
    }
    // Tried before any registration, as these commands need no modules. A negative answer means
    // the name is not theirs and the search goes on.
    const int media = runMediaCommand(args, out, err);
    if (media >= 0)
        return media;
    // Real module classes, not placeholders: what is listed as built and
    // what a layout is written with are what the plug-in has.
    registerModuleMakers();
    registerHIDModules();
    registerVST2Factory();
    registerAUFactory();
    registerVST3Factory();
    registerPluginBundleFactory();
    registerGroupFactory();
    if (const int groups = runGroupCommand(args, out, err); groups >= 0)
        return groups;
    if (args.size() == 1 && args[0] == "types")
        return listTypes(out);
    const int midi = runMIDICommand(args, out, err);
    if (midi >= 0)
        return midi;
    // The size test makes begin() + 2 valid; with no option it equals end() and the list is empty.
    // An unknown plug-in kind matches none of these branches and ends in the usage message further
    // down.
    if (args.size() >= 2 && args[0] == "plugins" && args[1] == "vst2")
        return listPlugins(FactorySlot::VST, std::vector<std::string>(args.begin() + 2, args.end()), out, err);
    if (args.size() >= 2 && args[0] == "plugins" && args[1] == "au")
        return listPlugins(FactorySlot::AU, std::vector<std::string>(args.begin() + 2, args.end()), out, err);
    if (args.size() >= 2 && args[0] == "plugins" && args[1] == "vst3")
        return listPlugins(FactorySlot::VST3, std::vector<std::string>(args.begin() + 2, args.end()), out, err);
    if (args.size() >= 2 && args[0] == "plugins" && args[1] == "sdk")
        return listPlugins(FactorySlot::PluginBundle, std::vector<std::string>(args.begin() + 2, args.end()), out,
                           err);
    static const std::map<std::string, FlavourKind> flavours = {
        {"instrument", FlavourKind::Instrument},   {"effect", FlavourKind::Effect},
        {"midi-effect", FlavourKind::MIDIEffect},  {"sidechain", FlavourKind::Sidechain},
        {"midi-instrument", FlavourKind::MIDIInstrument}};
    // The option may stand anywhere in a layout command, and the last one given wins. The type and
    // plug-in listings look at the raw arguments, so "--flavour effect types" does not reach them
    // and ends as bad usage.
    std::vector<std::string> words;
    FlavourKind flavour = FlavourKind::Effect;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--flavour") {
            words.push_back(args[i]);
            continue;
        }
        // A missing value and an unknown one both give end(), so one check covers the two.
        const auto found = i + 1 < args.size() ? flavours.find(args[i + 1]) : flavours.end();
        if (found == flavours.end()) {
            err << "vorbelctl: bad value for --flavour; " << usage() << "\n";
            return kBadUsage;
        }
        flavour = found->second;
        ++i;
    }
    // The edit command has four words and the others three. No words at all leaves edit false and
    // command at end(), so the check below returns before words[0] is used again.
    const bool edit = !words.empty() && words[0] == "edit" && words.size() == 4;
    const auto command = words.empty() ? commands.end() : commands.find(words[0]);
    if (!edit && (command == commands.end() || words.size() != 3)) {
        err << usage() << "\n";
        return kBadUsage;
    }
    // Made only once the command line is known to be good. It is declared before the failure
    // reporter, which refers to it and is therefore destroyed first.
    HeadlessSession session(flavour);
    VorbelDocument* document = session.document();
    const Failure fail(err, session, words[0]);
    if (!document)
        return fail("no layout document");
    // Errors from setting up the session are dropped only after the document check, so a missing
    // document can still be explained by them while later failures cannot.
    session.forgetErrors();
    if (edit)
        return editLayout(session, *document, words, out, fail);
    // The iterator is valid here: without edit, the check above let through only names found in
    // the table.
    return command->second(*document, words[1], words[2], fail);
}

} // namespace kestro::vorbelctl
