#pragma once

#include "platform/formulc/library/FormulaProgram.h"

#include <cstdint>
#include <string_view>

namespace kestro::formulc {

// Reads a formula text into a program, by recursive descent with one token
// of look-ahead. The text, the nesting and the evaluation stack are
// bounded, so a compiled program runs in the evaluators' fixed memory.
// Compiling allocates; not for the render thread.
class FormulaCompiler {
public:
    struct Result {
        FormulaProgram* program = nullptr;  // new[]-allocated bytes; free with release()
        int errorPosition = -1;             // byte of the fault, -1 on success
        std::uint32_t variableCount = 0;
        char message[192] = {};
    };

    // variables: the letters that name the inputs, in input order (at most 3).
    static Result compile(std::string_view text, std::string_view variables);
    static void release(const FormulaProgram* program);
    // The built-in names a registered function may not take.
    static bool isReservedName(std::string_view name);
    // The most values the stack may hold: what fits the working memory.
    static constexpr std::uint32_t kStackSlots = 4000 / sizeof(double);
};

} // namespace kestro::formulc
