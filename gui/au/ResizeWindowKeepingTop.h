#pragma once

class wxWindow;

namespace kestro {

// Gives a window's client area width x height with its top edge where it
// was (toolkits keep the origin on a resize, a host expects the top to
// stay); the children are not stretched. GUI thread.
void resizeWindowKeepingTop(wxWindow* window, int width, int height);

} // namespace kestro
