#pragma once

#include "platform/au/AUElement.h"

#include <functional>
#include <memory>
#include <vector>

namespace kestro::au {

// The elements of one scope (global, input or output) of a unit.
class AUScope {
public:
    using ElementMaker = std::function<std::unique_ptr<AUElement>(UInt32 index)>;

    explicit AUScope(AudioUnitScope scope) : scope_(scope) {}

    AudioUnitScope GetScope() const { return scope_; }
    UInt32 GetNumberOfElements() const { return static_cast<UInt32>(elements_.size()); }
    AUElement* GetElement(UInt32 index) const {
        return index < elements_.size() ? elements_[index].get() : nullptr;
    }
    // Throws AUException(kAudioUnitErr_InvalidElement) when absent.
    AUElement& SafeGetElement(UInt32 index) const;

    // Host thread, not while rendering: adds elements made by make, or drops
    // the last ones.
    void SetNumberOfElements(UInt32 count, const ElementMaker& make);

private:
    AudioUnitScope scope_;
    std::vector<std::unique_ptr<AUElement>> elements_;
};

} // namespace kestro::au
