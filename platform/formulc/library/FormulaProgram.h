#pragma once

#include <cstdint>

namespace kestro::formulc {

// A compiled formula is a program for a stack machine: every instruction
// pops its operands and pushes one value. The program is one heap block, a
// FormulaProgram header followed by its instructions.
enum class OpCode : std::uint8_t {
    Constant,  // push value
    Variable,  // push input number index
    Negate,
    Add,
    Subtract,
    Multiply,
    Divide,
    Power,
    Builtin1,  // one-argument C library function number index
    Builtin2,  // two-argument function number index
    Call,      // registered function: entry, arguments, flag, address
};

enum Builtin1Function : std::uint8_t {
    FnSin, FnCos, FnTan, FnAsin, FnAcos, FnAtan, FnSinh, FnCosh, FnTanh,
    FnExp, FnLog, FnSqrt, FnAbs, FnFloor, FnCeil,
};

enum Builtin2Function : std::uint8_t { FnAtan2, FnMin, FnMax, FnPow };

struct Instruction {
    OpCode op;
    std::uint8_t index;          // variable or built-in function number
    std::uint8_t argumentCount;  // Call
    std::uint8_t flag;           // Call: 1 passes the user pointer first
    std::uint16_t entry;         // Call: table entry
    double value;                // Constant
    void* function;              // Call: address registered at compile time
};

struct FormulaProgram {
    std::uint32_t instructionCount;
    std::uint32_t stackSlots;    // the most values the stack holds at once
    std::uint32_t variableMask;  // bit i: input i is read
    std::uint32_t reserved;
    Instruction* instructions() { return reinterpret_cast<Instruction*>(this + 1); }
    const Instruction* instructions() const { return reinterpret_cast<const Instruction*>(this + 1); }
};

// Written into every record that holds a program.
inline constexpr std::uint32_t kFormulaMagic = 0x464f524du;

} // namespace kestro::formulc
