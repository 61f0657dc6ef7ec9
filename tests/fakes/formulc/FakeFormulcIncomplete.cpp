// A formula library that lacks formu_valueArrayXYZ and what follows it:
// the binding must stop at the first missing entry point and name it.
#include "platform/formulc/library/Formulc.h"

#include <cstring>

extern "C" CompiledFormula formu_translate(const char*, const char*, int*, int* error) {
    CompiledFormula f;
    std::memset(&f, 0, sizeof f);
    if (error != nullptr)
        *error = 0;
    return f;
}

extern "C" void formu_destrf(CompiledFormula*) {}

extern "C" const char* formu_fget_error(void) { return "fake"; }
