#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestro {

// The C++ type of one stored constructor argument.
enum class ArgType : std::uint8_t { Int, UInt, Bool, UShort };

// "int", "unsigned int", "bool" or "unsigned short".
constexpr const char* argTypeName(ArgType type) {
    switch (type) {
    case ArgType::Int: return "int";
    case ArgType::UInt: return "unsigned int";
    case ArgType::Bool: return "bool";
    case ArgType::UShort: return "unsigned short";
    }
    return "?";
}

struct GeneratorArg {
    ArgType type = ArgType::Int;
    std::int64_t value = 0; // wide enough for every argument type
};

// The constructor arguments a catalogue entry stores for its module class:
// the first `arity` values (0 to 3) are passed, in order; the constructor's
// defaults fill any parameter after them. Fixed when the table is compiled.
struct GeneratorArgs {
    static constexpr std::size_t kMaxArity = 3;

    std::uint8_t arity = 0;
    std::array<GeneratorArg, kMaxArity> values{};

    // Typed reads of value i. An index at or past the arity reads 0, which is
    // never passed to a constructor.
    int asInt(std::size_t i) const { return static_cast<int>(raw(i)); }
    unsigned asUInt(std::size_t i) const { return static_cast<unsigned>(raw(i)); }
    bool asBool(std::size_t i) const { return raw(i) != 0; }
    unsigned short asUShort(std::size_t i) const { return static_cast<unsigned short>(raw(i)); }
    ArgType typeAt(std::size_t i) const { return i < arity ? values[i].type : ArgType::Int; }

private:
    std::int64_t raw(std::size_t i) const { return i < arity ? values[i].value : 0; }
};

} // namespace kestro
