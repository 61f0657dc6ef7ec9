/*
 * Carries MIDI state from a module leaving its place to the one taking it. take() copies
 * controller types, parameter links and feedback peers out of the outgoing module, and handTo()
 * applies what fits the incoming one's type. Links and peers are held as raw pointers, so the
 * object must be used while those targets still live; FeedbackRecord keeps UIDs instead and can
 * wait longer.
 */
#include "editing/ReplaceHandOver.h"

#include "engine/module/UnknownVorbel.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "persistence/MIDICCSourceDevice.h"
#include "persistence/MIDIFeedbackDevice.h"

namespace kestro {

namespace {
namespace hand_over {

constexpr char kCCTypes[] = "CCTypes";
constexpr char kMissingInput[] = "MidiInput_";

// Null, also for a null module, unless it is an UnknownVorbel whose missing type contains the
// marker anywhere in its text.
UnknownVorbel* missingInputPlaceholder(Vorbel* module) {
    auto* unknown = dynamic_cast<UnknownVorbel*>(module);
    return unknown && unknown->getMissingType().find(kMissingInput) != std::string::npos ? unknown : nullptr;
}

} // namespace hand_over
} // namespace

ReplaceHandOver ReplaceHandOver::take(Vorbel* outgoing, bool undoSide) {
    ReplaceHandOver h;
    if (!outgoing)
        return h;
    if (auto* source = dynamic_cast<MIDICCSourceDevice*>(outgoing)) {
        h.ccSource_ = true;
        h.ccBaseId_ = source->getCCBaseId();
        outgoing->prepareSave();
    } else if (!undoSide && hand_over::missingInputPlaceholder(outgoing)) {
        h.ccSource_ = true;
    }
    if (h.ccSource_ && outgoing->hasAttribute(hand_over::kCCTypes)) {
        h.hasCCTypes_ = true;
        h.ccTypes_ = outgoing->getAttribute(hand_over::kCCTypes);
    }
    ParameterLinkList links;
    outgoing->getLinks(links);
    // The module's own end is kept as an id, as the incoming module has parameters of its own.
    for (const auto& [own, target] : links)
        if (own && target)
            h.links_.emplace_back(own->getId(), target);
    if (auto* device = dynamic_cast<MIDIFeedbackDevice*>(outgoing)) {
        h.feedbackDirection_ = device->getDeviceKind();
        h.feedbackPeers_ = h.feedbackDirection_ == 0 ? device->getFeedbackDestinations() : device->getFeedbackSources();
    }
    return h;
}

void ReplaceHandOver::handTo(Vorbel* incoming, bool undoSide) const {
    if (!incoming)
        return;
    ParameterPool& pool = ParameterPool::instance();
    if (ccSource_) {
        if (auto* source = dynamic_cast<MIDICCSourceDevice*>(incoming)) {
            // Moves ids from the old base to the new: with base 100 going out and 300 coming in
            // the shift is 200, so id 105 links as 305. An id the incoming source lacks is
            // skipped.
            const std::int32_t shift = source->getCCBaseId() - ccBaseId_;
            for (const auto& [id, target] : links_)
                if (Parameter* own = incoming->getParameter(id + shift))
                    pool.linkParameters(own, target, nullptr, true);
            if (hasCCTypes_) {
                incoming->setAttribute(hand_over::kCCTypes, ccTypes_);
                incoming->finishLoad();
            }
        } else if (UnknownVorbel* placeholder = undoSide ? hand_over::missingInputPlaceholder(incoming) : nullptr) {
            // A placeholder's ids count from 0, so the base is taken off: id 305 with base 300
            // becomes 5. Parameters it lacks are created for the link.
            for (const auto& [id, target] : links_) {
                Parameter* own = placeholder->getParameter(id - ccBaseId_);
                if (!own)
                    own = placeholder->createParameter(id - ccBaseId_);
                if (own)
                    pool.linkParameters(own, target, nullptr, true);
            }
            if (hasCCTypes_)
                placeholder->setAttribute(hand_over::kCCTypes, ccTypes_);
        }
    }
    auto* device = dynamic_cast<MIDIFeedbackDevice*>(incoming);
    // The peers fit only a device of the same direction as the one that left.
    if (!device || feedbackPeers_.empty() || device->getDeviceKind() != feedbackDirection_)
        return;
    for (Vorbel* peer : feedbackPeers_)
        connect(incoming, peer, feedbackDirection_);
}

void ReplaceHandOver::connect(Vorbel* module, Vorbel* peer, std::int32_t direction) {
    auto* device = dynamic_cast<MIDIFeedbackDevice*>(module);
    auto* other = dynamic_cast<MIDIFeedbackDevice*>(peer);
    if (!device || !other || device->getDeviceKind() != direction)
        return;
    // Both ends are told, since each device keeps its own list: direction 0 lists destinations,
    // the other direction sources.
    if (direction == 0) {
        device->addMIDIFeedback(peer);
        other->addFeedbackSource(module);
    } else {
        device->addFeedbackSource(peer);
        other->addMIDIFeedback(module);
    }
}

ReplaceHandOver::FeedbackRecord ReplaceHandOver::FeedbackRecord::of(Vorbel* module) {
    FeedbackRecord record;
    auto* device = dynamic_cast<MIDIFeedbackDevice*>(module);
    if (!device)
        return record;
    record.direction = device->getDeviceKind();
    for (Vorbel* peer : record.direction == 0 ? device->getFeedbackDestinations() : device->getFeedbackSources())
        if (peer)
            record.peers.push_back(peer->getUID());
    return record;
}

// Peers that can't be found any more are passed over; an empty record does nothing.
void ReplaceHandOver::FeedbackRecord::restore(Vorbel* module) const {
    for (const std::string& uid : peers)
        if (Vorbel* peer = findVorbelByUID(uid))
            connect(module, peer, direction);
}

} // namespace kestro
