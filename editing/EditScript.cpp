/*
 * Runs editor commands from lines of text, without a window, against a real document and command
 * history. Each line is split into words, a trailing binding is taken off, and execute turns the
 * verb into a command for the history or into a change of the selection. The object supplies its
 * own view, clipboard and dialogs through the history's context, and takes them out again when
 * destroyed, so the history has to outlive it. Selection, bound names and shown group carry over
 * from line to line. An error is kept with its line number and stops the run, while a command the
 * history refuses is merely reported.
 */
#include "editing/EditScript.h"

#include "editing/AddVorbelCommand.h"
#include "editing/AlignCommand.h"
#include "editing/ChangeColourCommand.h"
#include "editing/ChangeGroupCommand.h"
#include "editing/CommandHistory.h"
#include "editing/CutSelectionCommand.h"
#include "editing/GroupSelectionCommand.h"
#include "editing/LinkVorbelsBundleCommand.h"
#include "editing/MergeGroupCommand.h"
#include "editing/PasteSelectionCommand.h"
#include "editing/ReplaceVorbelCommand.h"
#include "editing/ResetColourCommand.h"
#include "editing/UnlinkVorbelsBundleCommand.h"
#include "engine/factory/Factory.h"
#include "engine/files/FileUtils.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "persistence/VorbelDocument.h"

#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

namespace kestro {

// Quotes may open in the middle of a word, so name="A B" gives the single word name=A B, and a
// blank or # inside them is plain text. There is no escape for a quote character. False means a
// quote was still open at the end of the line.
bool splitScriptLine(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '"') {
            // Marking the word as begun here lets a pair of quotes with nothing between them count
            // as an empty word.
            quoted = true;
            inWord = true;
        } else if (c == '#') {
            // Leaves the loop without losing the word in progress, which is added below: a#b gives
            // a.
            break;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return false;
    if (inWord)
        words.push_back(word);
    return true;
}

namespace {

std::vector<std::string> layoutUIDs(VorbelGroup* top) {
    std::vector<Vorbel*> modules;
    if (top)
        collectGroupVorbels(top, modules);
    std::vector<std::string> uids;
    for (Vorbel* module : modules)
        uids.push_back(module->getUID());
    return uids;
}

// The number has to take up the whole word: 12 and -3 pass, while 12x, +3 and an empty word do
// not. Callers check the range themselves.
bool wholeNumber(const std::string& word, long& out) {
    const char* end = word.data() + word.size();
    const auto result = std::from_chars(word.data(), end, out);
    return !word.empty() && result.ec == std::errc() && result.ptr == end;
}

} // namespace

EditScript::EditScript(VorbelInstance& instance, VorbelDocument& document, CommandHistory& history,
                       std::ostream& out)
    : document_(document), history_(history), out_(out) {
    EditContext& context = history_.context();
    context.instance = &instance;
    context.view = &view_;
    context.clipboard = &clipboard_;
    context.dialogs = &dialogs_;
    view_.showGroup(document_.getLayout());
    view_.enableParentButton(false);
}

EditScript::~EditScript() {
    // The context belongs to the history and would otherwise keep pointers to members of this
    // object after it is gone. The instance is not owned here and stays set.
    EditContext& context = history_.context();
    context.view = nullptr;
    context.clipboard = nullptr;
    context.dialogs = nullptr;
}

bool EditScript::run(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Numbers start at 1 and count blank and comment lines as well. What earlier lines did stays
    // done when a later one fails.
    while (std::getline(lines, line))
        if (!runLine(line, ++number))
            return false;
    return true;
}

// Returns false so that a caller can report and leave in one statement.
bool EditScript::fail(const std::string& message) {
    error_ = "line " + std::to_string(line_) + ": " + message;
    return false;
}

bool EditScript::runLine(const std::string& line, int number) {
    line_ = number;
    Words words;
    if (!splitScriptLine(line, words))
        return fail("unclosed quote");
    if (words.empty())
        return true;
    std::string bindTo;
    // The binding has to be the last two words: add T 10 20 -> $a leaves add T 10 20 to run and $a
    // to bind. A lone $ is refused.
    if (words.size() >= 2 && words[words.size() - 2] == "->") {
        bindTo = words.back();
        if (bindTo.size() < 2 || bindTo[0] != '$')
            return fail("-> wants $NAME");
        words.resize(words.size() - 2);
        if (words.empty())
            return fail("nothing to bind");
    }
    return execute(words, bindTo);
}

std::string EditScript::uid(const std::string& word) const {
    const auto found = bound_.find(word);
    return found == bound_.end() ? word : found->second;
}

// A word starting with $ has to be bound already, which catches a misspelt name here. Other words
// pass as literal UIDs, and whether such a module exists is left to the caller.
bool EditScript::module(const std::string& word, std::string& out) {
    if (!word.empty() && word[0] == '$' && !bound_.count(word))
        return fail("unbound " + word);
    out = uid(word);
    return !out.empty() || fail("empty UID");
}

// Reads producer:channel>listener:channel, so $a:0>$b:1 runs from channel 0 of $a to channel 1 of
// $b. On failure out may be partly filled.
bool EditScript::cable(const std::string& word, LinkInfo& out) {
    const auto arrow = word.find('>');
    if (arrow == std::string::npos)
        return fail("bad cable " + word);
    auto end = [&](const std::string& part, std::string& id, std::int32_t& channel) {
        // The last colon separates the channel, so a UID may itself contain colons.
        const auto colon = part.rfind(':');
        long value = 0;
        if (colon == std::string::npos || !wholeNumber(part.substr(colon + 1), value) || value < 0 ||
            value > 100000)
            return fail("bad cable " + word);
        channel = static_cast<std::int32_t>(value);
        return module(part.substr(0, colon), id);
    };
    return end(word.substr(0, arrow), out.producerId, out.producerChannel) &&
           end(word.substr(arrow + 1), out.listenerId, out.listenerChannel);
}

bool EditScript::number(const std::string& word, float& out) {
    const char* end = word.data() + word.size();
    const auto result = std::from_chars(word.data(), end, out);
    // The finite check is needed because from_chars also accepts inf and nan.
    if (word.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(out))
        return fail("bad number " + word);
    return true;
}

bool EditScript::keys(const Words& words, std::size_t from, std::map<std::string, std::string>& out) {
    for (std::size_t i = from; i < words.size(); ++i) {
        // The first equals sign splits the word: a=b=c gives key a with value b=c. The value may
        // be empty, the key may not, and a repeated key keeps its last value.
        const auto equals = words[i].find('=');
        if (equals == std::string::npos || equals == 0)
            return fail("bad key=value " + words[i]);
        out[words[i].substr(0, equals)] = words[i].substr(equals + 1);
    }
    return true;
}

// Compares the layout's UIDs before and after the command to find what it made. If a and b existed
// and c and d follow, the line lists c and d, and a binding gets c, the first in layout order. A
// refused command still returns true; the line fails when a binding was asked for and nothing new
// appeared.
bool EditScript::submit(std::unique_ptr<CommandBase> command, std::string& bindTo) {
    // Read now because the command is moved into the history below.
    const std::string label = command->GetName();
    const std::vector<std::string> before = layoutUIDs(document_.getLayout());
    const bool stored = history_.submit(std::move(command));
    const std::set<std::string> known(before.begin(), before.end());
    out_ << label << ": " << (stored ? "stored" : "refused") << " modified=" << (history_.context().instance ? history_.context().instance->layoutModified.load() : 0);
    std::string first;
    for (const std::string& made : layoutUIDs(document_.getLayout()))
        if (!known.count(made)) {
            out_ << ' ' << made;
            if (first.empty())
                first = made;
        }
    out_ << '\n';
    if (!bindTo.empty()) {
        if (first.empty())
            return fail("the command made nothing to bind to " + bindTo);
        bound_[bindTo] = first;
    }
    return true;
}

// Running out of steps is not an error: undo 3 with two commands in the history prints their two
// labels, then undo: nothing, and the script goes on.
bool EditScript::undoRedo(const Words& words, bool undo) {
    long count = 1;
    if (words.size() > 2 || (words.size() == 2 && (!wholeNumber(words[1], count) || count < 1)))
        return fail(words[0] + " wants a count of 1 or more");
    for (long i = 0; i < count; ++i) {
        // Taken before the step, since the step changes which command the label belongs to.
        const std::string label = undo ? history_.undoLabel() : history_.redoLabel();
        if (label.empty() || !(undo ? history_.undo() : history_.redo())) {
            out_ << words[0] << ": " << (label.empty() ? "nothing" : label + " failed") << '\n';
            break;
        }
        out_ << words[0] << ": " << label << '\n';
    }
    return true;
}

bool EditScript::save(const Words& words) {
    if (words.size() != 2)
        return fail("save wants a file");
    if (!document_.saveDocument(words[1], nullptr, false, false, false, true))
        return fail("cannot write " + words[1]);
    return true;
}

bool EditScript::execute(const Words& words, std::string& bindTo) {
    const std::string& verb = words[0];
    EditContext& context = history_.context();
    VorbelGroup* shown = view_.shownGroup();
    // The count includes the verb, so arity(4) stands for three arguments.
    auto arity = [&](std::size_t n) { return words.size() == n || fail(verb + " wants " + std::to_string(n - 1) + " arguments"); };

    if (verb == "select") {
        // Built aside and stored after the last word has parsed, so a bad word leaves the old
        // selection in place. The verb alone clears the selection.
        EditSelection selection;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i].find('>') != std::string::npos) {
                LinkInfo link;
                if (!cable(words[i], link))
                    return false;
                selection.cables.push_back(link);
                continue;
            }
            SelectedBox box;
            // A word with > was taken as a cable above; the rest are boxes. $a means index 0 of
            // that module and $a/1 its index 1, with other indexes refused.
            const auto slash = words[i].find('/');
            long index = 0;
            if (slash != std::string::npos && (!wholeNumber(words[i].substr(slash + 1), index) || index < 0 || index > 1))
                return fail("bad box " + words[i]);
            if (!module(words[i].substr(0, slash), box.uid))
                return false;
            box.index = static_cast<std::uint32_t>(index);
            selection.boxes.push_back(box);
        }
        selection_ = selection;
        return true;
    }
    if (verb == "link" || verb == "unlink") {
        // All cables are parsed before the command is made, so one bad word means none of them is
        // linked or unlinked.
        std::vector<LinkInfo> links;
        for (std::size_t i = 1; i < words.size(); ++i) {
            LinkInfo link;
            if (!cable(words[i], link))
                return false;
            links.push_back(link);
        }
        if (verb == "link")
            return submit(std::make_unique<LinkVorbelsBundleCommand>(shown, links, context), bindTo);
        return submit(std::make_unique<UnlinkVorbelsBundleCommand>(shown, links, context), bindTo);
    }
    if (verb == "add") {
        float x = 0.0f, y = 0.0f;
        if (!arity(4) || !number(words[2], x) || !number(words[3], y))
            return false;
        Vorbel* made = Factory::get() ? Factory::get()->newInstance(context.instance, words[1], "") : nullptr;
        if (!made)
            return fail("cannot make " + words[1]);
        made->setGeometry({x, y, 0.0f, 0.0f}, 0);
        // The command takes ownership of the new module here.
        return submit(std::make_unique<AddVorbelCommand>(shown, std::unique_ptr<Vorbel>(made), context), bindTo);
    }
    if (verb == "cut" || verb == "copy" || verb == "delete") {
        if (!arity(1))
            return false;
        const auto mode = verb == "cut" ? CutSelectionCommand::Cut
                          : verb == "copy" ? CutSelectionCommand::Copy
                                           : CutSelectionCommand::Delete;
        const bool ok = submit(std::make_unique<CutSelectionCommand>(shown, selection_, context, mode), bindTo);
        // A cut starts the counter at 0 and a copy at 1, and each paste adds one. Delete leaves it
        // alone. The counter is set whether or not the command was stored.
        if (mode != CutSelectionCommand::Delete)
            view_.setPasteCounter(mode == CutSelectionCommand::Cut ? 0 : 1);
        return ok;
    }
    if (verb == "paste") {
        float x = 0.0f, y = 0.0f;
        if (words.size() != 1 && (words.size() != 3 || !number(words[1], x) || !number(words[2], y)))
            return words.size() == 3 ? false : fail("paste wants no point or X Y");
        std::unique_ptr<CommandBase> command =
            words.size() == 3 ? std::make_unique<PasteSelectionCommand>(shown, context, x, y)
                              : std::make_unique<PasteSelectionCommand>(shown, context);
        const bool ok = submit(std::move(command), bindTo);
        view_.setPasteCounter(view_.pasteCounter() + 1);
        return ok;
    }
    if (verb == "copy-paste") {
        if (!arity(1))
            return false;
        // Goes to the history directly instead of through submit, so the line prints one result,
        // that of the paste, and a binding refers to what was pasted.
        history_.submit(std::make_unique<CutSelectionCommand>(shown, selection_, context, CutSelectionCommand::Copy),
                        false);
        view_.setPasteCounter(1);
        const bool ok = submit(std::make_unique<PasteSelectionCommand>(shown, context), bindTo);
        view_.setPasteCounter(view_.pasteCounter() + 1);
        return ok;
    }
    if (verb == "insert") {
        if (!arity(2))
            return false;
        // Checked apart from the load so that a missing file and an unreadable layout give
        // different messages.
        if (!fileExists(words[1]))
            return fail(words[1] + ": no such file");
        XMLSerializer serializer;
        serializer.applyOffline = false;
        std::unique_ptr<VorbelGroup> loaded(serializer.load(words[1], context.instance, nullptr));
        if (!loaded)
            return fail(words[1] + ": not a layout file");
        // As the editor's Insert Layout: the reader leaves the modules'
        // saved attributes (a box's colour among them) for finishLoad.
        loaded->finishLoad();
        return submit(std::make_unique<MergeGroupCommand>(shown, std::move(loaded), context), bindTo);
    }
    if (verb == "group") {
        std::map<std::string, std::string> values;
        float x = 0.0f, y = 0.0f;
        // The view's click point is the default position; at=120,40 replaces it with x 120 and y
        // 40.
        view_.clickPoint(x, y);
        if (words.size() == 2 && words[1] == "cancel") {
            // The reply has to be prepared before the command is submitted, because the dialog is
            // asked while the command runs.
            dialogs_.cancelNext();
        } else {
            std::string problem;
            if (!keys(words, 1, values))
                return false;
            if (!dialogs_.answer(values, problem))
                return fail(problem);
            if (values.count("at")) {
                const std::string& at = values["at"];
                const auto comma = at.find(',');
                if (comma == std::string::npos || !number(at.substr(0, comma), x) || !number(at.substr(comma + 1), y))
                    return error_.empty() ? fail("at wants X,Y") : false;
            }
        }
        return submit(std::make_unique<GroupSelectionCommand>(shown, selection_, x, y, context), bindTo);
    }
    if (verb == "enter") {
        std::string target;
        if (!arity(2) || !module(words[1], target))
            return false;
        // Looked up by UID alone, so the target need not be in the shown group, unlike the modules
        // of replace and its relatives.
        auto* group = dynamic_cast<VorbelGroup*>(findVorbelByUID(target));
        if (!group)
            return fail(target + " is no group");
        return submit(std::make_unique<ChangeGroupCommand>(shown, group, context), bindTo);
    }
    if (verb == "parent") {
        if (!arity(1))
            return false;
        if (!shown || !shown->getParentGroup())
            return fail("the shown group has no parent");
        return submit(std::make_unique<ChangeGroupCommand>(shown, shown->getParentGroup(), context), bindTo);
    }
    if (verb == "align") {
        static const std::map<std::string, AlignCommand::Mode> modes = {
            {"left", AlignCommand::Left},
            {"right", AlignCommand::Right},
            {"top", AlignCommand::Top},
            {"bottom", AlignCommand::Bottom},
            {"center-h", AlignCommand::CenterHorizontally},
            {"center-v", AlignCommand::CenterVertically},
            {"distribute-h", AlignCommand::DistributeHorizontally},
            {"distribute-v", AlignCommand::DistributeVertically}};
        // A wrong number of words is treated like an unknown mode, so both give the list of
        // choices.
        const auto mode = words.size() == 2 ? modes.find(words[1]) : modes.end();
        if (mode == modes.end())
            return fail("align wants left|right|top|bottom|center-h|center-v|distribute-h|distribute-v");
        return submit(std::make_unique<AlignCommand>(selection_, context, mode->second), bindTo);
    }
    if (verb == "colour") {
        std::array<std::uint8_t, 4> colour{};
        if (!arity(5))
            return false;
        for (std::size_t i = 0; i < 4; ++i) {
            long value = 0;
            // Checked before the cast to eight bits, where 256 would turn into 0.
            if (!wholeNumber(words[i + 1], value) || value < 0 || value > 255)
                return fail("colour wants four values 0..255");
            colour[i] = static_cast<std::uint8_t>(value);
        }
        return submit(std::make_unique<ChangeColourCommand>(context, colour, selection_), bindTo);
    }
    if (verb == "reset-colour")
        return arity(1) && submit(std::make_unique<ResetColourCommand>(selection_, context), bindTo);
    // Three ways to choose the successor: replace names a type, reinit takes the outgoing module's
    // own type to get a fresh one, and replace-paste builds it from the clipboard's text. The
    // outgoing module has to be a direct find in the shown group.
    if (verb == "replace" || verb == "reinit" || verb == "replace-paste") {
        std::string target;
        if (!arity(verb == "replace" ? 3 : 2) || !module(words[1], target))
            return false;
        Vorbel* outgoing = shown ? shown->findChild(target) : nullptr;
        if (!outgoing)
            return fail(target + " is not in the shown group");
        if (verb == "replace-paste") {
            std::string text;
            if (!clipboard_.getText(text))
                return fail("the clipboard holds no text");
            view_.unselectAll();
            return submit(std::make_unique<ReplaceVorbelCommand>(shown, outgoing, context, text), bindTo);
        }
        view_.unselectAll();
        const std::string type = verb == "replace" ? words[2] : outgoing->getTypeId();
        return submit(std::make_unique<ReplaceVorbelCommand>(shown, outgoing, type, context), bindTo);
    }
    if (verb == "undo" || verb == "redo")
        return undoRedo(words, verb == "undo");
    if (verb == "save")
        return save(words);
    // A verb not matched above is passed on together with its binding.
    return containerCommand(words, bindTo);
}

} // namespace kestro
