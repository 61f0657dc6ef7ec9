#pragma once

#include <cstdint>

namespace kestro {

// The X window id of a toolkit widget (a GtkWidget of the GTK 3 the GUI
// toolkit runs on), made a native window of its own first so that another
// program's view (a plug-in's editor) can be a child of it. 0 when the
// widget cannot have one (no GTK loaded, not on X11). GUI thread.
std::uintptr_t nativeXWindowOf(void* gtkWidget);

} // namespace kestro
