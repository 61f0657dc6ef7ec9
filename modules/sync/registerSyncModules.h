#pragma once

namespace kestro {

// Binds the sync and transport modules' makers to their catalogue entries.
// False when a class has no entry.
bool registerSyncModules();

} // namespace kestro
