// Selection documents ("VorbelSelection"): the clipboard, the undo records
// of removed modules and the template of polyphonic voices.

#include "persistence/XMLSerializer.h"

#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/GroupWrapper.h"
#include "engine/sync/SyncSource.h"
#include "persistence/LayoutText.h"
#include "platform/log/TraceLog.h"

#include <tinyxml.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <set>

namespace kestro {

using namespace layout_text;

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
constexpr char kSelectionFailed[] = "Major error occurred while trying to save selection";

// Runs the writer steps; an exception stops them with the error shown.
// The closing tag is written in any case. True when all of it was written.
template <class Steps>
bool writeSelection(std::ostream& out, Steps&& steps) {
    // Lives until the function returns, so it covers the closing tag as well as what the steps
    // write.
    const ClassicNumbers classic(out);
    bool ok = true;
    // What the steps wrote before an exception stays in the stream, and the closing tag follows
    // it. The text may then be cut short, so a caller can use it only when the result is true.
    try {
        steps();
    } catch (const std::exception& e) {
        TraceLog::error(std::string(kSelectionFailed) + ": " + e.what());
        showMessage(kSelectionFailed, kMessageError);
        ok = false;
    }
    // The closing tag is written here, so the steps must write the matching opening tag
    // themselves.
    out << "</VorbelSelection>";
    out.flush();
    // Tested after the flush, because a buffered write may not fail until then. This also catches
    // failed writes inside the steps, which set the stream state without throwing.
    if (!out.good()) {
        TraceLog::error(std::string(kSelectionFailed) + ": the stream failed");
        ok = false;
    }
    return ok;
}

} // namespace

// Writes one module, the cables of its parent group that touch it, then its parameter and sync
// links. A null module gives false before anything is written, so the stream stays untouched,
// without even a closing tag.
bool XMLSerializer::saveSingleSelection(Vorbel* module, std::ostream& out) {
    TraceLog::info("--saveSingleSelection in");
    if (!module)
        return false;
    const bool ok = writeSelection(out, [&] {
        // Called inside the steps so that an exception from it is reported like one from the
        // writing. In that case no opening tag has been written yet.
        module->prepareSave();
        out << kDeclaration << "<VorbelSelection>\n";
        if (auto* group = dynamic_cast<VorbelGroup*>(module))
            saveVorbelGroup(out, group, 1);
        else
            saveVorbel(out, module, 1);
        // Cables belong to the parent group, not to the module, so a module without a parent has
        // none to write. One matching end is enough: the other end may be a module that this text
        // does not contain.
        if (VorbelGroup* parent = module->getParentGroup())
            for (const LinkInfo& link : parent->getLinks())
                if (link.producerId == module->getUID() || link.listenerId == module->getUID())
                    saveLink(out, link, 1);
        saveVorbelParameterLinks(out, module, false, nullptr);
        saveVorbelSyncLinks(out, module);
    });
    TraceLog::info("--saveSingleSelection group out");
    return ok;
}

// Writes the group and the cables it holds itself, unlike saveSingleSelection, which writes those
// of the parent. layoutLinks chooses how parameter links are written and is the counterpart of
// useLayoutLinkReader in loadSelection.
bool XMLSerializer::saveGroupSelection(VorbelGroup* group, std::ostream& out, bool layoutLinks) {
    TraceLog::info("--saveSelection group in");
    if (!group)
        return false;
    const bool ok = writeSelection(out, [&] {
        group->prepareSave();
        // A member, not a local: it stays set after the call. loadSelection derives it from its
        // own flag in the same way, while the other two save functions leave it as it was.
        keepWindowVisibility = !layoutLinks;
        out << kDeclaration << "<VorbelSelection>\n";
        saveVorbelGroup(out, group, 1);
        for (const LinkInfo& link : group->getLinks())
            saveLink(out, link, 1);
        if (layoutLinks) {
            saveParameterLinks(out, group, true);
            // A voice copied from this text follows what this group and its
            // modules follow.
            saveVorbelSyncLinks(out, group);
        } else {
            saveVorbelParameterLinks(out, group, false, nullptr);
            saveVorbelSyncLinks(out, group);
        }
    });
    TraceLog::info("--saveSelection group out");
    return ok;
}

// Writes any mix of modules and cables. loadSelection works through the elements in document
// order, so the modules go first and the cables, links, feedbacks and servers that name them by
// UID come after.
bool XMLSerializer::saveSelection(const std::vector<SelectedObject>& objects, std::ostream& out,
                                  bool withKeptCables) {
    TraceLog::info("--saveSelection objects in");
    const bool ok = writeSelection(out, [&] {
        VorbelGroup* parent = nullptr;
        bool anyModule = false;
        // The first object with a module decides the parent for the whole selection. With cables
        // only, parent stays null: the root gets no parentGroup attribute and withKeptCables has
        // no effect.
        for (const SelectedObject& object : objects)
            if (object.module) {
                parent = object.module->getParentGroup();
                anyModule = true;
                break;
            }
        out << kDeclaration;
        if (anyModule)
            out << "<VorbelSelection parentGroup=\"" << (parent ? parent->getUID() : std::string()) << "\">\n";
        else
            out << "<VorbelSelection>\n";

        // UIDs in the order the modules were written. The later passes look the modules up again
        // by UID and skip one that is not found.
        std::vector<std::string> selected;
        for (const SelectedObject& object : objects) {
            if (!object.module)
                continue;
            object.module->prepareSave();
            if (auto* group = dynamic_cast<VorbelGroup*>(object.module))
                saveVorbelGroup(out, group, 1);
            else
                saveVorbel(out, object.module, 1);
            selected.push_back(object.module->getUID());
        }
        // A second pass over the same list, since cables and modules may be mixed in it and a
        // cable must follow the modules it joins.
        for (const SelectedObject& object : objects)
            if (object.cable)
                saveLink(out, *object.cable, 1);
        if (withKeptCables && parent)
            saveKeptCables(out, parent, 1, [&selected](const LinkInfo& cable) {
                // One selected end suffices. With A and B selected, a kept cable from A to C is
                // written and one from C to D is not.
                const auto in = [&selected](const std::string& uid) {
                    return std::find(selected.begin(), selected.end(), uid) != selected.end();
                };
                return in(cable.producerId) || in(cable.listenerId);
            });
        // One list is shared by all calls, so a link between two selected modules can be
        // recognised when the second of them is reached.
        std::vector<WrittenParameterLink> written;
        for (const std::string& uid : selected)
            if (Vorbel* module = findVorbelByUID(uid))
                saveVorbelParameterLinks(out, module, true, &written);
        std::vector<Vorbel*> modules;
        for (const std::string& uid : selected)
            if (Vorbel* module = findVorbelByUID(uid)) {
                saveVorbelSyncLinks(out, module, true);
                modules.push_back(module);
            }
        // A removed source given back by its text leads its followers again.
        saveLedSyncLinks(out, modules);
        for (const std::string& uid : selected)
            if (Vorbel* module = findVorbelByUID(uid))
                saveVorbelMIDIFeedbacks(out, module, true);
        const std::set<std::string> exported(selected.begin(), selected.end());
        saveOSCServers(out, [&exported](const std::string& uid) { return exported.count(uid) != 0; });
    });
    TraceLog::info("--saveSelection objects out");
    return ok;
}

// Builds the objects of a selection text in target, then the cables and links between them. True
// does not mean that something was built: it is also returned for trailing text or a missing
// VorbelSelection element. False means no target or no root element. readProblems counts what went
// wrong, and lastObject is written only when an object was built.
bool XMLSerializer::loadSelection(const std::string& text, VorbelGroup* target, VorbelContext* instance,
                                  std::vector<Vorbel*>* windows, bool useLayoutLinkReader, Vorbel** lastObject,
                                  bool firstOnly) {
    windowsToReopen = windows;
    serializerInstance = instance;
    // These belong to one text. IDs left from an earlier load would make the link readers map to,
    // or accept, modules that this text did not give.
    renamedIds.clear();
    loadedIds.clear();
    readProblems = 0;
    keepWindowVisibility = !useLayoutLinkReader;
    if (!target) {
        problem("XMLSerializer::loadSelection has no group to build in");
        return false;
    }

    TiXmlDocument document;
    const char* stop = parseDocument(document, text.c_str());
    // A parse error is counted but does not end the load. Whatever elements the document holds are
    // still used, and only a missing root stops it below.
    if (!stop) {
        TraceLog::errorf("XMLSerializer::loadSelection: %s (line %d, column %d)", document.ErrorDesc(),
                         document.ErrorRow(), document.ErrorCol());
        ++readProblems;
    } else if (*stop != '\0' && *stop != '\n') {
        problem("XMLSerializer::loadSelection: text after the selection, nothing built");
        return true;
    }
    const TiXmlElement* root = document.FirstChildElement();
    if (!root) {
        problem("XMLSerializer::loadSelection: no selection in the text");
        return false;
    }
    // The group the objects were copied from. It is null when the root names no group that can be
    // found, and then no cable is dropped on its account.
    auto* origin = dynamic_cast<VorbelGroup*>(findVorbelByUID(attributeText(root, "parentGroup")));
    const TiXmlElement* selection = document.FirstChildElement("VorbelSelection");
    if (!selection) {
        problem("XMLSerializer::loadSelection: no VorbelSelection element, nothing built");
        return true;
    }

    Vorbel* last = nullptr;
    bool built = false;
    lateSyncLinks_.clear();
    lateHeldLinks_.clear();
    for (const TiXmlElement* child = selection->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string& name = child->ValueStr();
        // With firstOnly this turns false once an object is in target. A refused object does not
        // count: if A is refused, B is built and C is skipped. Cables are held back by the same
        // flag.
        const bool mayBuild = !firstOnly || !built;
        // The objects come first; what follows them sees them as read.
        if (name != "Vorbel" && name != "VorbelGroup" && name != "PolyphonyAdapter" && name != "DSPAdapter")
            buildLateSyncLinks();
        if (name == "Vorbel" && mayBuild) {
            if (Vorbel* module = buildVorbel(child, target)) {
                module->finishLoad();
                std::unique_ptr<Vorbel> owned(module);
                if (target->addChild(std::move(owned))) {
                    last = module;
                    built = true;
                } else {
                    problem("XMLSerializer::loadSelection: " + module->getUID() + " is in the group already");
                }
            }
        } else if (name == "VorbelGroup" && mayBuild) {
            if (VorbelGroup* group = buildVorbelGroup(child, target)) {
                // Set by hand because finishLoad runs before addChild puts the group into target.
                group->setParentGroup(target);
                group->finishLoad();
                std::unique_ptr<Vorbel> owned(group);
                if (target->addChild(std::move(owned))) {
                    last = group;
                    built = true;
                } else {
                    problem("XMLSerializer::loadSelection: " + group->getUID() + " is in the group already");
                }
            }
        } else if ((name == "PolyphonyAdapter" || name == "DSPAdapter") && mayBuild) {
            // The container is in target already; one left out keeps the
            // last object built before it.
            Vorbel* container =
                name == "PolyphonyAdapter" ? buildPolyphonyAdapter(child, target) : buildDSPAdapter(child, target);
            if (container) {
                last = container;
                built = true;
            }
        } else if (name == "Link" && mayBuild) {
            LinkInfo link;
            if (!buildLink(child, link))
                continue;
            // Cables to the connectors of the group the objects came from.
            if (origin && origin != target &&
                (link.listenerId == origin->getUID() || link.producerId == origin->getUID()))
                continue;
            // linkVorbels is tried only when the cable was not kept as an unbuilt one, and a
            // refusal there is counted as a problem.
            if (!keepPastedUnbuiltCable(child, link, target) && !target->linkVorbels(link, true))
                ++readProblems;
        } else if (name == "ParameterLink") {
            if (useLayoutLinkReader)
                buildParameterLink(child);
            else
                pasteParameterLink(child);
        } else if (name == "SyncLink") {
            if (useLayoutLinkReader)
                buildSyncLink(child);
            else if (!(firstOnly && built))
                pasteSyncLink(child);
        } else if (name == "MIDIFeedback") {
            if (!buildMIDIFeedback(child))
                keepPairOfMissingEnd(child, "MIDIFeedback");
        } else if (name == "OSCServer") {
            buildOSCServer(child);
        }
    }
    // Needed for a text that ends with its objects, where the loop met no later element to trigger
    // this. The held links come last, when all containers of the text have been read.
    buildLateSyncLinks();
    buildLateHeldLinks(false);
    if (lastObject && last)
        *lastObject = last;
    return true;
}

// Makes one parameter link using the UIDs the pasted modules have now. True also covers a link
// that exists already or is held by a container.
bool XMLSerializer::pasteParameterLink(const TiXmlElement* element) {
    const std::string producerRead = attributeText(element, "producerId");
    const std::string listenerRead = attributeText(element, "listenerId");
    const std::int32_t producerParam = leadingInt(attribute(element, "producerParamId"));
    const std::int32_t listenerParam = leadingInt(attribute(element, "listenerParamId"));
    // A UID that differs from the one read marks a renamed copy. If A was pasted as A2 and B
    // stayed outside, the link A to B becomes A2 to B, with only the producer changed.
    const std::string producerId = mapped(producerRead);
    const std::string listenerId = mapped(listenerRead);
    // A link between modules this text did not give (those after the first
    // of a replace with paste, say) is no part of what was pasted.
    if (!loadedIds.count(producerId) && !loadedIds.count(listenerId))
        return false;
    Vorbel* producer = findVorbelByUID(producerId);
    Vorbel* listener = findVorbelByUID(listenerId);
    if (producerId != producerRead && listenerId == listenerRead && producer) {
        // The copy of a producer whose listener stayed outside: keep an
        // existing link of the copy.
        ParameterLinkList pairs;
        producer->getLinks(pairs);
        // A parameter id has meaning only together with its owner, so both ends are compared by id
        // and owner UID.
        for (const auto& [p, l] : pairs)
            if (p && l && p->getId() == producerParam && p->getOwner() && p->getOwner()->getUID() == producerId &&
                l->getId() == listenerParam && l->getOwner() && l->getOwner()->getUID() == listenerId)
                return true;
    }
    if (!producer || !listener) {
        problem("Cannot find either the producer or the listener of this paramlink");
        return false;
    }
    Parameter* p = producer->getParameter(producerParam);
    Parameter* l = listener->getParameter(listenerParam);
    if (!p || !l)
        return false;
    // Held by a container when copied: held again while one still wraps the
    // group, else made, as a text that names no mark has it.
    if (attributeText(element, "held") == "true")
        if (GroupWrapper* holder = holderOfLinkAcross(producer, listener)) {
            holder->holdLink({producerId, producerParam, listenerId, listenerParam});
            return true;
        }
    return ParameterPool::instance().linkParameters(p, l, nullptr, false);
}

// Makes destination follow source, by their current UIDs. The tests run from the least to the most
// specific, and each one that returns leaves the destination's present source alone.
void XMLSerializer::pasteSyncLink(const TiXmlElement* element) {
    const std::string sourceRead = attributeText(element, "source");
    const std::string destinationRead = attributeText(element, "destination");
    const std::string sourceId = mapped(sourceRead);
    const std::string destinationId = mapped(destinationRead);
    // Between modules this text did not give (a source it names that was
    // refused, say, and an existing module of that UID), no part of what
    // was pasted: the undo of the paste would not take it back.
    if (!loadedIds.count(sourceId) && !loadedIds.count(destinationId))
        return;
    // Kept apart from the cast result: a null sourceModule means the module is missing, while a
    // null source may also mean a module that is no SyncSource.
    Vorbel* sourceModule = findVorbelByUID(sourceId);
    auto* source = dynamic_cast<SyncSource*>(sourceModule);
    Vorbel* destination = findVorbelByUID(destinationId);
    // A placeholder's kept link whose other end is gone for now.
    if ((!sourceModule || !destination) && keepPairOfMissingEnd(element, "SyncLink"))
        return;
    // If S was pasted as S2 and D outside already follows S, D stays with S instead of being taken
    // over by the copy.
    if (sourceId != sourceRead && destinationId == destinationRead && destination && destination->getSyncSource())
        return;
    if (!destination || (sourceModule && keepPlaceholderSyncLink(sourceModule, destination)))
        return;
    // A group leads only what lies inside it: the copy of a module pasted
    // out of the group it followed would follow it until the layout is
    // opened again, whose reader refuses the link.
    if (sourceModule && source && !canLead(sourceModule, destination)) {
        TraceLog::info("pasteSyncLink: the link " + sourceId + " -> " + destinationId +
                       " is left out, the group leads nothing outside it");
        return;
    }
    // The link is recorded on both sides: the destination knows its source, and the source lists
    // the destination as a listener.
    destination->setSyncSource(source);
    if (source)
        source->addListener(destination);
}

} // namespace kestro
