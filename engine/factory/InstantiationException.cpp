#include "engine/factory/InstantiationException.h"

namespace kestro {

// Out of line so the class has one home for its virtual table.
InstantiationException::~InstantiationException() = default;

} // namespace kestro
