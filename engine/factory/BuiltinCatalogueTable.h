#pragma once

#include "engine/factory/BuiltinCatalogue.h"

#include <span>

namespace kestro {

// The compiled entries behind BuiltinCatalogue; use BuiltinCatalogue instead.
std::span<const BuiltinEntry> builtinCatalogueTable();

} // namespace kestro
