/*
 * Holds one process-wide pointer to the window factory, which install sets and get returns.
 */
#include "hosting/vst2/VSTGUIBase.h"

namespace kestro {

namespace {
VSTWindowFactory* installedFactory = nullptr;
}

void VSTWindowFactory::install(VSTWindowFactory* factory) { installedFactory = factory; }

VSTWindowFactory* VSTWindowFactory::get() { return installedFactory; }

} // namespace kestro
