#pragma once

#include "platform/formulc/library/FormulaProgram.h"

struct FormulaFunctionEntry;

namespace kestro::formulc {

// Runs a compiled program. Both forms compute in double precision with the
// same operations in the same order, so their results agree once rounded
// to float. Any thread, reentrant; no allocation; they write only to the
// memory they are given, which the compiler has checked is enough.
class FormulaEvaluator {
public:
    // stack: FormulaCompiler::kStackSlots doubles. Registered functions go
    // through table (NaN for a missing or mismatched entry).
    static double evaluate(const FormulaProgram& program, const FormulaFunctionEntry* table, double* stack,
                           void* user, const double inputs[3]);

    // areas: 8 blocks of kStackSlots doubles; the stack's slots are spread
    // over them, each slot a run of consecutive elements. Registered
    // functions go through the addresses the program holds.
    static void evaluateArray(const FormulaProgram& program, const float* const* inputs, float* output, int count,
                              double* const* areas);
};

} // namespace kestro::formulc
