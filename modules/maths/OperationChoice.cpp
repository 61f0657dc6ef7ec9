#include "modules/maths/OperationChoice.h"

#include "engine/module/ParameterDecl.h"
#include "engine/module/Vorbel.h"

namespace kestro {

void takeOperation(Vorbel& module, std::int32_t changed, std::int32_t choiceId, std::int32_t count,
                   std::atomic<std::int32_t>& operation, const char* (*nameOf)(std::int32_t)) {
    if (changed != choiceId && changed != ParamAllChanged)
        return;
    const std::int32_t op = parameterValue<std::int32_t>(module, choiceId, operation.load(std::memory_order_relaxed));
    if (op < 0 || op >= count)
        return;
    operation.store(op, std::memory_order_relaxed);
    if (changed == choiceId)
        module.setName(nameOf(op));
}

} // namespace kestro
