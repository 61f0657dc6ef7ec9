// The parameter links a polyphonic container or DSP adapter holds across
// its group's edge, kept inside the container's element (in layouts and in
// selection texts) so that taking the group out after a reopen or an undo
// makes them again.

#include "persistence/XMLSerializer.h"

#include "engine/module/UnknownVorbel.h"
#include "engine/module/Vorbel.h"
#include "engine/poly/GroupWrapper.h"
#include "persistence/LayoutText.h"

#include <tinyxml.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace kestro {

using namespace layout_text;

namespace {

constexpr char kHeldLinkElement[] = "HeldParameterLink";

std::string heldLinkText(const std::string& producer, std::int32_t p, const std::string& listener, std::int32_t l) {
    return producer + ":" + std::to_string(p) + " -> " + listener + ":" + std::to_string(l);
}

} // namespace

void XMLSerializer::saveHeldParameterLinks(std::ostream& out, const GroupWrapper& container, int depth) {
    // A layout names only its own modules: one deleted while the link was
    // held is the history's, whose undo gives the link back. A selection
    // (a removed container's undo) keeps every link the record holds.
    const auto named = [this](const std::string& uid) {
        Vorbel* module = findVorbelByUID(uid);
        return savedTopGroup ? inSavedLayout(module) : module != nullptr;
    };
    // In the order of their ends, so that a layout is written the same way
    // however the record came to hold them: an undo holds a link again
    // after those held meanwhile.
    std::vector<const GroupWrapper::RecordedLink*> ordered;
    for (const GroupWrapper::RecordedLink& link : container.droppedLinks())
        if (named(link.sourceUID) && named(link.targetUID))
            ordered.push_back(&link);
    std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return std::tie(a->sourceUID, a->sourceId, a->targetUID, a->targetId) <
               std::tie(b->sourceUID, b->sourceId, b->targetUID, b->targetId);
    });
    for (const GroupWrapper::RecordedLink* held : ordered) {
        const GroupWrapper::RecordedLink& link = *held;
        tabs(out, depth);
        out << '<' << kHeldLinkElement << " producerId=\"" << link.sourceUID << "\" producerParamId=\"" << link.sourceId
            << "\" listenerId=\"" << link.targetUID << "\" listenerParamId=\"" << link.targetId << "\"/>\n";
    }
}

void XMLSerializer::readHeldParameterLinks(const TiXmlElement* element, const std::string& containerUID) {
    for (const TiXmlElement* child = element->FirstChildElement(kHeldLinkElement); child;
         child = child->NextSiblingElement(kHeldLinkElement))
        lateHeldLinks_.push_back({containerUID, attributeText(child, "producerId"),
                                  leadingInt(attribute(child, "producerParamId")), attributeText(child, "listenerId"),
                                  leadingInt(attribute(child, "listenerParamId"))});
}

void XMLSerializer::buildLateHeldLinks(bool documentOnly) {
    const std::vector<LateHeldLink> links = std::move(lateHeldLinks_);
    lateHeldLinks_.clear();
    // A layout's links name only modules it built: the registry also holds
    // those of other layouts and of the history. A selection's name the
    // layout's modules around it too.
    const auto read = [this, documentOnly](const std::string& uid) {
        return documentOnly && !loadedIds.count(uid) ? nullptr : findVorbelByUID(uid);
    };
    const auto parameterOf = [](Vorbel* module, std::int32_t id) {
        Parameter* parameter = module->getParameter(id);
        if (!parameter)
            if (auto* unknown = dynamic_cast<UnknownVorbel*>(module))
                parameter = unknown->createParameter(id);
        return parameter;
    };
    for (const LateHeldLink& link : links) {
        const std::string producerId = mapped(link.producer);
        const std::string listenerId = mapped(link.listener);
        const std::string what = "XMLSerializer: the held parameter link " +
                                 heldLinkText(link.producer, link.producerParam, link.listener, link.listenerParam) +
                                 " of " + link.container;
        auto* container = dynamic_cast<GroupWrapper*>(read(link.container));
        Vorbel* producer = read(producerId);
        Vorbel* listener = read(listenerId);
        if (!container || !producer || !listener) {
            problem(what + " names a module that is not there, left out");
            continue;
        }
        if (!parameterOf(producer, link.producerParam) || !parameterOf(listener, link.listenerParam)) {
            problem(what + " names a parameter its module lacks, left out");
            continue;
        }
        container->holdLink({producerId, link.producerParam, listenerId, link.listenerParam});
    }
}

} // namespace kestro
