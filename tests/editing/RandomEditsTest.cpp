// Random edit sequences on the rich layout, by fixed seeds: after every step
// each cable's ends and each parameter link's owners exist and the view
// mirrors the shown group; undoing everything gives the text of the start,
// redoing everything that of the end, and the end saved, opened and saved
// again gives the same text.

#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"
#include "tests/editing/EditingFixture.h"

#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace kestro::test {

namespace random_edits_test {

std::string tempPath(const std::string& name) {
    return std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" + name;
}

// What is wrong with the group and the groups inside it, or empty.
std::string groupFault(VorbelGroup* group) {
    for (const LinkInfo& link : group->getLinks())
        for (const std::string& end : {link.producerId, link.listenerId})
            if (end != group->getUID() && !group->findChild(end))
                return group->getUID() + " has a cable to " + end + ", no child of it";
    ParameterList parameters;
    group->getParameters(parameters);
    for (Parameter* p : parameters)
        if (auto* exported = dynamic_cast<VirtualParameter*>(p)) {
            Parameter* target = exported->getTarget();
            Vorbel* owner = target ? target->getOwnerModule() : nullptr;
            if (!owner || !group->containsChild(owner->getUID(), true) || findVorbelByUID(owner->getUID()) != owner)
                return group->getUID() + " exports a parameter of a module not inside it";
        }
    for (const auto& [uid, child] : group->getChildren())
        if (auto* inner = dynamic_cast<VorbelGroup*>(child.get()))
            if (std::string fault = groupFault(inner); !fault.empty())
                return fault;
    return "";
}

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

// The host device takes a fresh numbered name each time it is made.
std::string withoutDeviceNumber(const std::string& text) {
    static const std::regex number("displayName=\"Vorbel Plugin_[0-9]+\"");
    return std::regex_replace(text, number, "displayName=\"Vorbel Plugin\"");
}

class RandomEdits : public EditingTest, public ::testing::WithParamInterface<unsigned> {
protected:
    std::mt19937 random;

    std::string layoutText() { return withoutDeviceNumber(text()); }

    // The engine's own numbers, the same with every standard library.
    std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(random() % n) : 0; }

    std::vector<std::string> children() {
        std::vector<std::string> uids;
        script->view().shownGroup()->getChildIds(uids);
        return uids;
    }

    std::string someChild() {
        const auto uids = children();
        return uids.empty() ? std::string() : uids[below(uids.size())];
    }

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

    std::string cableLine(const char* verb) {
        VorbelGroup* shown = script->view().shownGroup();
        std::vector<std::string> ends = children();
        ends.push_back(shown->getUID());
        const std::string from = ends[below(ends.size())], to = ends[below(ends.size())];
        Vorbel* producer = from == shown->getUID() ? shown : shown->findChild(from);
        Vorbel* listener = to == shown->getUID() ? shown : shown->findChild(to);
        const std::size_t outs = producer->getChannels(from == shown->getUID() ? DirectionInput : DirectionOutput).size();
        const std::size_t ins = listener->getChannels(to == shown->getUID() ? DirectionOutput : DirectionInput).size();
        if (outs == 0 || ins == 0)
            return "";
        return std::string(verb) + " " + from + ":" + std::to_string(below(outs)) + ">" + to + ":" +
               std::to_string(below(ins));
    }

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
        case 9: {
            for (const std::string& uid : children())
                if (dynamic_cast<VorbelGroup*>(script->view().shownGroup()->findChild(uid)) && below(2) == 0)
                    return "enter " + uid;
            return script->view().shownGroup()->getParentGroup() ? "parent" : "";
        }
        case 10: return selectLine() + "\nalign " + aligns[below(6)];
        // A cable that may not be there. No colour change among the edits:
        // its undo clears a colour the module had before.
        case 11: return cableLine("unlink");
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
    const std::string start = layoutText();
    std::string done;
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
    open(saved);
    EXPECT_EQ(textDifference(layoutText(), end), "") << done;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEdits, ::testing::Range(1u, 9u));

} // namespace random_edits_test
} // namespace kestro::test
