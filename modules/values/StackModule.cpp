/*
 * Declares the stack type choice and reads it back as an index; the order of kTypes must match the
 * StackType enum, FIFO 0 and LIFO 1.
 */
#include "modules/values/StackModule.h"

#include "engine/module/ParameterDecl.h"
#include "modules/values/Saturate.h"

namespace kestro::stack_module {

namespace {
constexpr const char* kTypes[] = {"FIFO", "LIFO"};
} // namespace

void declareStackType(KitModule& owner) {
    declareParameter(owner, 0, ChoiceDecl{.name = "Stack Type", .choices = kTypes});
}

std::int32_t stackTypeOf(double stored) { return values::nearestChoice(stored, 1); }

} // namespace kestro::stack_module
