#pragma once

#include "platform/formulc/library/Formulc.h"

#include <cstdint>
#include <string>

namespace kestro::formulc::test {

// A formula compiled over x, y, z for the lifetime of the object.
class CompiledText {
public:
    explicit CompiledText(const std::string& text, const char* variables = "xyz")
        : formula(formu_translate(text.c_str(), variables, &length, &error)), message(formu_fget_error()) {}
    ~CompiledText() { formu_destrf(&formula); }
    CompiledText(const CompiledText&) = delete;
    CompiledText& operator=(const CompiledText&) = delete;

    bool ok() const { return error == -1; }

    int length = -2;
    int error = -2;
    CompiledFormula formula;
    std::string message;  // formu_fget_error right after the compile
};

// The working memory of formu_value2.
struct alignas(8) WorkingMemory {
    unsigned char bytes[FORMULC_AREA_BYTES] = {};
};

// The array form's eight areas and the record that points to them.
struct ArrayAreas {
    ArrayAreas() {
        for (int a = 0; a < FORMULC_ARRAY_AREAS; ++a)
            record[a] = areas[a].bytes;
    }
    WorkingMemory areas[FORMULC_ARRAY_AREAS];
    void* record[FORMULC_ARRAY_AREAS];
};

} // namespace kestro::formulc::test
