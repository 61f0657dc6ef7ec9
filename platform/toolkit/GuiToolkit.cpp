/*
 * Holds the current toolkit in one unguarded pointer; while that is null, a static headless
 * toolkit answers instead.
 */
#include "platform/toolkit/GuiToolkit.h"

#include "platform/toolkit/HeadlessToolkit.h"

namespace kestro {

namespace {

GuiToolkit* installed = nullptr;

} // namespace

GuiToolkit& GuiToolkit::get() {
    static HeadlessToolkit headless;
    return installed ? *installed : headless;
}

void GuiToolkit::install(GuiToolkit* toolkit) { installed = toolkit; }

} // namespace kestro
