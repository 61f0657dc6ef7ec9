#pragma once

namespace kestro {

// Makes PluginFactory the provider of the Factory's PluginBundle slot; the
// Factory's construction scans the plugins folder once. Call before the
// Factory is first built (beside registerVST2Factory).
bool registerPluginBundleFactory();

} // namespace kestro
