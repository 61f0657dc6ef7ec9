#pragma once

namespace kestro {

// Binds the routing and buffer modules to the built-in catalogue.
bool registerRoutingModules();

} // namespace kestro
