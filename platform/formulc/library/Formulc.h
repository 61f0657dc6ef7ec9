#pragma once

/* The formula library's C interface: six entry points, exported by
 * formulc.so (formulc.bundle/Contents/x86_64-linux/formulc.so).
 *
 * A formula is compiled once (off the render thread) into a record that
 * points to its program, then evaluated any number of times, from any
 * thread at once: the evaluators read only the program and the working
 * memory they are given, never allocate and never write outside it.
 *
 * Working memory must be 8-byte aligned (as malloc gives it). */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest formula text, in bytes. */
#define FORMULC_MAX_TEXT 4096
/* Deepest nesting of parentheses, calls, signs and ^ chains. */
#define FORMULC_MAX_DEPTH 128
/* Working memory of formu_value2, and of each area of the array form. */
#define FORMULC_AREA_BYTES 4000
/* Areas the array form is given (a record of this many pointers). */
#define FORMULC_ARRAY_AREAS 8
/* First table entry a registered name takes; entries run up to 255. */
#define FORMULC_FIRST_USER_ENTRY 20
#define FORMULC_TABLE_ENTRIES 256

/* Opaque to callers: the program lives behind it. A zero-filled record
 * holds no formula. */
typedef struct CompiledFormula {
    uint32_t magic;
    uint32_t stackSlots;
    uint32_t instructionCount;
    uint32_t variableCount;
    const void* program;
    unsigned char reserved[200];
} CompiledFormula;

/* One callable function of a table handed to formu_value2. */
typedef struct FormulaFunctionEntry {
    const void* unused;    /* never read */
    void* function;        /* double f(double...), or double f(void* user, double...) when flag is 1 */
    int32_t argumentCount;
    int32_t flag;          /* 1: the user pointer comes first */
} FormulaFunctionEntry;

/* Compiles text (zero-terminated) over the variables named by the letters of
 * variables (at most three, "xyz" for x, y, z). *length receives the
 * text's length in bytes (a text past the limit is read only to byte
 * FORMULC_MAX_TEXT + 1); *error -1 on success, else the byte position of
 * the fault (then the record holds no program and formu_fget_error tells
 * why). Either pointer may be null. Not for the render thread. */
CompiledFormula formu_translate(const char* text, const char* variables, int* length, int* error);

/* Frees the program behind formula and zeroes the record; a zero-filled
 * record is left alone. Not while an evaluator uses it. */
void formu_destrf(CompiledFormula* formula);

/* What went wrong with the calling thread's last compile or registration
 * ("" after a success); reading does not change it. */
const char* formu_fget_error(void);

/* Makes name callable with argumentCount arguments (0 to 4) in formulas
 * compiled from now on. New names take table entries 20, 21, ... in order;
 * a name registered again keeps its entry and takes the new function.
 * Answers the entry, or -1 (formu_fget_error tells why). Not for the render
 * thread. */
int formu_fnew(const char* name, void* function, int argumentCount, int flag);

/* The formula's value at x, y, z (widened to double). Registered functions
 * are called through table (FORMULC_TABLE_ENTRIES entries, by their entry
 * number), with user first where an entry's flag is 1; a missing table or an
 * entry without a function or with another argument count gives NaN. workingMemory: FORMULC_AREA_BYTES bytes. NaN when the
 * record holds no formula or the memory is missing or misaligned. Any
 * thread; no allocation. */
double formu_value2(const CompiledFormula* formula, const FormulaFunctionEntry* table, void* workingMemory,
                    void* user, float x, float y, float z);

/* Writes count results to output, element i from element i of the arrays
 * that inputs points to (x, y, z; an unused one may be null), each result
 * rounded to float. Registered functions are called through the addresses
 * they had when the formula was compiled, with a null user pointer. areas:
 * the address of FORMULC_ARRAY_AREAS pointers to FORMULC_AREA_BYTES bytes
 * each. Answers count, or -1 (nothing written) for a missing formula,
 * output or memory. Any thread; no allocation. */
int formu_valueArrayXYZ(const CompiledFormula* formula, const float* const* inputs, float* output, int count,
                        void* const* areas);

#ifdef __cplusplus
}

static_assert(sizeof(CompiledFormula) == 224, "CompiledFormula is 224 bytes");
static_assert(sizeof(FormulaFunctionEntry) == 24, "FormulaFunctionEntry is 24 bytes");
static_assert(offsetof(FormulaFunctionEntry, function) == 8, "the function address is at byte 8");
static_assert(offsetof(FormulaFunctionEntry, argumentCount) == 16, "the argument count is at byte 16");
static_assert(offsetof(FormulaFunctionEntry, flag) == 20, "the flag is at byte 20");
#endif
