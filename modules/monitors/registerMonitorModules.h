#pragma once

namespace kestro {

// Binds the monitor family's catalogue classes to their makers.
bool registerMonitorModules();

} // namespace kestro
