/*
 * Executes compiled formula programs on a stack machine, either once for three given inputs or
 * over whole float arrays. The scalar form walks the instructions with a pointer into the caller's
 * memory and calls registered functions through the caller's table. The array form cuts the
 * elements into blocks and replays the entire program on each block, using a stack whose slots are
 * rows of doubles. Both share the built-in function switches and the typed call, and both rely on
 * the order of the instructions to keep the stack balanced.
 */
#include "platform/formulc/library/FormulaEvaluator.h"

#include "platform/formulc/library/FormulaCompiler.h"
#include "platform/formulc/library/Formulc.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The array form runs the program over runs of up to 64 elements at a time:
// each stack slot holds one value per element, so an instruction is one
// short loop instead of one dispatch per element. The run is as long as
// the eight areas allow for the program's deepest stack.

namespace kestro::formulc {
namespace {
namespace evaluator {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double builtin1(std::uint8_t function, double v) {
    switch (function) {
    case FnSin: return std::sin(v);
    case FnCos: return std::cos(v);
    case FnTan: return std::tan(v);
    case FnAsin: return std::asin(v);
    case FnAcos: return std::acos(v);
    case FnAtan: return std::atan(v);
    case FnSinh: return std::sinh(v);
    case FnCosh: return std::cosh(v);
    case FnTanh: return std::tanh(v);
    case FnExp: return std::exp(v);
    case FnLog: return std::log(v);
    case FnSqrt: return std::sqrt(v);
    case FnAbs: return std::fabs(v);
    case FnFloor: return std::floor(v);
    case FnCeil: return std::ceil(v);
    // A number outside the list gives NaN instead of stopping the run.
    default: return kNaN;
    }
}

double builtin2(std::uint8_t function, double a, double b) {
    switch (function) {
    case FnAtan2: return std::atan2(a, b);
    // fmin and fmax ignore a single NaN operand, so min(NaN, 3) is 3, whereas the arithmetic
    // operators would pass the NaN on.
    case FnMin: return std::fmin(a, b);
    case FnMax: return std::fmax(a, b);
    case FnPow: return std::pow(a, b);
    default: return kNaN;
    }
}

// The cast must reproduce the registered function's exact signature, so the parameter pack
// supplies one double per argument and the flag decides whether a void* comes before them.
template <typename... Args>
double callAs(void* function, int flag, void* user, Args... args) {
    if (flag == 1)
        return reinterpret_cast<double (*)(void*, Args...)>(function)(user, args...);
    return reinterpret_cast<double (*)(Args...)>(function)(args...);
}

// Turns the run-time argument count into a compile-time one, since each count is a different
// function type. Raising the limit of 4 takes a new case here, a larger args array in
// runInstruction and a change to the registry's check.
double call(void* function, int flag, void* user, int count, const double* a) {
    switch (count) {
    case 0: return callAs<>(function, flag, user);
    case 1: return callAs(function, flag, user, a[0]);
    case 2: return callAs(function, flag, user, a[0], a[1]);
    case 3: return callAs(function, flag, user, a[0], a[1], a[2]);
    case 4: return callAs(function, flag, user, a[0], a[1], a[2], a[3]);
    default: return kNaN;
    }
}

double callThroughTable(const Instruction& in, const FormulaFunctionEntry* table, void* user, const double* args) {
    if (table == nullptr)
        return kNaN;
    const FormulaFunctionEntry& entry = table[in.entry];
    // The table belongs to the caller and may differ from what was registered when the formula was
    // compiled, so the count is compared before the cast. The address held in the instruction is
    // not used on this path.
    if (entry.function == nullptr || entry.argumentCount != in.argumentCount || (entry.flag != 0 && entry.flag != 1))
        return kNaN;
    return call(entry.function, entry.flag, user, in.argumentCount, args);
}

// The slots of the array form: slot s is run (s % perArea) of area s / perArea.
struct Slots {
    double* const* areas;
    std::uint32_t perArea;
    int run;
    // With a run of 64 and 7 slots per area, slot 9 lies in area 1 at double 2 * 64 = 128. No slot
    // straddles two areas.
    double* operator[](std::uint32_t s) const { return areas[s / perArea] + (s % perArea) * run; }
};

// Here top counts the values on the stack, so the newest is slots[top - 1]. In the last block n
// may be shorter than the run, while the spacing of the slots stays the same.
void runInstruction(const Instruction& in, const Slots& slots, std::uint32_t& top, const float* const* inputs,
                    int start, int n) {
    switch (in.op) {
    case OpCode::Constant: {
        double* d = slots[top++];
        std::fill(d, d + n, in.value);
        return;
    }
    case OpCode::Variable: {
        double* d = slots[top++];
        const float* s = inputs[in.index] + start;
        for (int j = 0; j < n; ++j)
            d[j] = s[j];
        return;
    }
    case OpCode::Negate: {
        double* d = slots[top - 1];
        for (int j = 0; j < n; ++j)
            d[j] = -d[j];
        return;
    }
    case OpCode::Builtin1: {
        double* d = slots[top - 1];
        for (int j = 0; j < n; ++j)
            d[j] = builtin1(in.index, d[j]);
        return;
    }
    case OpCode::Call: {
        const std::uint32_t base = top - in.argumentCount;
        double args[4];
        double* d = slots[base];
        for (int j = 0; j < n; ++j) {
            // The arguments are gathered before the result is stored, because d is also the slot
            // of the first argument. With top 5 and two arguments, base is 3, the result lands in
            // slot 3 and top becomes 4.
            for (std::uint32_t k = 0; k < in.argumentCount; ++k)
                args[k] = slots[base + k][j];
            d[j] = call(in.function, in.flag, nullptr, in.argumentCount, args);
        }
        top = base + 1;
        return;
    }
    default:
        break;
    }
    // What remains are the two-operand instructions. The left operand was pushed first and its
    // slot takes the result, which keeps the order right for subtraction, division and powers.
    double* a = slots[top - 2];
    const double* b = slots[top - 1];
    --top;
    switch (in.op) {
    case OpCode::Add: for (int j = 0; j < n; ++j) a[j] = a[j] + b[j]; return;
    case OpCode::Subtract: for (int j = 0; j < n; ++j) a[j] = a[j] - b[j]; return;
    case OpCode::Multiply: for (int j = 0; j < n; ++j) a[j] = a[j] * b[j]; return;
    case OpCode::Divide: for (int j = 0; j < n; ++j) a[j] = a[j] / b[j]; return;
    case OpCode::Power: for (int j = 0; j < n; ++j) a[j] = std::pow(a[j], b[j]); return;
    case OpCode::Builtin2: for (int j = 0; j < n; ++j) a[j] = builtin2(in.index, a[j], b[j]); return;
    default: return;
    }
}

} // namespace evaluator
} // namespace

double FormulaEvaluator::evaluate(const FormulaProgram& program, const FormulaFunctionEntry* table, double* stack,
                                  void* user, const double inputs[3]) {
    // Unlike the array form's count, this top points at the newest value, so the first push lands
    // on stack[0].
    double* top = stack - 1;
    const Instruction* code = program.instructions();
    for (std::uint32_t i = 0; i < program.instructionCount; ++i) {
        const Instruction& in = code[i];
        switch (in.op) {
        case OpCode::Constant: *++top = in.value; break;
        case OpCode::Variable: *++top = inputs[in.index]; break;
        case OpCode::Negate: *top = -*top; break;
        case OpCode::Add: top[-1] = top[-1] + top[0]; --top; break;
        case OpCode::Subtract: top[-1] = top[-1] - top[0]; --top; break;
        case OpCode::Multiply: top[-1] = top[-1] * top[0]; --top; break;
        case OpCode::Divide: top[-1] = top[-1] / top[0]; --top; break;
        case OpCode::Power: top[-1] = std::pow(top[-1], top[0]); --top; break;
        case OpCode::Builtin1: *top = evaluator::builtin1(in.index, *top); break;
        case OpCode::Builtin2: top[-1] = evaluator::builtin2(in.index, top[-1], top[0]); --top; break;
        case OpCode::Call: {
            // The arguments already lie side by side in push order and are passed in place. With
            // none, args is the slot above top and the result is a plain push.
            double* args = top + 1 - in.argumentCount;
            const double r = evaluator::callThroughTable(in, table, user, args);
            top = args;
            *top = r;
            break;
        }
        }
    }
    return *top;
}

void FormulaEvaluator::evaluateArray(const FormulaProgram& program, const float* const* inputs, float* output,
                                     int count, double* const* areas) {
    constexpr std::uint32_t slotsPerArea = FormulaCompiler::kStackSlots;
    int run = 64;
    // Halves the run until the stack fits. A run of 64 gives 500 / 64 = 7 slots per area, 56 in
    // all; a program needing 57 drops to 32, which gives 15 * 8 = 120. At the full 500 slots the
    // run is 4.
    while (run > 1 && FORMULC_ARRAY_AREAS * (slotsPerArea / static_cast<std::uint32_t>(run)) < program.stackSlots)
        run /= 2;
    const evaluator::Slots slots{areas, slotsPerArea / static_cast<std::uint32_t>(run), run};
    const Instruction* code = program.instructions();
    for (int start = 0; start < count; start += run) {
        // 100 elements with a run of 64 make blocks of 64 and 36.
        const int n = std::min(run, count - start);
        std::uint32_t top = 0;
        for (std::uint32_t i = 0; i < program.instructionCount; ++i)
            evaluator::runInstruction(code[i], slots, top, inputs, start, n);
        // The finished program leaves its value in the bottom slot; rounding to float waits until
        // here so that every step before it works in double.
        const double* result = slots[0];
        for (int j = 0; j < n; ++j)
            output[start + j] = static_cast<float>(result[j]);
    }
}

} // namespace kestro::formulc
