#pragma once

#include "platform/au/AUBase.h"
#include "platform/au/AUConstants.h"
#include "platform/au/AUDispatch.h"
#include "platform/au/AUException.h"
#include "platform/au/ComponentCallArgs.h"

namespace kestro::au {

// The entry form of a unit class. A bundle's exported entry returns
// ComponentEntryPoint<Unit, lookup>::Dispatch(params, object).
//
// Open (-1): under the process-wide open lock, with new objects marked as
// entry-form instances, allocates and constructs the unit for the instance
// record in the parameters, runs its PostConstructor and stores the object
// in the record's storage; any failure deletes what was built and answers
// the error (AUException::statusOfCurrent). Close (-2): PreDestructor, then
// delete. Version (-4) and can-do (-3) are answered here. Every other
// selector goes to the unit's dispatch; without an object they answer
// paramErr.
template <class Unit, AudioComponentMethod (*lookup)(SInt16)>
class ComponentEntryPoint {
public:
    static_assert(std::is_base_of_v<AUBase, Unit>);

    static OSStatus Dispatch(ComponentParameters* params, Unit* object) {
        if (!params)
            return kAudio_ParamError;
        if (params->what == kComponentOpenSelect)
            return Open(*params);
        if (params->what == kComponentCanDoSelect) {
            if (!ComponentCallArgs::has(*params, 1))
                return kAudio_ParamError;
            const auto selector = ComponentCallArgs::arg<SInt16>(*params, 1, 0);
            return (selector >= kComponentVersionSelect && selector <= kComponentOpenSelect) || lookup(selector)
                       ? 1
                       : 0;
        }
        if (!object)
            return kAudio_ParamError;
        switch (params->what) {
        case kComponentCloseSelect: return Close(*params, object);
        case kComponentVersionSelect:
            try {
                return static_cast<OSStatus>(object->Version());
            } catch (...) {
                return AUException::statusOfCurrent();
            }
        default: return AUDispatch::EntryDispatch(*params, *object, lookup);
        }
    }

private:
    static OSStatus Open(ComponentParameters& params) {
        if (!ComponentCallArgs::has(params, 1))
            return kAudio_ParamError;
        const auto instance = ComponentCallArgs::arg<AudioComponentInstance>(params, 1, 0);
        try {
            ComponentBase::OpenScope scope(ComponentBase::InstanceKind::ComponentManager);
            auto* unit = new Unit(instance);
            try {
                if (static_cast<void*>(static_cast<AUBase*>(unit)) != static_cast<void*>(unit))
                    throw AUException(-1);
                unit->PostConstructor();
            } catch (...) {
                delete unit;
                throw;
            }
            if (instance)
                instance->storage = unit;
            return noErr;
        } catch (...) {
            return AUException::statusOfCurrent();
        }
    }

    static OSStatus Close(ComponentParameters& params, Unit* unit) {
        try {
            unit->PreDestructor();
        } catch (...) {
        }
        delete unit;
        if (ComponentCallArgs::has(params, 1))
            if (auto instance = ComponentCallArgs::arg<AudioComponentInstance>(params, 1, 0))
                instance->storage = nullptr;
        return noErr;
    }
};

} // namespace kestro::au
