#pragma once

#include "plugin/app/services/ServiceSingleton.h"

namespace kestro {

// The cache of loaded VST libraries. Nothing fills it yet; shutdown releases it.
class VSTDLLCache : public ServiceSingleton<VSTDLLCache> {
    friend class ServiceSingleton<VSTDLLCache>;
    VSTDLLCache() = default;
    ~VSTDLLCache() = default;
};

} // namespace kestro
