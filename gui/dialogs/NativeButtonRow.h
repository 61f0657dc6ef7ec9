#pragma once

class wxSizer;
class wxWindow;

namespace kestro {

// The native Cancel and OK buttons in small type, OK the default, centred
// in a row at the bottom of top.
void addNativeButtonRow(wxWindow* dialog, wxSizer* top);

} // namespace kestro
