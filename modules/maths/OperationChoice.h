#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kestro {

class Vorbel;

// The operation of a maths module, picked by its choice parameter. From
// parameterChanged(changed): when the change concerns choiceId, its index
// goes into operation if it is one of the count in the list; an index
// outside it is ignored, so the module keeps its operation and its name.
// The parameter's own change names the module nameOf(index); the report of
// all parameters (at initialisation) leaves the name alone.
void takeOperation(Vorbel& module, std::int32_t changed, std::int32_t choiceId, std::int32_t count,
                   std::atomic<std::int32_t>& operation, const char* (*nameOf)(std::int32_t));
// The same with names made beforehand, which the rename takes without
// allocating (on the render thread too, over a link).
void takeOperation(Vorbel& module, std::int32_t changed, std::int32_t choiceId, std::int32_t count,
                   std::atomic<std::int32_t>& operation, const std::string& (*nameOf)(std::int32_t));

} // namespace kestro
