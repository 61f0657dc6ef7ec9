#pragma once

#include <cstdint>
#include <string_view>

namespace kestro::formulc {

// The process-wide names made callable with formu_fnew. Guarded by a
// mutex: registration and compiles run off the render thread, and the
// evaluators never read the registry (a program keeps what it needs).
class FunctionRegistry {
public:
    static constexpr int kMaxNameLength = 63;

    struct Function {
        int entry = -1;  // table entry, -1 when the name is not registered
        void* address = nullptr;
        int argumentCount = 0;
        int flag = 0;
    };

    // The entry the name takes (or keeps), or -1 with the reason in *why.
    static int add(std::string_view name, void* address, int argumentCount, int flag, const char** why);
    static Function find(std::string_view name);
};

} // namespace kestro::formulc
