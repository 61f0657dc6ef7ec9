// Random edit sequences on the rich layout, by fixed seeds: after every step
// each cable's ends and each parameter link's owners exist and the view
// mirrors the shown group; undoing everything gives the text of the start,
// redoing everything that of the end, and the end saved, opened and saved
// again gives the same text. A wider set of edits is checked step by step,
// and again with parameter links into the groups the containers run.

#include "editing/EditSupport.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "tests/editing/EditingFixture.h"
#include "tests/editing/LayoutTextChecks.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace kestro::test {

namespace random_edits_test {

// takeStep also uses this to find the file the fixture writes, so the folder chosen here has to be
// the one the fixture uses.
std::string tempPath(const std::string& name) {
    return std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" + name;
}

// What is wrong with the group and the groups inside it, or empty.
std::string groupFault(VorbelGroup* group) {
    // An end may be the group itself, because cables inside a group also run to and from its own
    // ports.
    for (const LinkInfo& link : group->getLinks())
        for (const std::string& end : {link.producerId, link.listenerId})
            if (end != group->getUID() && !group->findChild(end))
                return group->getUID() + " has a cable to " + end + ", no child of it";
    ParameterList parameters;
    group->getParameters(parameters);
    for (Parameter* p : parameters)
        if (auto* exported = dynamic_cast<VirtualParameter*>(p)) {
            // A null target or a target without an owner counts as a fault too. The lookup by UID
            // has to give the very same object, which catches an export that still points at a
            // module whose UID now belongs to another one.
            Parameter* target = exported->getTarget();
            Vorbel* owner = target ? target->getOwnerModule() : nullptr;
            if (!owner || !group->containsChild(owner->getUID(), true) || findVorbelByUID(owner->getUID()) != owner)
                return group->getUID() + " exports a parameter of a module not inside it";
        }
    // Goes down by getChildren() alone and stops at the first fault; unlike collectWithContainers
    // it does not ask a container for its wrappedGroup().
    for (const auto& [uid, child] : group->getChildren())
        if (auto* inner = dynamic_cast<VorbelGroup*>(child.get()))
            if (std::string fault = groupFault(inner); !fault.empty())
                return fault;
    return "";
}

// Goes through the whole pool, not just the links of the shown group. As in groupFault, an owner
// counts only if its UID leads back to the same object, and an empty result means no fault.
std::string linkFault() {
    for (const auto& [source, target] : ParameterPool::instance().getLinks()) {
        for (Parameter* end : {source, target}) {
            Vorbel* owner = end ? end->getOwnerModule() : nullptr;
            if (!owner)
                return "a parameter link with an end of no module";
            if (findVorbelByUID(owner->getUID()) != owner)
                return "a parameter link to " + owner->getUID() + ", which is not in the layout";
        }
    }
    return "";
}

// Makes script lines at random that fit the layout as it is at that moment: the helpers look at
// the shown group, draw from it and return a line for run(). An empty line means that the drawn
// edit has nothing to work on, and the tests skip it.
class RandomEdits : public EditingTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // Seeded from the test's parameter before the first draw. The choices all take their numbers
    // from here through below(), so adding, dropping or moving a draw gives a seed other edits
    // from that point on.
    std::mt19937 random;

    // Texts are compared across a reopening, where the host device gets another number; with the
    // number left in, they would differ without any fault.
    std::string layoutText() { return withoutDeviceNumber(text()); }

    // The engine's own numbers, the same with every standard library.
    std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(random() % n) : 0; }

    std::vector<std::string> children() {
        std::vector<std::string> uids;
        script->view().shownGroup()->getChildIds(uids);
        return uids;
    }

    // Empty when the shown group has no children; callers have to test for that before they use it
    // as a UID.
    std::string someChild() {
        const auto uids = children();
        return uids.empty() ? std::string() : uids[below(uids.size())];
    }

    // Takes each child with a chance of one in three and each cable with one in six. Nothing may
    // be taken at all; the line is then a bare "select", and the edit after it runs all the same.
    std::string selectLine() {
        std::string line = "select";
        const auto uids = children();
        for (const std::string& uid : uids)
            if (below(3) == 0)
                line += " " + uid;
        const auto& links = script->view().shownGroup()->getLinks();
        for (const LinkInfo& link : links)
            if (below(6) == 0)
                line += " " + link.producerId + ":" + std::to_string(link.producerChannel) + ">" + link.listenerId +
                        ":" + std::to_string(link.listenerChannel);
        return line;
    }

    // Either end may be a child or the shown group itself, and both may be the same module. The
    // group is added to the list, so the list is never empty and both draws have something to
    // pick.
    std::string cableLine(const char* verb) {
        VorbelGroup* shown = script->view().shownGroup();
        std::vector<std::string> ends = children();
        ends.push_back(shown->getUID());
        const std::string from = ends[below(ends.size())], to = ends[below(ends.size())];
        Vorbel* producer = from == shown->getUID() ? shown : shown->findChild(from);
        Vorbel* listener = to == shown->getUID() ? shown : shown->findChild(to);
        // Seen from inside, a group's inputs give signal and its outputs take it, so the
        // directions are swapped when an end is the shown group.
        const std::size_t outs = producer->getChannels(from == shown->getUID() ? DirectionInput : DirectionOutput).size();
        const std::size_t ins = listener->getChannels(to == shown->getUID() ? DirectionOutput : DirectionInput).size();
        if (outs == 0 || ins == 0)
            return "";
        // Each channel is drawn below its module's count: with two channels it is 0 or 1. The link
        // asked for thus names channels that exist, though the edit may still be refused.
        return std::string(verb) + " " + from + ":" + std::to_string(below(outs)) + ">" + to + ":" +
               std::to_string(below(ins));
    }

    // Picks a cable that is there, while case 11 of nextLine draws its ends freely and mostly
    // meets the path where none is found.
    std::string unlinkLine() {
        const auto& links = script->view().shownGroup()->getLinks();
        if (links.empty())
            return "";
        const LinkInfo& link = links[below(links.size())];
        return "unlink " + link.producerId + ":" + std::to_string(link.producerChannel) + ">" + link.listenerId + ":" +
               std::to_string(link.listenerChannel);
    }

    // One edit, or a selection before one.
    std::string nextLine() {
        static const char* const aligns[] = {"left", "right", "top", "bottom", "center-h", "center-v"};
        static const char* const types[] = {"com.kestro.Constant", "com.kestro.BinaryOperator"};
        // Fourteen equal chances: 0 to 12 have their cases and 13 falls to the default, the paste
        // at a given place. A new case needs the number here raised with it.
        switch (below(14)) {
        case 0: return cableLine("link");
        case 1: return unlinkLine();
        case 2: return "add " + std::string(types[below(2)]) + " " + std::to_string(below(500)) + " " +
                       std::to_string(below(500));
        case 3: return selectLine() + "\ncut";
        case 4: return selectLine() + "\ncopy";
        case 5: return selectLine() + "\ndelete";
        case 6: return "paste";
        case 7: return selectLine() + "\ncopy-paste";
        case 8: return selectLine() + "\ngroup name=G" + std::to_string(below(100));
        // Moves the view, and with it the group that later lines work on. Each child group is
        // entered on the toss of a coin, the first to win being taken; if none wins, the view goes
        // up, and at the top the line is empty.
        case 9: {
            for (const std::string& uid : children())
                if (dynamic_cast<VorbelGroup*>(script->view().shownGroup()->findChild(uid)) && below(2) == 0)
                    return "enter " + uid;
            return script->view().shownGroup()->getParentGroup() ? "parent" : "";
        }
        case 10: return selectLine() + "\nalign " + aligns[below(6)];
        // A cable that may not be there.
        case 11: return cableLine("unlink");
        // Groups are left out as targets. The new type is drawn without a look at the old one, so
        // a module may be replaced by one of its own type.
        case 12: {
            const std::string uid = someChild();
            if (uid.empty() || dynamic_cast<VorbelGroup*>(script->view().shownGroup()->findChild(uid)))
                return "";
            return "replace " + uid + " " + types[below(2)];
        }
        default: return "paste 100 100";
        }
    }
};

TEST_P(RandomEdits, UndoAllRedoAllAndReloadGiveWhatWasThere) {
    random.seed(GetParam());
    // Parameter links of the user's, made outside the history.
    ASSERT_TRUE(linkByUID("UID_103", 1, "UID_104", 0));
    ASSERT_TRUE(linkByUID("UID_107", 1, "UID_106", 0));
    // Read after the two links are made: undoing everything does not take them away, so a text
    // read earlier could not be reached again.
    const std::string start = layoutText();
    // The lines run so far, shown with each failure so that the sequence can be run again by hand.
    std::string done;
    // A step with an empty line still counts, so a seed runs at most fourteen lines.
    for (int step = 0; step < 14; ++step) {
        const std::string lines = nextLine();
        if (lines.empty())
            continue;
        done += lines + "\n";
        run(lines);
        ASSERT_EQ(groupFault(top()), "") << done;
        ASSERT_EQ(linkFault(), "") << done;
        ASSERT_EQ(mirror(), "") << done;
    }
    const std::string end = layoutText();
    // Counts stored commands, not lines, as a line may store none or several. The loops below undo
    // and redo that many, so the history has to stand at 0 when the start text is read.
    const std::size_t steps = history().position();
    for (std::size_t i = 0; i < steps; ++i) {
        ASSERT_TRUE(history().undo()) << "undo " << i << " " << history().undoLabel() << "\n" << done;
        ASSERT_EQ(groupFault(top()), "") << "undo " << i << "\n" << done;
        ASSERT_EQ(linkFault(), "") << "undo " << i << "\n" << done;
    }
    EXPECT_EQ(textDifference(layoutText(), start), "") << done;
    for (std::size_t i = 0; i < steps; ++i) {
        ASSERT_TRUE(history().redo()) << "redo " << i << " " << history().redoLabel() << "\n" << done;
        ASSERT_EQ(groupFault(top()), "") << "redo " << i << "\n" << done;
        ASSERT_EQ(linkFault(), "") << "redo " << i << "\n" << done;
    }
    EXPECT_EQ(textDifference(layoutText(), end), "") << done;

    const std::string saved = tempPath("random-edits.vorbel");
    ASSERT_TRUE(document().saveDocument(saved, nullptr, false, false, false, true));
    // The layout is read back from the file, so this comparison covers both the writing and the
    // reading of all that the edits left behind.
    open(saved);
    EXPECT_EQ(textDifference(layoutText(), end), "") << done;
}

// Each seed is a test of its own. The lines also depend on the children and cables found at each
// step, so a change in what an edit does can lead a seed to other edits later on.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomEdits, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 262u));

// A step the test takes beside the history (a parameter's value, a
// parameter link), with how the test takes it back and again.
struct SideStep {
    // Both are empty for a step made through the history; walk tests for that before it calls
    // them.
    std::function<void()> undo, redo;
};

// One line of edits and the layout after it.
struct Step {
    std::string lines;
    // How far the history moved on during the step, which is how many undos take it back. It stays
    // 0 for a side step.
    std::size_t commands = 0;  // stored in the history
    SideStep side;
    // Expected twice in walk: after the redo of this step, and after the undo of the step that
    // follows it.
    std::string after;
    std::string saved;  // the layout after it, as a file
};

// The modules of group and of the groups inside it, those of the first
// voices and adapted groups of its containers included (no voice copy's).
void collectWithContainers(VorbelGroup* group, std::vector<Vorbel*>& out) {
    for (const auto& [uid, child] : group->getChildren()) {
        out.push_back(child.get());
        // Asked before the plain group, so that a wrapper which is a VorbelGroup as well is
        // entered through its wrapped group and not through its children. The wrapper is listed,
        // the group it wraps is not, only the modules inside; a null wrapped group adds nothing.
        if (auto* wrapper = dynamic_cast<GroupWrapper*>(child.get())) {
            if (VorbelGroup* inner = wrapper->wrappedGroup())
                collectWithContainers(inner, out);
        } else if (auto* nested = dynamic_cast<VorbelGroup*>(child.get())) {
            collectWithContainers(nested, out);
        }
    }
}

// The top group itself counts here, which it does not in inLayout. Comparing with the lookup by
// UID turns away a module that shares its UID with the one the lookup gives.
bool inPlainGroups(VorbelGroup* top, Vorbel* module) {
    return module && findVorbelByUID(module->getUID()) == module &&
           (module == top || top->containsChild(module->getUID(), true));
}

bool inLayout(VorbelGroup* top, Vorbel* module) {
    if (!module || findVorbelByUID(module->getUID()) != module)
        return false;
    std::vector<Vorbel*> all;
    // Searched by pointer, so only the very objects reached through the children and wrapped
    // groups count.
    collectWithContainers(top, all);
    return std::find(all.begin(), all.end(), module) != all.end();
}

// Looks the module up anew at each call. Side steps keep UID and id rather than a pointer, so they
// still work if an undo or redo has made the module again as another object.
Parameter* parameterOf(const std::string& uid, std::int32_t id) {
    Vorbel* module = findVorbelByUID(uid);
    return module ? module->getParameter(id) : nullptr;
}

// The parameter of a constant or an operator that a user sets or links.
std::int32_t userParameter(Vorbel* module) {
    // The two ids differ, and valueLine relies on that to tell a constant (1) from an operator
    // (0).
    if (module->getTypeId() == "com.kestro.Constant")
        return 1;
    if (module->getTypeId() == "com.kestro.BinaryOperator")
        return 0;
    return -1;
}

// The edits of RandomEdits and those of containers, adapters, group
// properties, parameters and their links, each undone and redone one by
// one: every undo gives the text before its step, every redo the text
// after it, and every step's layout saved and opened saves the same text.
class RandomEditsEveryStep : public RandomEdits {
protected:
    // Takes a plain function pointer, so a lambda given to it must not capture anything.
    std::vector<Vorbel*> shownOfType(bool (*wanted)(Vorbel*)) {
        std::vector<Vorbel*> found;
        for (const std::string& uid : children())
            if (Vorbel* child = script->view().shownGroup()->findChild(uid); child && wanted(child))
                found.push_back(child);
        return found;
    }

    // Null for an empty list, without a draw; callers test for it and return an empty line.
    Vorbel* pick(const std::vector<Vorbel*>& from) { return from.empty() ? nullptr : from[below(from.size())]; }

    // Polyphonic containers and adapters are groups by the first cast, and the second one keeps
    // them out, so that edits for ordinary groups are not aimed at them.
    static bool plainGroup(Vorbel* m) {
        return dynamic_cast<VorbelGroup*>(m) && !dynamic_cast<GroupWrapper*>(m);
    }
    static bool userModule(Vorbel* m) { return userParameter(m) >= 0; }

    // Whether the side steps' links reach the modules of the groups the
    // containers run.
    bool intoContainers = false;
    // The scope for links that linkLine may take away; layoutUserModules applies the same choice
    // to the ends of new ones.
    bool inScope(Vorbel* module) { return intoContainers ? inLayout(top(), module) : inPlainGroups(top(), module); }

    std::vector<Vorbel*> layoutUserModules() {
        std::vector<Vorbel*> all, found;
        if (intoContainers)
            collectWithContainers(top(), all);
        else
            collectGroupVorbels(top(), all);
        // What collectGroupVorbels gives is narrowed to the modules inPlainGroups accepts; the
        // list that includes the containers' groups is used as it is.
        for (Vorbel* module : all)
            if (userModule(module) && (intoContainers || inPlainGroups(top(), module)))
                found.push_back(module);
        return found;
    }

    // A value set on a parameter no link reaches, as a side step; empty for
    // none.
    std::string valueLine() {
        Vorbel* module = pick(shownOfType(&userModule));
        if (!module)
            return "";
        const std::int32_t id = userParameter(module);
        Parameter* parameter = module->getParameter(id);
        ParameterLinkList links;
        ParameterPool::instance().getLinksOfParameter(parameter, links);
        // The undo of a value step sets back this one parameter, so one with links is passed over.
        if (!parameter || !links.empty())
            return "";
        // Constants get 0 to 49.875 in steps of 0.125, operators whole numbers from 0 to 10. The
        // six decimals of to_string hold these exactly: 399 / 8 is written 49.875000 and read back
        // as the same number, so nothing is lost on the way through the line.
        const double value = id == 1 ? static_cast<double>(below(400)) / 8.0 : static_cast<double>(below(11));
        return "# value " + module->getUID() + "." + std::to_string(id) + " = " + std::to_string(value);
    }

    // A parameter link made or taken away outside the history, as a side
    // step; empty for none.
    std::string linkLine() {
        const auto modules = layoutUserModules();
        // A toss between making a link and taking one away. The two ends of a new link are picked
        // apart from each other and may be the same module.
        if (below(2) == 0) {
            Vorbel* from = pick(modules);
            Vorbel* to = pick(modules);
            if (!from || !to)
                return "";
            const std::int32_t p = userParameter(from), l = userParameter(to);
            const std::string line = "# param-link " + from->getUID() + "." + std::to_string(p) + " > " +
                                     to->getUID() + "." + std::to_string(l);
            // Whether the pool accepts the pair is found out by trying. The link is then taken
            // away again, because takeStep makes it through the side step's redo; the count shows
            // that a refused try added none.
            const std::size_t links = ParameterPool::instance().getLinks().size();
            if (!ParameterPool::instance().linkParameters(from->getParameter(p), to->getParameter(l), nullptr, true)) {
                // A loop or a link there already: refused, nothing made.
                EXPECT_EQ(ParameterPool::instance().getLinks().size(), links) << line;
                return "";
            }
            // Made as a step of its own.
            ParameterPool::instance().unlinkParameters(from->getParameter(p), to->getParameter(l), nullptr);
            return line;
        }
        std::vector<ParameterLinkRecord> candidates;
        for (const auto& [source, target] : ParameterPool::instance().getLinks()) {
            Vorbel* a = source ? source->getOwnerModule() : nullptr;
            Vorbel* b = target ? target->getOwnerModule() : nullptr;
            // Only links between the parameters that userParameter names are offered, so the line
            // can be written with their ids and the link made again from them on undo.
            if (a && b && userModule(a) && userModule(b) && inScope(a) && inScope(b) &&
                source == a->getParameter(userParameter(a)) && target == b->getParameter(userParameter(b)))
                candidates.push_back({a->getUID(), userParameter(a), b->getUID(), userParameter(b)});
        }
        if (candidates.empty())
            return "";
        const ParameterLinkRecord r = candidates[below(candidates.size())];
        return "# param-unlink " + r.sourceUID + "." + std::to_string(r.sourceId) + " > " + r.targetUID + "." +
               std::to_string(r.targetId);
    }

    // Runs the lines (or takes the side step they name) on the layout whose text is before.
    void takeStep(const std::string& lines, const std::string& before, std::vector<Step>& steps, std::string& done);
    void walk(const std::vector<Step>& steps, const std::string& start, const std::string& done);
    // Twelve random steps by the seed, then the walk back and forth.
    void stepAndWalk();

    std::string wideLine() {
        static const char* const ports[] = {"1,1,0,0,0,0,0,0,0,0", "3,2,1,0,0,0,0,0,0,0", "2,1,0,0,0,0,0,0,0,0",
                                            "0,0,0,0,0,0,0,0,0,0"};
        // Of twelve equal chances, 9 to 11 fall to the default, so a quarter of the draws are
        // edits of the narrower set. A case that finds no fitting module gives an empty line.
        switch (below(12)) {
        case 0:
            // Voices run from 1 to 3 and are never 0; protection goes from 0 to 3, stealing from 0
            // to 4 and retrigger is 0 or 1.
            if (Vorbel* group = pick(shownOfType(&plainGroup)))
                return "polyphonize " + group->getUID() + " voices=" + std::to_string(1 + below(3)) +
                       " protection=" + std::to_string(below(4)) + " stealing=" + std::to_string(below(5)) +
                       " retrigger=" + std::to_string(below(2));
            return "";
        case 1:
            if (Vorbel* container = pick(shownOfType([](Vorbel* m) { return dynamic_cast<PolyphonicVorbel*>(m) != nullptr; })))
                return "unpolyphonize " + container->getUID();
            return "";
        case 2:
            if (Vorbel* container = pick(shownOfType([](Vorbel* m) { return dynamic_cast<PolyphonicVorbel*>(m) != nullptr; })))
                return "polyphony " + container->getUID() + " voices=" + std::to_string(1 + below(3)) +
                       " protection=" + std::to_string(below(4)) + " stealing=" + std::to_string(below(5)) +
                       " retrigger=" + std::to_string(below(2));
            return "";
        case 3:
            // One third each: the first draw gives one-sample in one case of three, and the second
            // splits the rest evenly between 2 and 0.5.
            if (Vorbel* group = pick(shownOfType(&plainGroup)))
                return "adapt " + group->getUID() + " " + (below(3) == 0 ? "one-sample" : below(2) ? "2" : "0.5");
            return "";
        case 4:
            if (Vorbel* adapter = pick(shownOfType([](Vorbel* m) { return dynamic_cast<DSPAdapter*>(m) != nullptr; })))
                return "unadapt " + adapter->getUID();
            return "";
        // Falls back to the shown group when it holds no plain group, so this case always gives a
        // line.
        case 5: {
            Vorbel* group = pick(shownOfType(&plainGroup));
            const std::string uid = group ? group->getUID() : script->view().shownGroup()->getUID();
            return below(2) ? "properties " + uid + " name=R" + std::to_string(below(100))
                            : "properties " + uid + " ports=" + ports[below(4)];
        }
        case 6: {
            const std::string uid = someChild();
            return uid.empty() ? "" : "reinit " + uid;
        }
        case 7: {
            std::string clip;
            Vorbel* module = pick(shownOfType([](Vorbel* m) { return !dynamic_cast<VorbelGroup*>(m); }));
            // Only whether the clipboard has text matters here; clip is not looked at, so what
            // earlier cuts and copies left there may or may not suit the module.
            if (!module || !script->clipboard().getText(clip))
                return "";
            return "replace-paste " + module->getUID();
        }
        case 8: return "insert " + richLayout();
        default: return nextLine();
        }
    }
};

// A side step of the test's own, written as a comment line: "# value
// UID.id = v", "# param-link A.p > B.l" or "# param-unlink A.p > B.l".
bool sideStep(const std::string& line, SideStep& side) {
    std::smatch m;
    // The first part runs to the last dot before the id: "# value UID_103.1 = 12.500000" gives
    // UID_103, 1 and 12.5.
    static const std::regex value("# value (\\S+)\\.(-?[0-9]+) = (\\S+)");
    static const std::regex link("# param-(link|unlink) (\\S+)\\.([0-9]+) > (\\S+)\\.([0-9]+)");
    if (std::regex_match(line, m, value)) {
        const std::string uid = m[1];
        const std::int32_t id = std::stoi(m[2]);
        const double to = std::stod(m[3]);
        double old = 0.0;
        // The old value is read now, before takeStep calls redo, since afterwards it would be
        // gone. If there is no such parameter or no number in it, the line is not taken as a side
        // step and goes to run().
        if (!parameterOf(uid, id) || !parameterOf(uid, id)->getValue(old))
            return false;
        side.redo = [uid, id, to] { parameterOf(uid, id)->setValue(to); };
        side.undo = [uid, id, old] { parameterOf(uid, id)->setValue(old); };
        return true;
    }
    if (!std::regex_match(line, m, link))
        return false;
    // Copied out of the match, because the functions below are kept in the step and run long after
    // the line has been parsed.
    const std::string a = m[2], b = m[4];
    const std::int32_t p = std::stoi(m[3]), l = std::stoi(m[5]);
    auto make = [=] { ParameterPool::instance().linkParameters(parameterOf(a, p), parameterOf(b, l), nullptr, true); };
    auto take = [=] { ParameterPool::instance().unlinkParameters(parameterOf(a, p), parameterOf(b, l), nullptr); };
    // For an unlink the two change places: redo takes the link away and undo makes it. One closure
    // is turned into a std::function because ?: needs a common type and each lambda has its own.
    side.redo = m[1] == "link" ? std::function<void()>(make) : take;
    side.undo = m[1] == "link" ? std::function<void()>(take) : make;
    return true;
}

// Does one step, checks the layout and records what walk needs. A failed ASSERT leaves only this
// function, before the step is stored, so the caller has to look for it.
void RandomEditsEveryStep::takeStep(const std::string& lines, const std::string& before, std::vector<Step>& steps,
                                    std::string& done) {
    Step step;
    step.lines = lines;
    bool refused = false;
    // sideStep only prepares the two functions; the redo is what carries the step out the first
    // time.
    if (sideStep(lines, step.side)) {
        step.side.redo();
    } else {
        const std::size_t position = history().position();
        refused = run(lines).find(": refused") != std::string::npos;
        // An unsigned difference, which holds because none of the generated lines undoes anything.
        step.commands = history().position() - position;
    }
    done += lines + "\n";
    step.after = layoutText();
    if (refused) {
        // The layout and the history are as they were.
        EXPECT_EQ(step.commands, 0u) << done;
        EXPECT_EQ(textDifference(step.after, before), "") << done;
    }
    ASSERT_EQ(groupFault(top()), "") << done;
    ASSERT_EQ(linkFault(), "") << done;
    ASSERT_EQ(mirror(), "") << done;
    // The file the text was read from.
    step.saved = tempPath("random-step-" + std::to_string(steps.size()) + ".vorbel");
    // Kept under a name of its own per step (the first is random-step-0), since later texts are
    // read through the same working file.
    std::filesystem::copy_file(tempPath("editing-now.vorbel"), step.saved,
                               std::filesystem::copy_options::overwrite_existing);
    steps.push_back(step);
}

// Side steps are unknown to the history, so they are taken back and made again here at their own
// place among its commands. Out of turn, a side step could look for a module that is not there at
// that moment.
void RandomEditsEveryStep::walk(const std::vector<Step>& steps, const std::string& start, const std::string& done) {
    // Counts down without going below zero: three steps give 2, 1 and 0.
    for (std::size_t i = steps.size(); i-- > 0;) {
        if (steps[i].side.undo)
            steps[i].side.undo();
        for (std::size_t c = 0; c < steps[i].commands; ++c)
            ASSERT_TRUE(history().undo()) << "undo of " << steps[i].lines << "\n" << done;
        ASSERT_EQ(groupFault(top()), "") << "undo of " << steps[i].lines << "\n" << done;
        ASSERT_EQ(linkFault(), "") << "undo of " << steps[i].lines << "\n" << done;
        // For the first step the text to reach is that of the start. A step with no commands and
        // no side functions is compared as well, so an edit that changed the text without storing
        // a command fails here.
        ASSERT_EQ(textDifference(layoutText(), i ? steps[i - 1].after : start), "")
            << "undo of " << steps[i].lines << "\n" << done;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        for (std::size_t c = 0; c < steps[i].commands; ++c)
            ASSERT_TRUE(history().redo()) << "redo of " << steps[i].lines << "\n" << done;
        if (steps[i].side.redo)
            steps[i].side.redo();
        ASSERT_EQ(groupFault(top()), "") << "redo of " << steps[i].lines << "\n" << done;
        ASSERT_EQ(linkFault(), "") << "redo of " << steps[i].lines << "\n" << done;
        ASSERT_EQ(textDifference(layoutText(), steps[i].after), "") << "redo of " << steps[i].lines << "\n" << done;
    }
    // Opened last, since opening replaces the layout that the history was walked on. A difference
    // is not fatal here: each file stands alone and the others are still worth comparing.
    for (const Step& step : steps) {
        open(step.saved);
        EXPECT_EQ(textDifference(layoutText(), step.after), "") << "reopened after " << step.lines << "\n" << done;
    }
}

void RandomEditsEveryStep::stepAndWalk() {
    random.seed(GetParam());
    ASSERT_TRUE(linkByUID("UID_103", 1, "UID_104", 0));
    ASSERT_TRUE(linkByUID("UID_107", 1, "UID_106", 0));
    const std::string start = layoutText();
    std::vector<Step> steps;
    std::string done;
    for (int n = 0; n < 12; ++n) {
        // Two draws in eight try a side step, one for a value and one for a link. When that gives
        // nothing, a wide edit takes its place; if that is empty too, the step is skipped but
        // still counts among the twelve.
        const std::size_t kind = below(8);
        std::string lines = kind == 0 ? valueLine() : kind == 1 ? linkLine() : "";
        if (lines.empty())
            lines = wideLine();
        if (lines.empty())
            continue;
        takeStep(lines, steps.empty() ? start : steps.back().after, steps, done);
        // Without this the loop would go on from a layout already found faulty, and the walk would
        // lack the step that failed.
        if (HasFatalFailure())
            return;
    }
    walk(steps, start, done);
}

TEST_P(RandomEditsEveryStep, EachUndoAndRedoGivesItsStepsTextAndEachStepReloads) { stepAndWalk(); }

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEditsEveryStep, ::testing::Values(2u, 17u, 24u, 73u, 333u, 635u, 774u, 1019u));

// The same with links made and taken between any modules of the layout,
// those in the first voices and adapted groups included.
class RandomEditsIntoContainers : public RandomEditsEveryStep {
protected:
    void SetUp() override {
        RandomEditsEveryStep::SetUp();
        // Widens both ways at once: links can be made into the containers' groups, and links found
        // there can be taken away.
        intoContainers = true;
    }
};

TEST_P(RandomEditsIntoContainers, EachUndoAndRedoGivesItsStepsTextAndEachStepReloads) { stepAndWalk(); }

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEditsIntoContainers, ::testing::Values(2024u, 2042u, 2059u));

} // namespace random_edits_test
} // namespace kestro::test
