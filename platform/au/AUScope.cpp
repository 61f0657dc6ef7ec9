/*
 * Looks up a scope's elements by index and changes how many there are. Growing keeps the present
 * elements and calls make for each new index: going from 2 to 4 makes 2 and 3.
 */
#include "platform/au/AUScope.h"

#include "platform/au/AUConstants.h"
#include "platform/au/AUException.h"

namespace kestro::au {

AUElement& AUScope::SafeGetElement(UInt32 index) const {
    AUElement* e = GetElement(index);
    if (!e)
        throw AUException(kAudioUnitErr_InvalidElement);
    return *e;
}

void AUScope::SetNumberOfElements(UInt32 count, const ElementMaker& make) {
    if (count < elements_.size()) {
        elements_.resize(count);
        return;
    }
    elements_.reserve(count);
    while (elements_.size() < count)
        elements_.push_back(make(static_cast<UInt32>(elements_.size())));
}

} // namespace kestro::au
