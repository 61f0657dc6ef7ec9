/*
 * Keeps the listener list and the GUI side of MIDI learn. pollLearnedParameter arms on its first
 * call, then waits for the id that capture stores from the render thread; -1 means nothing
 * captured yet.
 */
#include "modules/midiconv/MIDIParamsSource.h"

#include <algorithm>

namespace kestro {

MIDIParamsSource::~MIDIParamsSource() {
    // A listener must not add or remove entries from within sourceDestroyed, because this loop is
    // iterating over the same vector.
    for (MIDIParamsSourceLifeListener* listener : listeners_)
        listener->sourceDestroyed();
}

void MIDIParamsSource::addListener(MIDIParamsSourceLifeListener* listener) {
    if (listener)
        listeners_.push_back(listener);
}

void MIDIParamsSource::removeListener(MIDIParamsSourceLifeListener* listener) {
    if (!listener)
        return;
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end())
        listeners_.erase(it);
}

bool MIDIParamsSource::pollLearnedParameter(Parameter** out) {
    if (!learning_) {
        learning_ = 1;
        return false;
    }
    const std::int32_t id = learnedParameterId_;
    if (id == -1)
        return false;
    if (out)
        *out = getParameter(id);
    // Disarming comes first: in the other order, a capture between the two stores would leave an
    // id for the next learn to return.
    learning_ = 0;
    learnedParameterId_ = -1;
    return true;
}

void MIDIParamsSource::cancelLearn() {
    learning_ = 0;
    learnedParameterId_ = -1;
}

bool MIDIParamsSource::isLearnSource() { return true; }

std::vector<MIDIParamsSource*> findLearnSources() {
    std::vector<Vorbel*> modules;
    getRegisteredVorbels(modules);
    std::vector<MIDIParamsSource*> sources;
    for (Vorbel* module : modules) {
        auto* source = dynamic_cast<MIDIParamsSource*>(module);
        if (source && source->isLearnSource() && source->getParentGroup())
            sources.push_back(source);
    }
    return sources;
}

} // namespace kestro
