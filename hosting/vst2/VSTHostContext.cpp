/*
 * Defines the shared loading state with its defaults, tracing off.
 */
#include "hosting/vst2/VSTHostContext.h"

namespace kestro {

std::int64_t VSTHostContext::currentPluginId = 0;
std::string VSTHostContext::currentPluginPath;
bool VSTHostContext::vstDebug = false;

} // namespace kestro
