#pragma once

#include "gui/vst2/VSTWindowFrame.h"

class wxPanel;
class wxKeyEvent;

namespace kestro {

// The window of a hosted VST2 plug-in that brings its own editor: the tool
// bars, and below them the panel the plug-in opens its view in (a native X
// window of its own). Closing it destroys it; the module then sends
// effEditClose.
class VSTGui2 : public VSTWindowFrame {
public:
    VSTGui2(VorbelVST& module, wxWindow* parent, const wxString& title, const wxSize& size, long style);

    void* nativeView() override;
    void fitToView(int width, int height) override;
    void show(bool visible) override;

private:
    void onKey(wxKeyEvent& event);
    int panelTop() const;

    wxPanel* panel_ = nullptr;
};

} // namespace kestro
