#pragma once

#include "platform/au/AUTypes.h"

#include <atomic>
#include <map>
#include <vector>

namespace kestro::au {

// One element (bus) of a scope and the parameter values it holds.
// Parameters come into being when first set; create them before rendering
// starts (construction, PostConstructor), since creating one allocates.
// Reading and writing the value of an existing parameter is lock-free and
// allowed from any thread.
class AUElement {
public:
    AUElement() = default;
    virtual ~AUElement();

    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    bool HasParameter(AudioUnitParameterID id) const { return parameters_.count(id) != 0; }
    // Throws AUException(kAudioUnitErr_InvalidParameter) for an unknown id.
    Float32 GetParameter(AudioUnitParameterID id) const;
    bool TryGetParameter(AudioUnitParameterID id, Float32& value) const;
    // Creates the parameter when it does not exist yet.
    void SetParameter(AudioUnitParameterID id, Float32 value);
    // False (and nothing changes) for an unknown id; never allocates.
    bool SetExistingParameter(AudioUnitParameterID id, Float32 value);

    UInt32 NumberOfParameters() const { return static_cast<UInt32>(parameters_.size()); }
    // Ascending ids.
    std::vector<AudioUnitParameterID> ParameterIDs() const;

private:
    std::map<AudioUnitParameterID, std::atomic<Float32>> parameters_;
};

} // namespace kestro::au
