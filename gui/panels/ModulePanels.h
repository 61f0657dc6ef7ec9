#pragma once

class wxFrame;
class wxWindow;

namespace kestro {

class KToolBar;
class Vorbel;

// The module window's second tool bar, where panels add their tools; null
// when frame has none.
KToolBar* secondToolBar(wxWindow* frame);

// The module's own panel when it has one (a mixer's MixerGUI, a graphical
// envelope's EnvelopeGUI), else null: where the module window will ask for
// it. firstId: the first control id the panel may take. GUI thread; the
// module outlives the panel.
wxWindow* makeModulePanel(wxWindow* parent, Vorbel& module, wxFrame* statusFrame, int firstId);

} // namespace kestro
