// The relations between modules: cables (Link), parameter links, sync
// links, MIDI feedback and the modules exported to OSC servers.

#include "persistence/XMLSerializer.h"

#include "engine/device/PluginDeviceInterface.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/UnknownVorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"
#include "engine/poly/DSPAdapter.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/sync/SyncSource.h"
#include "engine/util/StringUtils.h"
#include "persistence/HostedPluginModule.h"
#include "persistence/LayoutText.h"
#include "persistence/MIDIFeedbackDevice.h"
#include "persistence/OSCExports.h"
#include "platform/log/TraceLog.h"

#include <tinyxml.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace kestro {

using namespace layout_text;

namespace {

constexpr char kFeedbackKey[] = "MIDIFeedback";
constexpr char kSyncKey[] = "SyncLink";
// Links to the host device's own parameters below this id are made by the
// device itself.
constexpr std::int32_t kFirstStoredDeviceParameter = 64000;

bool isVirtualPair(Parameter* p, Parameter* l) {
    const auto* vp = dynamic_cast<VirtualParameter*>(p);
    const auto* vl = dynamic_cast<VirtualParameter*>(l);
    return (vp && vp->getTarget() == l) || (vl && vl->getTarget() == p);
}

bool isPluginDevice(Vorbel* module) { return dynamic_cast<PluginDeviceInterface*>(module) != nullptr; }
bool isMIDIDevice(Vorbel* module) { return dynamic_cast<MIDIFeedbackDevice*>(module) != nullptr; }

// held: a link a container holds across its group's edge, not made while
// the group is wrapped; only selection texts name such links.
void writeParameterLink(std::ostream& out, Parameter* p, Parameter* l, int depth = 1, bool held = false) {
    tabs(out, depth);
    out << "<ParameterLink producerId=\"" << p->getOwner()->getUID() << "\" producerParamId=\"" << p->getId()
        << "\" listenerId=\"" << l->getOwner()->getUID() << "\" listenerParamId=\"" << l->getId() << "\""
        << (held ? " held=\"true\"" : "") << "/>\n";
}

void writePair(std::ostream& out, const char* element, const std::string& source, const std::string& destination,
               int depth = 1) {
    tabs(out, depth);
    out << "<" << element << " source=\"" << source << "\" destination=\"" << destination << "\"/>\n";
}

// A saved cable of the host device keeps its MIDI pin when the number of
// audio pins changed since the save (audio pins come first). False when
// this unit's host device has no pin for the saved one: an audio channel or
// a MIDI port the host does not give in this flavour.
bool adjustDeviceChannel(Vorbel* device, int direction, std::int32_t& channel) {
    const char* total = direction == DirectionOutput ? "numOutputs" : "numInputs";
    const char* audio = direction == DirectionOutput ? "numAudioOutsToUse" : "numAudioInsToUse";
    if (!device || !isPluginDevice(device) || !device->hasAttribute(total))
        return true;
    const std::vector<ChannelInfo>& pins = device->getChannels(direction);
    if (leadingInt(device->getAttribute(total).c_str()) == static_cast<std::int32_t>(pins.size()))
        return true;
    const auto n = static_cast<std::int32_t>(
        std::count_if(pins.begin(), pins.end(), [](const ChannelInfo& c) { return c.kind == PortKind::Sample; }));
    const std::int32_t a = device->hasAttribute(audio) ? leadingInt(device->getAttribute(audio).c_str()) : 0;
    if (channel < a)
        return channel < n;
    channel = static_cast<std::int32_t>(static_cast<std::uint32_t>(channel) + static_cast<std::uint32_t>(n) -
                                        static_cast<std::uint32_t>(a));
    return channel >= 0 && static_cast<std::size_t>(channel) < pins.size();
}

// A placeholder holds the relations of its missing module as "source,
// destination" pairs, so that they are written back as they were read.
void keepPair(UnknownVorbel* holder, const char* key, const std::string& source, const std::string& destination) {
    std::string text;
    const std::string pair = source + "," + destination;
    if (!holder->getPrivateText(key, text) || text.empty()) {
        holder->setPrivateText(key, pair);
        return;
    }
    // A text pasted back onto the same placeholder names its pairs again.
    std::vector<std::string> ids;
    splitText(text, ",", ids);
    for (std::size_t i = 0; i + 1 < ids.size(); i += 2)
        if (ids[i] == source && ids[i + 1] == destination)
            return;
    holder->setPrivateText(key, text + "," + pair);
}

// The kept sync links of a placeholder whose ends both still exist and lie
// in the saved scope; a module that follows another source since is left
// to that one. withMissingEnds: also those whose other end is gone for now.
void writeKeptSyncLinks(std::ostream& out, UnknownVorbel* holder, const std::function<bool(Vorbel*)>& inScope,
                        int depth = 1, bool withMissingEnds = false) {
    std::string text;
    if (!holder->getPrivateText(kSyncKey, text))
        return;
    std::vector<std::string> ids;
    splitText(text, ",", ids);
    for (std::size_t i = 0; i + 1 < ids.size(); i += 2) {
        Vorbel* source = findVorbelByUID(ids[i]);
        Vorbel* destination = findVorbelByUID(ids[i + 1]);
        if (!source || !destination) {
            if (withMissingEnds)
                writePair(out, "SyncLink", ids[i], ids[i + 1], depth);
            continue;
        }
        if (!inScope(source) || !inScope(destination))
            continue;
        if (destination != holder && !dynamic_cast<UnknownVorbel*>(destination) && destination->getSyncSource())
            continue;
        writePair(out, "SyncLink", ids[i], ids[i + 1], depth);
    }
}

UnknownVorbel* keptSyncLinkHolderOf(Vorbel* source, Vorbel* destination) {
    if (auto* unknown = dynamic_cast<UnknownVorbel*>(destination))
        return unknown;
    return dynamic_cast<UnknownVorbel*>(source);
}

void writeKeptFeedbacks(std::ostream& out, UnknownVorbel* holder, const std::function<bool(Vorbel*)>& inScope,
                        bool withMissingEnds = false) {
    std::string text;
    if (!holder->getPrivateText(kFeedbackKey, text))
        return;
    std::vector<std::string> ids;
    splitText(text, ",", ids);
    for (std::size_t i = 0; i + 1 < ids.size(); i += 2) {
        Vorbel* source = findVorbelByUID(ids[i]);
        Vorbel* destination = findVorbelByUID(ids[i + 1]);
        if (source && destination ? inScope(source) && inScope(destination) : withMissingEnds)
            writePair(out, "MIDIFeedback", ids[i], ids[i + 1]);
    }
}

// Where a link end lies: the innermost container's group (a polyphonic
// container's first voice, a DSP adapter's group) that holds it, below the
// end itself; and whether it lies in a copied voice, whose links are made
// again from the first voice and are never written.
struct LinkEndPlace {
    VorbelGroup* contained = nullptr;
    bool inCopy = false;
};

// A copied voice names the container's group as its parent but is none of
// its children.
bool isVoiceCopy(const VorbelGroup* group, VorbelGroup* parent) {
    for (const auto& [uid, child] : parent->getChildren())
        if (const auto* poly = dynamic_cast<const PolyphonicVorbel*>(child.get())) {
            const std::vector<VorbelGroup*>& voices = poly->getVoices();
            if (voices.size() > 1 && std::find(voices.begin() + 1, voices.end(), group) != voices.end())
                return true;
        }
    return false;
}

LinkEndPlace placeOf(Vorbel* module) {
    LinkEndPlace place;
    for (Vorbel* at = module; VorbelGroup* parent = at->getParentGroup(); at = parent) {
        auto* group = dynamic_cast<VorbelGroup*>(at);
        if (!group)
            continue;
        if (group->isContained()) {
            if (at != module && !place.contained)
                place.contained = group;
        } else if (parent->findChild(group->getUID()) != group && isVoiceCopy(group, parent)) {
            place.inCopy = true;
            break;
        }
    }
    return place;
}

void collectWrappers(VorbelGroup* group, std::vector<GroupWrapper*>& out) {
    for (const auto& [uid, child] : group->getChildren()) {
        if (auto* nested = dynamic_cast<VorbelGroup*>(child.get()))
            collectWrappers(nested, out);
        if (auto* wrapper = dynamic_cast<GroupWrapper*>(child.get())) {
            out.push_back(wrapper);
            if (VorbelGroup* inner = wrapper->wrappedGroup())
                collectWrappers(inner, out);
        }
    }
}

// The links across the edges of the containers of module's layout that
// their wrapping dropped and that name module, outside them.
std::vector<GroupWrapper::RecordedLink> linksHeldFor(Vorbel* module) {
    VorbelGroup* top = module->getParentGroup();
    while (top && top->getParentGroup())
        top = top->getParentGroup();
    std::vector<GroupWrapper*> wrappers;
    if (top)
        collectWrappers(top, wrappers);
    std::vector<GroupWrapper::RecordedLink> held;
    for (GroupWrapper* wrapper : wrappers) {
        VorbelGroup* inner = wrapper->wrappedGroup();
        if (wrapper == module || (inner && inner->containsChild(module->getUID(), true)))
            continue;
        for (const GroupWrapper::RecordedLink& link : wrapper->droppedLinks())
            if (link.sourceUID == module->getUID() || link.targetUID == module->getUID())
                held.push_back(link);
    }
    return held;
}

} // namespace

GroupWrapper* XMLSerializer::holderOfLinkAcross(Vorbel* producer, Vorbel* listener) {
    VorbelGroup* top = producer->getParentGroup();
    while (top && top->getParentGroup())
        top = top->getParentGroup();
    std::vector<GroupWrapper*> wrappers;
    if (top)
        collectWrappers(top, wrappers);
    // The group's own parameters count as inside: an adapter holds their
    // links across its edge too.
    for (GroupWrapper* wrapper : wrappers) {
        VorbelGroup* inner = wrapper->wrappedGroup();
        const auto inside = [inner](Vorbel* end) { return end == inner || inner->containsChild(end->getUID(), true); };
        if (inner && inside(producer) != inside(listener))
            return wrapper;
    }
    return nullptr;
}

namespace {

// Module is top, inside it, or inside the group a container in it runs (a
// first voice, an adapter's group); a module the history holds for an undo
// is registered but none of these.
bool inLayoutOrItsContainers(Vorbel* module, VorbelGroup* top) {
    for (Vorbel* at = module; at;) {
        if (at == top)
            return true;
        auto* group = dynamic_cast<VorbelGroup*>(at);
        if (group && group->isContained()) {
            auto* container = dynamic_cast<GroupWrapper*>(findVorbelByUID(group->getContainerOwnerId()));
            if (!container || container->wrappedGroup() != group)
                return false;
            at = container;
            continue;
        }
        VorbelGroup* parent = at->getParentGroup();
        if (!parent || parent->findChild(at->getUID()) != at)
            return false;
        at = parent;
    }
    return false;
}

} // namespace

// --- cables ------------------------------------------------------------------------------------

void XMLSerializer::saveLink(std::ostream& out, const LinkInfo& link, int depth) {
    tabs(out, depth);
    out << "<Link producerId=\"" << link.producerId << "\" producerChannel=\""
        << static_cast<std::uint32_t>(link.producerChannel) << "\" listenerId=\"" << link.listenerId
        << "\" listenerChannel=\"" << static_cast<std::uint32_t>(link.listenerChannel) << "\"/>\n";
}

bool XMLSerializer::buildLink(const TiXmlElement* element, LinkInfo& link) {
    link.producerId = mapped(attributeText(element, "producerId"));
    link.listenerId = mapped(attributeText(element, "listenerId"));
    link.producerChannel = static_cast<std::int32_t>(leadingUnsigned(attribute(element, "producerChannel")));
    link.listenerChannel = static_cast<std::int32_t>(leadingUnsigned(attribute(element, "listenerChannel")));
    const std::int32_t savedProducer = link.producerChannel;
    const std::int32_t savedListener = link.listenerChannel;
    const bool producer = adjustDeviceChannel(findVorbelByUID(link.producerId), DirectionOutput, link.producerChannel);
    const bool listener = adjustDeviceChannel(findVorbelByUID(link.listenerId), DirectionInput, link.listenerChannel);
    if (producer && listener)
        return true;
    // A layout saved in another flavour: the host gives this unit no such
    // channel, which is no fault of the layout.
    TraceLog::infof("buildLink - cable %s:%d to %s:%d left out, the host gives no such channel here",
                    link.producerId.c_str(), static_cast<int>(savedProducer), link.listenerId.c_str(),
                    static_cast<int>(savedListener));
    return false;
}

// --- parameter links -----------------------------------------------------------------------------

bool XMLSerializer::inLinkScope(Vorbel* module, VorbelGroup* group, bool ignoreVoiceOwners) const {
    if (module == group)
        return true;
    if (!ignoreVoiceOwners)
        if (auto* voice = dynamic_cast<VorbelGroup*>(module); voice && voice->isPolyphonicVoice())
            return group->containsChild(voice->getPolyphonicOwnerId(), true);
    // The registry reaches the modules inside containers, which are no
    // children of the group, but it holds those of every instance the
    // process runs: another instance's modules are not this layout's.
    if (linkEndsByRegistry)
        return findVorbelByUID(module->getUID()) == module &&
               (!savedInstance || !module->getContext() || module->getContext() == savedInstance);
    // A container's group is no child of the group, yet a link across its
    // edge is the layout's: the host's state keeps it too.
    return group->containsChild(module->getUID(), true) || inLayoutOrItsContainers(module, group);
}

bool XMLSerializer::inSavedLayout(Vorbel* module) const {
    return savedTopGroup && module && inLayoutOrItsContainers(module, savedTopGroup);
}

bool XMLSerializer::inSavedTopGroup(Vorbel* module) const {
    return !savedTopGroup || module == savedTopGroup || savedTopGroup->containsChild(module->getUID(), true);
}

void XMLSerializer::writeParameterLinks(std::ostream& out, int depth,
                                        const std::function<bool(Vorbel*, Vorbel*)>& wanted) {
    // Owners in UID order, so that a layout is written the same way each time.
    std::map<std::string, Vorbel*> owners;
    for (const ParameterLinkPair& pair : ParameterPool::instance().getLinks())
        if (Vorbel* owner = pair.first ? pair.first->getOwnerModule() : nullptr)
            owners.emplace(owner->getUID(), owner);
    for (const auto& [uid, owner] : owners) {
        ParameterLinkList pairs;
        owner->getLinks(pairs);
        for (const auto& [p, l] : pairs) {
            Vorbel* listener = l ? l->getOwnerModule() : nullptr;
            if (!p || !listener || !wanted(owner, listener))
                continue;
            if ((isMIDIDevice(listener) && l->getId() >= 0) ||
                (isPluginDevice(listener) && l->getId() < kFirstStoredDeviceParameter))
                continue;
            if (isVirtualPair(p, l))
                continue;
            writeParameterLink(out, p, l, depth);
        }
    }
}

void XMLSerializer::saveParameterLinks(std::ostream& out, VorbelGroup* group, bool ignoreVoiceOwners) {
    writeParameterLinks(out, 1, [&](Vorbel* owner, Vorbel* listener) {
        if (!inLinkScope(owner, group, ignoreVoiceOwners) || !inLinkScope(listener, group, ignoreVoiceOwners))
            return false;
        // A copied voice's links are made again from the first voice; one
        // between two modules of a container's group is in its element.
        const LinkEndPlace from = placeOf(owner);
        const LinkEndPlace to = placeOf(listener);
        return !from.inCopy && !to.inCopy && !(from.contained && from.contained == to.contained);
    });
}

// Read with the group, before the container is made from it, so that every
// voice copied from it has them.
void XMLSerializer::saveContainedParameterLinks(std::ostream& out, VorbelGroup* group, int depth) {
    writeParameterLinks(out, depth, [group](Vorbel* owner, Vorbel* listener) {
        const LinkEndPlace from = placeOf(owner);
        const LinkEndPlace to = placeOf(listener);
        return !from.inCopy && !to.inCopy && from.contained == group && to.contained == group;
    });
}

void XMLSerializer::saveVorbelParameterLinks(std::ostream& out, Vorbel* module, bool withIncoming,
                                             std::vector<WrittenParameterLink>* writtenLinks) {
    const auto writeNew = [&](Parameter* p, Parameter* l, bool held = false) {
        Vorbel* listener = l ? l->getOwnerModule() : nullptr;
        if (!p || !l || !p->getOwner() || !listener || isVirtualPair(p, l) || isMIDIDevice(listener) ||
            isPluginDevice(listener))
            return;
        if (withIncoming && writtenLinks) {
            const WrittenParameterLink record{p->getOwner()->getUID(), p->getId(), listener->getUID(), l->getId()};
            if (std::find(writtenLinks->begin(), writtenLinks->end(), record) != writtenLinks->end())
                return;
            writtenLinks->push_back(record);
        }
        writeParameterLink(out, p, l, 1, held);
    };
    ParameterLinkList pairs;
    module->getLinks(pairs);
    for (const auto& [p, l] : pairs)
        writeNew(p, l);
    if (withIncoming) {
        ParameterLinkList touching;
        ParameterPool::instance().getLinksOfSource(module, touching);
        for (const auto& [p, l] : touching)
            writeNew(p, l);
        // Those a container holds for the module until its group is taken
        // out: a module given back by its text has them again.
        for (const GroupWrapper::RecordedLink& link : linksHeldFor(module)) {
            Vorbel* from = findVorbelByUID(link.sourceUID);
            Vorbel* to = findVorbelByUID(link.targetUID);
            if (from && to)
                writeNew(from->getParameter(link.sourceId), to->getParameter(link.targetId), true);
        }
    }
    // The inner modules' links from outside the group too: a group given
    // back by its text gets them back.
    if (auto* group = dynamic_cast<VorbelGroup*>(module))
        for (const auto& [uid, child] : group->getChildren())
            saveVorbelParameterLinks(out, child.get(), withIncoming, writtenLinks);
    // So do those across a container's edge into its first voice; the
    // links inside are in the container's element, the copies' made again.
    auto* wrapper = dynamic_cast<GroupWrapper*>(module);
    VorbelGroup* inner = wrapper ? wrapper->wrappedGroup() : nullptr;
    if (!inner)
        return;
    const auto inside = [inner](Vorbel* m) { return m == inner || inner->containsChild(m->getUID(), true); };
    std::vector<Vorbel*> wrapped;
    collectGroupVorbels(inner, wrapped);
    for (Vorbel* each : wrapped) {
        ParameterLinkList links;
        if (withIncoming)
            ParameterPool::instance().getLinksOfSource(each, links);
        else
            each->getLinks(links);
        for (const auto& [p, l] : links) {
            Vorbel* from = p ? p->getOwnerModule() : nullptr;
            Vorbel* to = l ? l->getOwnerModule() : nullptr;
            if (from && to && !(inside(from) && inside(to)) && !placeOf(from).inCopy && !placeOf(to).inCopy)
                writeNew(p, l);
        }
    }
}

bool XMLSerializer::buildParameterLink(const TiXmlElement* element) {
    Vorbel* producer = findVorbelByUID(mapped(attributeText(element, "producerId")));
    Vorbel* listener = findVorbelByUID(mapped(attributeText(element, "listenerId")));
    if (!producer || !listener) {
        problem("Cannot find either the producer or the listener of this paramlink");
        return false;
    }
    const std::int32_t producerParam = leadingInt(attribute(element, "producerParamId"));
    const std::int32_t listenerParam = leadingInt(attribute(element, "listenerParamId"));
    Parameter* p = producer->getParameter(producerParam);
    if (!p)
        if (auto* unknown = dynamic_cast<UnknownVorbel*>(producer))
            p = unknown->createParameter(producerParam);
    Parameter* l = listener->getParameter(listenerParam);
    if (!l)
        if (auto* unknown = dynamic_cast<UnknownVorbel*>(listener))
            l = unknown->createParameter(listenerParam);
    return p && l && ParameterPool::instance().linkParameters(p, l, nullptr, true);
}

// --- sync links -----------------------------------------------------------------------------------

// The links of a container's inner group (a polyphonic voice, a DSP
// adapter's group) are not reached from here: saveVorbelGroup writes them
// inside that group's element, so that they are in place before the
// container is made from it (its voices are copies of the first).
void XMLSerializer::saveSyncLinks(std::ostream& out, VorbelGroup* group, int depth, VorbelGroup* inner) {
    // A container's group is no child of the saved top group: it and what
    // it holds are in scope while its own element is written.
    // A source inside a container's group leads modules outside it too.
    const auto inScope = [this, inner](Vorbel* module) {
        return inSavedTopGroup(module) || (inner && (module == inner || inner->containsChild(module->getUID(), true))) ||
               (!inner && savedTopGroup && inLayoutOrItsContainers(module, savedTopGroup));
    };
    // The container's group names its own source as well, so that the
    // voices copied from it as read follow it too; a container that follows
    // for its group (a rate-mode adapter) is named in the document's list.
    if (group == inner) {
        auto* source = dynamic_cast<Vorbel*>(group->getSyncSource());
        Vorbel* container = findVorbelByUID(group->getContainerOwnerId());
        if (source && inScope(source) && (!container || container->getSyncSource() != group->getSyncSource()))
            writePair(out, "SyncLink", source->getUID(), group->getUID(), depth);
    }
    for (const auto& [uid, child] : group->getChildren()) {
        auto* source = dynamic_cast<Vorbel*>(child->getSyncSource());
        if (source && inScope(source))
            writePair(out, "SyncLink", source->getUID(), child->getUID(), depth);
        if (auto* unknown = dynamic_cast<UnknownVorbel*>(child.get()))
            writeKeptSyncLinks(out, unknown, inScope, depth);
        if (auto* nested = dynamic_cast<VorbelGroup*>(child.get()))
            saveSyncLinks(out, nested, depth, inner);
    }
}

void XMLSerializer::saveVorbelSyncLinks(std::ostream& out, Vorbel* module, bool withMissingEnds) {
    if (auto* source = dynamic_cast<Vorbel*>(module->getSyncSource()))
        writePair(out, "SyncLink", source->getUID(), module->getUID());
    if (auto* unknown = dynamic_cast<UnknownVorbel*>(module))
        writeKeptSyncLinks(out, unknown, [](Vorbel*) { return true; }, 1, withMissingEnds);
    // A contained group's element holds its links already.
    if (auto* group = dynamic_cast<VorbelGroup*>(module); group && !group->isContained())
        for (const auto& [uid, child] : group->getChildren())
            saveVorbelSyncLinks(out, child.get(), withMissingEnds);
}

namespace {

// The groups a container runs: every voice, an adapter's group.
std::vector<VorbelGroup*> groupsRunBy(Vorbel* module) {
    if (auto* container = dynamic_cast<PolyphonicVorbel*>(module))
        return container->getVoices();
    if (auto* adapter = dynamic_cast<DSPAdapter*>(module); adapter && adapter->getGroup())
        return {adapter->getGroup()};
    return {};
}

// Followers of the sources among the layout's modules outside the selected
// modules (their own links name their sources), the voices of containers
// and their modules included: no layout text names those of the copies.
void writeLedPairs(std::ostream& out, VorbelGroup* group, const std::set<Vorbel*>& sources,
                   const std::set<Vorbel*>& selected) {
    for (const auto& [uid, child] : group->getChildren()) {
        if (selected.count(child.get()))
            continue;
        auto* source = dynamic_cast<Vorbel*>(child->getSyncSource());
        if (source && sources.count(source))
            writePair(out, "SyncLink", source->getUID(), child->getUID());
        if (auto* nested = dynamic_cast<VorbelGroup*>(child.get()); nested && !nested->isContained())
            writeLedPairs(out, nested, sources, selected);
        for (VorbelGroup* inner : groupsRunBy(child.get())) {
            auto* followed = dynamic_cast<Vorbel*>(inner->getSyncSource());
            // A rate-mode adapter follows for its group: its own pair stands.
            if (followed && sources.count(followed) && followed != source)
                writePair(out, "SyncLink", followed->getUID(), inner->getUID());
            writeLedPairs(out, inner, sources, selected);
        }
    }
}

} // namespace

void XMLSerializer::saveLedSyncLinks(std::ostream& out, const std::vector<Vorbel*>& selected) {
    if (selected.empty())
        return;
    VorbelGroup* top = selected.front()->getParentGroup();
    while (top && top->getParentGroup())
        top = top->getParentGroup();
    if (!top)
        return;
    const std::set<Vorbel*> chosen(selected.begin(), selected.end());
    std::set<Vorbel*> sources;
    // The sources inside the selected containers' groups lead too.
    std::vector<Vorbel*> inside(selected.begin(), selected.end());
    for (std::size_t i = 0; i < inside.size(); ++i) {
        Vorbel* candidate = inside[i];
        if (dynamic_cast<SyncSource*>(candidate))
            sources.insert(candidate);
        if (auto* group = dynamic_cast<VorbelGroup*>(candidate))
            for (const auto& [uid, child] : group->getChildren())
                inside.push_back(child.get());
        for (VorbelGroup* inner : groupsRunBy(candidate))
            inside.push_back(inner);
    }
    if (!sources.empty())
        writeLedPairs(out, top, sources, chosen);
}

namespace {

// A group holding a missing module's placeholder is inactive for that one
// alone: the group's sync links stand, as the placeholder's own do, and as
// the edit that put the placeholder there left them.
bool activeButForPlaceholders(Vorbel* module) {
    auto* group = dynamic_cast<VorbelGroup*>(module);
    if (!group)
        return module->isActive();
    for (const auto& [uid, child] : group->getChildren())
        if (!dynamic_cast<UnknownVorbel*>(child.get()) && !activeButForPlaceholders(child.get()))
            return false;
    return true;
}

} // namespace

bool XMLSerializer::canLead(Vorbel* source, Vorbel* destination) {
    if (source->hasCapabilities(CapSyncSource))
        return true;
    // A group relays its source to what lies inside it, the groups its
    // containers run included: those name the group around the container
    // as their parent, though they are none of its children.
    for (Vorbel* at = destination->getParentGroup(); at; at = at->getParentGroup())
        if (at == source)
            return true;
    return false;
}

bool XMLSerializer::keepPlaceholderSyncLink(Vorbel* source, Vorbel* destination) {
    // A missing module cannot follow or lead; its placeholder keeps the link.
    UnknownVorbel* holder = keptSyncLinkHolderOf(source, destination);
    if (holder)
        keepPair(holder, kSyncKey, source->getUID(), destination->getUID());
    return holder != nullptr;
}

bool XMLSerializer::buildSyncLink(const TiXmlElement* element) {
    return buildSyncLink(attributeText(element, "source"), attributeText(element, "destination"));
}

bool XMLSerializer::buildSyncLink(const std::string& sourceRead, const std::string& destinationRead) {
    const std::string sourceId = mapped(sourceRead);
    const std::string destinationId = mapped(destinationRead);
    Vorbel* source = findVorbelByUID(sourceId);
    Vorbel* destination = findVorbelByUID(destinationId);
    if (!source || !destination)
        return false;
    if (keepPlaceholderSyncLink(source, destination))
        return true;
    auto* syncSource = dynamic_cast<SyncSource*>(source);
    const auto* hosted = dynamic_cast<HostedPluginModule*>(destination);
    const char* failure = nullptr;
    if (!activeButForPlaceholders(source))
        failure = "buildSyncLink, source is malfunctioning!";
    else if (!syncSource)
        failure = "buildSyncLink, source is NOT a Master!";
    else if (!canLead(source, destination))
        failure = "buildSyncLink, source is NOT in a state to be master!";
    else if (!activeButForPlaceholders(destination))
        failure = "buildSyncLink, destination is malfunctioning!";
    else if (!dynamic_cast<VorbelGroup*>(destination) &&
             !(hosted && hosted->getHostedPluginKind() != HostedPluginModule::kVST3) &&
             !destination->hasCapabilities(CapSyncFollower))
        failure = "buildSyncLink, destination is NOT a Slave!";
    if (failure) {
        problem(failure);
        return false;
    }
    destination->setSyncSource(syncSource);
    syncSource->addListener(destination);
    return true;
}

namespace {

// Adds the polyphonic containers whose first voice holds module. A group
// its parent neither holds nor runs is one a voice copy is read into, lent
// the voice's parent: the containers above it are not the copy's.
void addContainersAround(Vorbel* module, std::vector<PolyphonicVorbel*>& found) {
    auto* group = dynamic_cast<VorbelGroup*>(module);
    for (VorbelGroup* g = group ? group : module->getParentGroup(); g; g = g->getParentGroup()) {
        if (g->isContained()) {
            if (auto* container = dynamic_cast<PolyphonicVorbel*>(findVorbelByUID(g->getContainerOwnerId())))
                if (container->wrappedGroup() == g && std::find(found.begin(), found.end(), container) == found.end())
                    found.push_back(container);
        } else if (g->getParentGroup() && g->getParentGroup()->findChild(g->getUID()) != g) {
            return;
        }
    }
}

} // namespace

void XMLSerializer::buildLateSyncLinks() {
    const std::vector<LateSyncLink> links = std::move(lateSyncLinks_);
    lateSyncLinks_.clear();
    // A voice copies the containers inside it from their first voices, so
    // the order in which the containers copy theirs again does not matter.
    std::vector<PolyphonicVorbel*> toCopy;
    for (const LateSyncLink& link : links) {
        if (buildSyncLink(link.source, link.destination))
            addContainersAround(findVorbelByUID(mapped(link.destination)), toCopy);
        else
            problem("XMLSerializer::buildVorbelGroup: the sync link " + link.source + " -> " + link.destination +
                    " inside " + link.group + " could not be made (an end is missing or cannot take part)");
    }
    for (PolyphonicVorbel* container : toCopy)
        container->remakeCopies();
}

// --- MIDI feedback --------------------------------------------------------------------------------

namespace {

VorbelGroup* wrappedGroupOf(Vorbel* module) {
    auto* wrapper = dynamic_cast<GroupWrapper*>(module);
    return wrapper ? wrapper->wrappedGroup() : nullptr;
}

} // namespace

void XMLSerializer::saveMIDIFeedbacks(std::ostream& out, VorbelGroup* group) {
    // The placeholders inside a container's group keep theirs too: only the
    // group is written, so the document's list is where they are kept.
    const auto inScope = [this](Vorbel* module) {
        return !savedTopGroup || inLayoutOrItsContainers(module, savedTopGroup);
    };
    for (const auto& [uid, child] : group->getChildren()) {
        if (auto* device = dynamic_cast<MIDIFeedbackDevice*>(child.get())) {
            for (Vorbel* destination : device->getFeedbackDestinations())
                if (destination)
                    writePair(out, "MIDIFeedback", child->getUID(), destination->getUID());
        } else if (auto* unknown = dynamic_cast<UnknownVorbel*>(child.get())) {
            writeKeptFeedbacks(out, unknown, inScope);
        }
        if (auto* nested = dynamic_cast<VorbelGroup*>(child.get()))
            saveMIDIFeedbacks(out, nested);
        // The first voice only: the copies are made from its text, which
        // names no feedback.
        if (VorbelGroup* inner = wrappedGroupOf(child.get()))
            saveMIDIFeedbacks(out, inner);
    }
}

void XMLSerializer::saveVorbelMIDIFeedbacks(std::ostream& out, Vorbel* module, bool withMissingEnds) {
    if (auto* unknown = dynamic_cast<UnknownVorbel*>(module))
        writeKeptFeedbacks(out, unknown, [](Vorbel*) { return true; }, withMissingEnds);
    if (auto* device = dynamic_cast<MIDIFeedbackDevice*>(module)) {
        if (device->getDeviceKind() != 0) {
            for (Vorbel* source : device->getFeedbackSources())
                if (source)
                    writePair(out, "MIDIFeedback", source->getUID(), module->getUID());
        } else {
            for (Vorbel* destination : device->getFeedbackDestinations())
                if (destination)
                    writePair(out, "MIDIFeedback", module->getUID(), destination->getUID());
        }
    }
    if (auto* group = dynamic_cast<VorbelGroup*>(module))
        for (const auto& [uid, child] : group->getChildren())
            saveVorbelMIDIFeedbacks(out, child.get(), withMissingEnds);
    if (VorbelGroup* inner = wrappedGroupOf(module))
        saveVorbelMIDIFeedbacks(out, inner, withMissingEnds);
}

bool XMLSerializer::buildMIDIFeedback(const TiXmlElement* element) {
    const std::string sourceId = mapped(attributeText(element, "source"));
    const std::string destinationId = mapped(attributeText(element, "destination"));
    Vorbel* source = findVorbelByUID(sourceId);
    Vorbel* destination = findVorbelByUID(destinationId);
    if (!source || !destination)
        return false;
    auto* sourceDevice = dynamic_cast<MIDIFeedbackDevice*>(source);
    auto* destinationDevice = dynamic_cast<MIDIFeedbackDevice*>(destination);
    if (sourceDevice && destinationDevice) {
        sourceDevice->addMIDIFeedback(destination);
        destinationDevice->addFeedbackSource(source);
        return true;
    }
    auto* holder = dynamic_cast<UnknownVorbel*>(sourceDevice ? destination : source);
    if (!holder)
        return false;
    keepPair(holder, kFeedbackKey, sourceId, destinationId);
    return true;
}

bool XMLSerializer::keepPairOfMissingEnd(const TiXmlElement* element, const char* key) {
    const std::string sourceId = mapped(attributeText(element, "source"));
    const std::string destinationId = mapped(attributeText(element, "destination"));
    Vorbel* source = findVorbelByUID(sourceId);
    Vorbel* destination = findVorbelByUID(destinationId);
    auto* holder = dynamic_cast<UnknownVorbel*>(source ? source : destination);
    if ((source != nullptr) == (destination != nullptr) || !holder)
        return false;
    keepPair(holder, key, sourceId, destinationId);
    return true;
}

// --- OSC exports ----------------------------------------------------------------------------------

void XMLSerializer::saveOSCServers(std::ostream& out, const std::function<bool(const std::string& uid)>& isExported) {
    OSCExports* client = OSCExports::get();
    if (!client)
        return;
    std::vector<std::int32_t> ids;
    client->getServerIds(ids);
    for (const std::int32_t id : ids) {
        std::vector<std::string> uids;
        client->getServerVorbels(id, uids);
        std::vector<std::string> exported;
        for (const std::string& uid : uids)
            if (isExported(uid))
                exported.push_back(uid);
        std::string name;
        std::string address;
        std::uint32_t port = 0;
        if (exported.empty() || !client->getServer(id, name, address, port))
            continue;
        out << "\t<OSCServer name=\"";
        writeEscaped(out, name);
        out << "\" ipAddress=\"" << address << "\" portNumber=\"" << port << "\">\n";
        for (const std::string& uid : exported)
            out << "\t\t<OSCExport vorbelID=\"" << uid << "\"/>\n";
        out << "\t</OSCServer>\n";
    }
}

bool XMLSerializer::buildOSCServer(const TiXmlElement* element) {
    OSCExports* client = OSCExports::get();
    const std::string name = attributeText(element, "name");
    if (!client) {
        problem("XMLSerializer: no OSC client for the server " + name);
        return false;
    }
    std::vector<std::int32_t> ids;
    client->getServerIds(ids);
    std::int32_t server = 0;
    bool found = false;
    for (const std::int32_t id : ids) {
        std::string serverName;
        std::string address;
        std::uint32_t port = 0;
        if (client->getServer(id, serverName, address, port) && serverName == name) {
            server = id;
            found = true;
        }
    }
    if (!found &&
        !client->addServer(name, attributeText(element, "ipAddress"), leadingUnsigned(attribute(element, "portNumber")),
                           server)) {
        problem("XMLSerializer: the OSC server " + name + " could not be added");
        return false;
    }
    for (const TiXmlElement* e = element->FirstChildElement("OSCExport"); e; e = e->NextSiblingElement("OSCExport"))
        client->addVorbelToServer(server, mapped(attributeText(e, "vorbelID")));
    return true;
}

} // namespace kestro
