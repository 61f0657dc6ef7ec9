/*
 * Turns a change of a module's choice parameter into the operation index its processing code
 * reads, and renames the module to match. Both public overloads forward to one template, which
 * filters the change, checks the index, stores it and only then sets the name.
 */
#include "modules/maths/OperationChoice.h"

#include "engine/module/ParameterDecl.h"
#include "engine/module/Vorbel.h"

namespace kestro {

namespace {
namespace operation_choice {

template <class Name>
void take(Vorbel& module, std::int32_t changed, std::int32_t choiceId, std::int32_t count,
          std::atomic<std::int32_t>& operation, Name (*nameOf)(std::int32_t)) {
    if (changed != choiceId && changed != ParamAllChanged)
        return;
    const std::int32_t op = parameterValue<std::int32_t>(module, choiceId, operation.load(std::memory_order_relaxed));
    // Callers use the stored value straight as a table index, so it must be in range: with a count
    // of 26, 0 to 25 pass.
    if (op < 0 || op >= count)
        return;
    operation.store(op, std::memory_order_relaxed);
    if (changed == choiceId)
        module.setName(nameOf(op));
}

} // namespace operation_choice
} // namespace

void takeOperation(Vorbel& module, std::int32_t changed, std::int32_t choiceId, std::int32_t count,
                   std::atomic<std::int32_t>& operation, const char* (*nameOf)(std::int32_t)) {
    operation_choice::take(module, changed, choiceId, count, operation, nameOf);
}

void takeOperation(Vorbel& module, std::int32_t changed, std::int32_t choiceId, std::int32_t count,
                   std::atomic<std::int32_t>& operation, const std::string& (*nameOf)(std::int32_t)) {
    operation_choice::take(module, changed, choiceId, count, operation, nameOf);
}

} // namespace kestro
