/*
 * Keeps a bus's parameter values in an ordered map of atomics. Lookups never insert, so changing
 * an existing value leaves the map's structure alone; only SetParameter can add an entry, and that
 * must not overlap with other access to the map.
 */
#include "platform/au/AUElement.h"

#include "platform/au/AUConstants.h"
#include "platform/au/AUException.h"

namespace kestro::au {

AUElement::~AUElement() = default;

Float32 AUElement::GetParameter(AudioUnitParameterID id) const {
    const auto it = parameters_.find(id);
    if (it == parameters_.end())
        throw AUException(kAudioUnitErr_InvalidParameter);
    // Relaxed order suffices for a single value but promises no ordering between different
    // parameters.
    return it->second.load(std::memory_order_relaxed);
}

bool AUElement::TryGetParameter(AudioUnitParameterID id, Float32& value) const {
    const auto it = parameters_.find(id);
    if (it == parameters_.end())
        return false;
    value = it->second.load(std::memory_order_relaxed);
    return true;
}

void AUElement::SetParameter(AudioUnitParameterID id, Float32 value) {
    // try_emplace builds the atomic inside its map node, since atomics can be neither copied nor
    // moved.
    if (!SetExistingParameter(id, value))
        parameters_.try_emplace(id, value);
}

bool AUElement::SetExistingParameter(AudioUnitParameterID id, Float32 value) {
    const auto it = parameters_.find(id);
    if (it == parameters_.end())
        return false;
    it->second.store(value, std::memory_order_relaxed);
    return true;
}

std::vector<AudioUnitParameterID> AUElement::ParameterIDs() const {
    std::vector<AudioUnitParameterID> ids;
    ids.reserve(parameters_.size());
    for (const auto& entry : parameters_)
        ids.push_back(entry.first);
    return ids;
}

} // namespace kestro::au
