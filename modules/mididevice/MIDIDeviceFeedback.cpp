// MIDI feedback. Feedback from an input device S to an output device D
// mirrors each link of S's controller parameter k (absolute 7-bit or 14-bit
// types only) to a target T by a link T -> D's parameter k, so whatever
// moves T moves the controller. A move that starts at S's parameter k
// reaches D's parameter k over T; D takes the value but does not report
// it, so the controller is not sent its own move back.

#include "modules/mididevice/MIDIDevice.h"

#include "engine/parameters/Parameter.h"

#include <algorithm>

namespace kestro {

bool MIDIDevice::mirrors(std::int32_t k) const {
    if (k < 0 || k >= kControllerCount)
        return false;
    const std::int32_t type = ccType(k);
    return type == Absolute7 || type == Absolute14;
}

void MIDIDevice::mirrorLink(MIDIDevice& destination, std::int32_t k, Parameter* target, std::int32_t type) {
    Parameter* mirrored = destination.getParameter(k);
    ParameterSource* owner = target ? target->getOwner() : nullptr;
    if (!mirrored || !owner)
        return;
    owner->addLink(target->getId(), mirrored);
    destination.setControllerType(k, type);
    destination.setParameter(mirrored, target);
    // Queues the value: the controller shows it from the next block on.
    destination.fireParameterUpdate(mirrored, true);
}

void MIDIDevice::unmirrorLink(MIDIDevice& destination, std::int32_t k, Parameter* target) {
    Parameter* mirrored = destination.getParameter(k);
    ParameterSource* owner = target ? target->getOwner() : nullptr;
    if (mirrored && owner)
        owner->removeLink(target->getId(), mirrored);
}

void MIDIDevice::addMIDIFeedback(Vorbel* destination) {
    auto* device = dynamic_cast<MIDIDevice*>(destination);
    if (!device || device == this ||
        std::find(feedbackDestinations_.begin(), feedbackDestinations_.end(), destination) !=
            feedbackDestinations_.end())
        return;
    feedbackDestinations_.push_back(destination);
    ParameterLinkList links;
    getLinks(links);
    for (const auto& [parameter, target] : links)
        if (parameter && mirrors(parameter->getId()))
            mirrorLink(*device, parameter->getId(), target, ccType(parameter->getId()));
}

void MIDIDevice::removeMIDIFeedback(Vorbel* destination) {
    const auto it = std::find(feedbackDestinations_.begin(), feedbackDestinations_.end(), destination);
    if (it == feedbackDestinations_.end())
        return;
    feedbackDestinations_.erase(it);
    auto* device = dynamic_cast<MIDIDevice*>(destination);
    if (!device)
        return;
    ParameterLinkList links;
    getLinks(links);
    for (const auto& [parameter, target] : links)
        if (parameter && mirrors(parameter->getId()))
            unmirrorLink(*device, parameter->getId(), target);
}

void MIDIDevice::addFeedbackSource(Vorbel* source) {
    if (source && std::find(feedbackSources_.begin(), feedbackSources_.end(), source) == feedbackSources_.end())
        feedbackSources_.push_back(source);
}

void MIDIDevice::removeFeedbackSource(Vorbel* source) { std::erase(feedbackSources_, source); }

void MIDIDevice::endAllFeedback() {
    const std::vector<Vorbel*> destinations = feedbackDestinations_;
    for (Vorbel* destination : destinations) {
        removeMIDIFeedback(destination);
        if (auto* device = dynamic_cast<MIDIDevice*>(destination))
            device->removeFeedbackSource(this);
    }
    const std::vector<Vorbel*> sources = feedbackSources_;
    for (Vorbel* source : sources)
        if (auto* device = dynamic_cast<MIDIDevice*>(source))
            device->removeMIDIFeedback(this);
    feedbackSources_.clear();
}

void MIDIDevice::addLink(std::int32_t id, Parameter* target) {
    MIDICCSource::addLink(id, target);
    if (!mirrors(id))
        return;
    for (Vorbel* destination : feedbackDestinations_)
        if (auto* device = dynamic_cast<MIDIDevice*>(destination))
            mirrorLink(*device, id, target, ccType(id));
}

void MIDIDevice::removeLink(std::int32_t id, Parameter* target) {
    MIDICCSource::removeLink(id, target);
    if (!mirrors(id))
        return;
    for (Vorbel* destination : feedbackDestinations_)
        if (auto* device = dynamic_cast<MIDIDevice*>(destination))
            unmirrorLink(*device, id, target);
}

void MIDIDevice::fireParameterUpdateQueued(Parameter* parameter, ParameterList& reached) {
    if (direction_ == 0) {
        MIDICCSource::fireParameterUpdateQueued(parameter, reached);
        return;
    }
    if (!parameter)
        return;
    if (!reached.empty() && reached.front() && reached.front()->getId() == parameter->getId() &&
        dynamic_cast<MIDIDevice*>(reached.front()->getOwner()))
        return;
    reached.push_back(parameter);
}

} // namespace kestro
