// The six C entry points of formulc.so over the compiler, the evaluators
// and the registry.
#include "platform/formulc/library/Formulc.h"

#include "platform/formulc/library/FormulaCompiler.h"
#include "platform/formulc/library/FormulaEvaluator.h"
#include "platform/formulc/library/FunctionRegistry.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// if the library is built with hidden symbols.
#define FORMULC_EXPORT extern "C" __attribute__((visibility("default")))

using kestro::formulc::FormulaCompiler;
using kestro::formulc::FormulaProgram;

namespace {
namespace exports {

// Per thread, so compiles on two threads each read their own fault.
thread_local char errorText[256] = "";

// Copies the text, cut to 255 bytes if longer, so the source may be a temporary. Going through
// "%s" keeps a percent sign in a message from being read as a format.
void setError(const char* text) { std::snprintf(errorText, sizeof errorText, "%s", text); }

// The magic number is what tells a filled record from an empty one; a zeroed record fails the test
// and counts as holding no formula.
const FormulaProgram* programOf(const CompiledFormula* formula) {
    if (formula == nullptr || formula->magic != kestro::formulc::kFormulaMagic)
        return nullptr;
    return static_cast<const FormulaProgram*>(formula->program);
}

bool aligned(const void* p) { return p != nullptr && reinterpret_cast<std::uintptr_t>(p) % alignof(double) == 0; }

} // namespace exports
} // namespace

FORMULC_EXPORT CompiledFormula formu_translate(const char* text, const char* variables, int* length, int* error) {
    CompiledFormula formula;
    // Every failure path returns this zeroed record, which programOf then rejects.
    std::memset(&formula, 0, sizeof formula);
    if (text == nullptr) {
        exports::setError("error at byte 0: no formula text");
        if (length != nullptr)
            *length = 0;
        if (error != nullptr)
            *error = 0;
        return formula;
    }
    // Looks one byte past the limit, so an overlong text is never read to its end.
    const std::size_t size = strnlen(text, FORMULC_MAX_TEXT + 1);
    if (length != nullptr)
        *length = static_cast<int>(size);
    // Null variables mean a formula without inputs. For a text of 5000 bytes the compiler is
    // handed 4097, enough to see that it is over the limit.
    const FormulaCompiler::Result result =
        FormulaCompiler::compile({text, size}, variables != nullptr ? variables : "");
    if (error != nullptr)
        *error = result.errorPosition;
    if (result.program == nullptr) {
        exports::setError(result.message);
        return formula;
    }
    exports::setError("");
    // From here the record owns the program until formu_destrf. Copying the record copies only the
    // pointer, so just one of the copies may be destroyed.
    formula.magic = kestro::formulc::kFormulaMagic;
    formula.stackSlots = result.program->stackSlots;
    formula.instructionCount = result.program->instructionCount;
    formula.variableCount = result.variableCount;
    formula.program = result.program;
    return formula;
}

FORMULC_EXPORT void formu_destrf(CompiledFormula* formula) {
    if (formula == nullptr)
        return;
    if (const FormulaProgram* program = exports::programOf(formula))
        FormulaCompiler::release(program);
    // Clearing the magic number makes a second call on the same record find no program to release.
    std::memset(formula, 0, sizeof *formula);
}

// The pointer leads to the calling thread's own buffer, which its next compile or registration
// overwrites; copy the text to keep it.
FORMULC_EXPORT const char* formu_fget_error(void) { return exports::errorText; }

FORMULC_EXPORT int formu_fnew(const char* name, void* function, int argumentCount, int flag) {
    if (name == nullptr) {
        exports::setError("no function name");
        return -1;
    }
    // Reading one byte past the limit lets the registry refuse a name that is too long, instead of
    // registering its first 63 characters.
    const std::string_view word(name, strnlen(name, kestro::formulc::FunctionRegistry::kMaxNameLength + 1));
    if (FormulaCompiler::isReservedName(word)) {
        exports::setError("the name is taken by a built-in function or constant");
        return -1;
    }
    const char* why = "";
    // The registry sets the reason only on failure, hence the empty text beforehand.
    const int entry = kestro::formulc::FunctionRegistry::add(word, function, argumentCount, flag, &why);
    exports::setError(entry < 0 ? why : "");
    return entry;
}

FORMULC_EXPORT double formu_value2(const CompiledFormula* formula, const FormulaFunctionEntry* table,
                                   void* workingMemory, void* user, float x, float y, float z) {
    const FormulaProgram* program = exports::programOf(formula);
    if (program == nullptr || !exports::aligned(workingMemory))
        return std::numeric_limits<double>::quiet_NaN();
    const double inputs[3] = {x, y, z};
    return kestro::formulc::FormulaEvaluator::evaluate(*program, table, static_cast<double*>(workingMemory), user,
                                                       inputs);
}

FORMULC_EXPORT int formu_valueArrayXYZ(const CompiledFormula* formula, const float* const* inputs, float* output,
                                       int count, void* const* areas) {
    const FormulaProgram* program = exports::programOf(formula);
    if (program == nullptr || output == nullptr || areas == nullptr)
        return -1;
    for (int a = 0; a < FORMULC_ARRAY_AREAS; ++a)
        if (!exports::aligned(areas[a]))
            return -1;
    // Only inputs the program reads must be present. A mask of 5 requires inputs[0] and inputs[2],
    // and a constant formula accepts a null inputs pointer.
    for (int v = 0; v < 3; ++v)
        if ((program->variableMask & (1u << v)) != 0 && (inputs == nullptr || inputs[v] == nullptr))
            return -1;
    // Tested after the pointers, so a count of 0 with a missing area still answers -1.
    if (count <= 0)
        return 0;
    kestro::formulc::FormulaEvaluator::evaluateArray(*program, inputs, output, count,
                                                      reinterpret_cast<double* const*>(areas));
    return count;
}
