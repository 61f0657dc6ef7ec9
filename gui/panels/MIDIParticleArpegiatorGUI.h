#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>

class wxFrame;

namespace kestro {

class MIDIParticleArpegiator;
class MIDIParticleArpegiatorGLCanvas;

// The particle arpeggiator's panel: a slider (0..255) or a check box per
// parameter beside the scene, whose simulation it steps at every idle tick
// of the module window. GUI thread.
class MIDIParticleArpegiatorGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    MIDIParticleArpegiatorGUI(wxWindow* parent, MIDIParticleArpegiator& module, wxFrame* statusFrame, int firstId);
    ~MIDIParticleArpegiatorGUI() override;

    void refreshFromModule(const std::set<int>& changedIds) override;
    void onIdle(double elapsedMs) override;
    Parameter* getParameter(int controlId) override;

    MIDIParticleArpegiatorGLCanvas* canvas() { return canvas_; }
    // The control of a parameter id, or -1.
    int controlOf(std::int32_t parameterId) const;

private:
    void onControl(wxCommandEvent& event);

    MIDIParticleArpegiator& module_;
    wxFrame* statusFrame_;
    MIDIParticleArpegiatorGLCanvas* canvas_ = nullptr;
    std::map<int, std::pair<std::int32_t, int>> controls_;    // control id -> parameter id, GUI kind
    std::map<std::int32_t, std::pair<int, int>> parameters_;  // parameter id -> control id, GUI kind
};

} // namespace kestro
