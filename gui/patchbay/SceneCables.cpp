// Cable gestures: a press on a port starts a cable (or, when the port has
// selected cables, arms their re-route), the release over a port of the
// same kind and the other direction links them. With Shift or Command the
// link covers the run of same-kind ports from the two pressed ones on.
// With Option, a single module moved onto a cable is inserted into it, and
// a connected module moved away bridges its connections.

#include "gui/patchbay/Scene.h"

#include "editing/CommandHistory.h"
#include "editing/LinkVorbelsBundleCommand.h"
#include "editing/UnlinkVorbelsBundleCommand.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Cable.h"
#include "gui/patchbay/Connector.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/Skin.h"

#include <algorithm>
#include <set>

namespace kestro {

namespace scene_cables {

// The record of a cable between two ports, output side first.
LinkInfo linkOf(Connector* a, Connector* b) {
    // Needs two ports of opposite direction, which dropOn() checks first; if neither were an
    // output, b would be taken as the producer.
    Connector* out = a->direction == Connector::Output ? a : b;
    Connector* in = out == a ? b : a;
    return {out->module->getUID(), out->index, in->module->getUID(), in->index};
}

bool anyConnected(const std::vector<ChannelInfo>& ports) {
    return std::any_of(ports.begin(), ports.end(), [](const ChannelInfo& p) { return p.connectionCount > 0; });
}

} // namespace scene_cables

using namespace scene_cables;

void Scene::setDragColour(std::int32_t kind) {
    const int slot = skinSlotOfKind(kind);
    if (slot < 0) {
        TraceLog::error("All Channel Type is invalid");
        return;
    }
    const SkinColour& c = Skin::instance().cableColours[static_cast<std::size_t>(slot)];
    dragLineColour = {c.r, c.g, c.b};
}

bool Scene::hasLink(const LinkInfo& link) const {
    if (!group)
        return false;
    const auto& links = group->getLinks();
    return std::find(links.begin(), links.end(), link) != links.end();
}

void Scene::startCable(Connector* port, const SceneMouseEvent&) {
    // One selected cable on the port is enough to choose the re-route. Only the port is noted
    // here; reroute() does the unlinking and fills draggedPorts.
    for (const auto& [cableId, cable] : port->cables) {
        if (cable->selected) {
            reroutePort = port;
            mode = Rerouting;
            return;
        }
    }
    mode = DraggingCable;
    draggedPorts.push_back(port);
    setDragColour(port->kind);
    pressX = mouseX;
    pressY = mouseY;
}

// Turns the armed re-route into an ordinary drag that starts from the far ends of the selected
// cables. An output with three cables, two of them selected, yields two dragged inputs and two
// links to remove; dropOn() can then join both inputs to another output.
void Scene::reroute(const SceneMouseEvent& event) {
    std::vector<LinkInfo> unlinks;
    Connector* lastEnd = nullptr;
    if (reroutePort) {
        for (const auto& [cableId, cable] : reroutePort->cables) {
            if (!cable->selected)
                continue;
            Connector* far = cable->source == reroutePort ? cable->destination : cable->source;
            if (!far)
                continue;
            draggedPorts.push_back(far);
            unlinks.push_back(cable->link);
            lastEnd = far;
        }
    }
    // The links are read before the command deletes the cables.
    if (lastEnd) {
        setDragColour(lastEnd->kind);
        const auto centre = project(lastEnd->position[0] + lastEnd->width / 2 + position[0],
                                    lastEnd->position[1] + lastEnd->height / 2 + position[1]);
        // The y value is flipped because the projected centre counts from the bottom of the
        // viewport and the press position from the top: with a height of 600, a centre at 450
        // gives pressY 150.
        pressX = static_cast<std::int32_t>(centre[0]);
        pressY = static_cast<std::int32_t>(viewport[3] - centre[1]);
    }
    // The far ends stay in the tree: only the cables go.
    if (!unlinks.empty())
        if (CommandHistory* commands = history())
            commands->submit(std::make_unique<UnlinkVorbelsBundleCommand>(group, unlinks, commands->context()));
    reroutePort = nullptr;
    mouseX = static_cast<std::int32_t>(event.x * backingScale);
    mouseY = static_cast<std::int32_t>(event.y * backingScale);
    mode = DraggingCable;
}

// Tries the dragged ports in turn, as a re-route may bring several. If nothing gets linked,
// draggedPorts and mode stay as they were and the drag goes on.
void Scene::dropOn(GLObject* target, const SceneMouseEvent& event) {
    auto* t = dynamic_cast<Connector*>(target);
    if (!t)
        return;
    std::vector<LinkInfo> pending;
    bool linkedHere = false;
    for (Connector* s : draggedPorts) {
        if (t == s || t->kind != s->kind || t->direction == s->direction)
            continue;
        // Two ports on one body are not joined. Group terminals are exempt: they are direct
        // children of the scene, so a shared parent does not mean a shared body.
        if (t->parent == s->parent && t->parent != this)
            break;
        if (event.shiftOrCommand()) {
            linkBundle(s, t);
            linkedHere = true;
            continue;
        }
        const LinkInfo link = linkOf(s, t);
        if (!hasLink(link)) {
            pending.push_back(link);
            linkedHere = true;
        }
    }
    if (!pending.empty())
        if (CommandHistory* commands = history())
            commands->submit(std::make_unique<LinkVorbelsBundleCommand>(group, pending, commands->context()));
    if (linkedHere) {
        draggedPorts.clear();
        mode = Idle;
    }
}

// Pairs ports by their rank within a kind: the first source of a kind goes to the first
// destination of that kind, the second to the second, until one side runs out. With source kinds
// 0, 0, 1 and destination kinds 0, 1, 0, the pairs by position are 0 to 0, 1 to 2 and 2 to 1.
void Scene::linkBundle(Connector* a, Connector* b) {
    Connector* p = a->direction == Connector::Output ? a : b;
    Connector* l = p == a ? b : a;
    Vorbel* ms = findModule(p->module->getUID());
    Vorbel* md = findModule(l->module->getUID());
    std::vector<LinkInfo> links;
    if (ms && md) {
        const bool same = ms->getUID() == md->getUID();
        // List 0 holds inputs and list 1 outputs. Seen from inside, the group's own inputs act as
        // sources and its outputs as destinations, so the list is swapped when an end is the
        // group.
        const std::vector<ChannelInfo> sources = ms->getChannels(same || ms == group ? 0 : 1);
        const std::vector<ChannelInfo> destinations = md->getChannels(same || md == group ? 1 : 0);
        int counters[5] = {};
        for (std::size_t i = static_cast<std::size_t>(std::max(p->index, 0)); i < sources.size(); ++i) {
            const auto k = static_cast<int>(sources[i].kind);
            if (k < 0 || k > 4)
                continue;
            int seen = 0;
            for (std::size_t j = static_cast<std::size_t>(std::max(l->index, 0)); j < destinations.size(); ++j) {
                if (static_cast<int>(destinations[j].kind) != k)
                    continue;
                // Skips the destinations of this kind that earlier sources have used up; seen
                // restarts for each source while counters[k] keeps growing.
                if (seen++ < counters[k])
                    continue;
                // Counted before the hasLink() test, so a pair that is already linked still uses
                // up its destination and later pairs do not shift.
                ++counters[k];
                const LinkInfo link{ms->getUID(), static_cast<std::int32_t>(sources[i].channelId), md->getUID(),
                                    static_cast<std::int32_t>(destinations[j].channelId)};
                if (!hasLink(link))
                    links.push_back(link);
                break;
            }
        }
    }
    if (CommandHistory* commands = history())
        commands->submit(std::make_unique<LinkVorbelsBundleCommand>(group, links, commands->context()));
}

// Chooses between the two Option gestures from the first selected object alone. Insertion is the
// default and stays armed if that object is not a port. A module with a port in use arms
// extraction instead; one without inputs or without outputs arms neither, as no cable could run
// through it.
void Scene::armOption() {
    optionInsertArmed = true;
    optionExtractArmed = false;
    std::vector<GLObject*> chosen;
    collectSelected(this, chosen);
    if (chosen.empty())
        return;
    auto* port = dynamic_cast<Connector*>(chosen.front());
    if (!port || !port->module)
        return;
    std::vector<ChannelInfo>& ins = port->module->getChannels(0);
    std::vector<ChannelInfo>& outs = port->module->getChannels(1);
    if (ins.empty() || outs.empty()) {
        optionInsertArmed = false;
        optionExtractArmed = false;
    } else if (anyConnected(ins) || anyConnected(outs)) {
        optionInsertArmed = false;
        optionExtractArmed = true;
    }
}

// Handles one object at a time: an output port whose box lies over a cable is recorded in
// insertionMatches under the cable's id. Matches gather over several calls, and endOptionStep()
// discards them if no cable was found.
void Scene::optionInsertStep(GLObject* object) {
    auto* q = dynamic_cast<Connector*>(object);
    if (!optionInsertArmed || !q || q->direction != Connector::Output || !q->module)
        return;
    const int left = static_cast<int>(q->position[0]), bottom = static_cast<int>(q->position[1]);
    std::vector<GLObject*> hits;
    hitBox(left, bottom, left + static_cast<int>(q->width), bottom + static_cast<int>(q->height), hits);
    Cable* w = nullptr;
    for (GLObject* h : hits)
        if ((w = dynamic_cast<Cable*>(h)))
            break;
    const std::string& uid = q->module->getUID();
    if (!w || !w->source || !w->destination || (w->source->module && w->source->module->getUID() == uid) ||
        (w->destination->module && w->destination->module->getUID() == uid))
        return;
    // An output channel claims one cable at most. If port index 2 is recorded for cable 7 and then
    // touches cable 9, the entry for 7 stays and none is made for 9.
    const bool channelTaken = std::any_of(insertionMatches.begin(), insertionMatches.end(),
                                          [q](const auto& m) { return m.second->index == q->index; });
    if (!channelTaken)
        insertionMatches[w->id] = q;
    for (GLObject* h : hits) {
        auto* cable = dynamic_cast<Cable*>(h);
        if (!cable || !cable->destination)
            continue;
        const auto match = insertionMatches.find(cable->id);
        // The record above is made without regard to kind, so a cable of another kind can have an
        // entry but is not highlighted, and optionInsertFinish() walks only the highlighted ones.
        if (match == insertionMatches.end() || match->second->kind != cable->destination->kind)
            continue;
        cable->setHover(true);
        // Later steps meet the same cable again; a second entry would make optionInsertFinish()
        // split it twice.
        if (std::find(highlightedCables.begin(), highlightedCables.end(), cable) == highlightedCables.end())
            highlightedCables.push_back(cable);
        optionFound_ = true;
    }
}

void Scene::endOptionStep() {
    if (optionFound_)
        return;
    for (Cable* cable : highlightedCables)
        cable->setHover(false);
    highlightedCables.clear();
    insertionMatches.clear();
}

// Replaces the matched cables by pairs that run through the one selected module. A cable from A:0
// to B:1, matched with input 0 and output 0 of M, becomes A:0 to M:0 and M:0 to B:1. With no body
// or several selected nothing is relinked, but the gesture state is still cleared.
void Scene::optionInsertFinish() {
    std::vector<GLObject*> chosen;
    collectSelected(this, chosen);
    std::size_t boxes = 0;
    Vorbel* m = nullptr;
    for (GLObject* o : chosen)
        if (auto* body = dynamic_cast<Body*>(o)) {
            ++boxes;
            m = body->module;
        }
    std::vector<LinkInfo> unlinks, links;
    for (Cable* w : highlightedCables) {
        w->setHover(false);
        const auto match = insertionMatches.find(w->id);
        if (match == insertionMatches.end() || boxes != 1 || !m)
            continue;
        Connector* inPort = nullptr;
        Connector* outPort = nullptr;
        for (GLObject* o : chosen) {
            auto* port = dynamic_cast<Connector*>(o);
            // The input has to hold the same rank within its kind as the matched output: the
            // second output of a kind goes with the second input.
            if (!port || port->kind != match->second->kind || port->indexInKind != match->second->indexInKind)
                continue;
            if (port->direction == Connector::Input && !inPort)
                inPort = port;
            if (port->direction == Connector::Output && !outPort)
                outPort = port;
        }
        if (!inPort || !outPort || inPort->kind != outPort->kind)
            continue;
        unlinks.push_back(w->link);
        const LinkInfo first{w->link.producerId, w->link.producerChannel, m->getUID(), inPort->index};
        const LinkInfo second{m->getUID(), outPort->index, w->link.listenerId, w->link.listenerChannel};
        if (!hasLink(first))
            links.push_back(first);
        if (!hasLink(second))
            links.push_back(second);
    }
    // Emptied before the commands run, because unlinking deletes cables and highlightedCables
    // would keep pointers to them.
    highlightedCables.clear();
    insertionMatches.clear();
    optionInsertArmed = false;
    CommandHistory* commands = history();
    if (!commands)
        return;
    if (!unlinks.empty())
        commands->submit(std::make_unique<UnlinkVorbelsBundleCommand>(group, unlinks, commands->context()));
    if (!links.empty())
        commands->submit(std::make_unique<LinkVorbelsBundleCommand>(group, links, commands->context()));
}

// Where the n-th input and the n-th output of a kind are both connected, the input's producer is
// linked straight to the output's listener: A:2 to M:0 and M:0 to B:1 become A:2 to B:1.
void Scene::optionExtract() {
    optionExtractArmed = false;
    std::vector<GLObject*> chosen;
    collectSelected(this, chosen);
    std::size_t boxes = 0;
    Vorbel* m = nullptr;
    std::map<std::int32_t, Connector*> remembered;
    for (GLObject* o : chosen) {
        if (auto* body = dynamic_cast<Body*>(o)) {
            ++boxes;
            m = body->module;
        } else if (auto* port = dynamic_cast<Connector*>(o)) {
            // Inputs and outputs share one map, so output keys are moved up by 1024: input 3 is
            // stored under 3, output 3 under 1027. This holds only while input indexes stay below
            // 1024.
            remembered[port->direction == Connector::Output ? port->index + 1024 : port->index] = port;
        }
    }
    if (boxes != 1 || !m)
        return;
    std::vector<LinkInfo> unlinks, links;
    for (int k = 0; k <= 4; ++k) {
        std::vector<ChannelInfo> ins, outs;
        m->getChannelsOfKind(0, k, ins);
        m->getChannelsOfKind(1, k, outs);
        for (std::size_t j = 0; j < ins.size() && j < outs.size(); ++j) {
            if (ins[j].connectionCount <= 0 || outs[j].connectionCount <= 0)
                continue;
            const auto inIt = remembered.find(static_cast<std::int32_t>(ins[j].channelId));
            const auto outIt = remembered.find(static_cast<std::int32_t>(outs[j].channelId) + 1024);
            if (inIt == remembered.end() || outIt == remembered.end())
                continue;
            std::vector<Cable*> a, b;
            for (const auto& [cid, cable] : inIt->second->cables)
                a.push_back(cable);
            for (const auto& [cid, cable] : outIt->second->cables)
                b.push_back(cable);
            // The counts come from the module and the cables from the drawn port, so both are
            // tested; a[0] and b[0] below must exist.
            if (a.empty() || b.empty())
                continue;
            unlinks.push_back(b[0]->link);
            unlinks.push_back(a[0]->link);
            links.push_back({a[0]->link.producerId, a[0]->link.producerChannel, b[0]->link.listenerId,
                             b[0]->link.listenerChannel});
            const auto e = static_cast<std::ptrdiff_t>(b.size()) - static_cast<std::ptrdiff_t>(a.size());
            for (std::ptrdiff_t i = 1; i <= e; ++i)
                unlinks.push_back(b[static_cast<std::size_t>(i)]->link);
            for (std::ptrdiff_t i = 1; i <= -e; ++i)
                unlinks.push_back(a[static_cast<std::size_t>(i)]->link);
        }
    }
    CommandHistory* commands = history();
    if (!commands)
        return;
    if (!unlinks.empty())
        commands->submit(std::make_unique<UnlinkVorbelsBundleCommand>(group, unlinks, commands->context()));
    if (!links.empty())
        commands->submit(std::make_unique<LinkVorbelsBundleCommand>(group, links, commands->context()));
}

} // namespace kestro
