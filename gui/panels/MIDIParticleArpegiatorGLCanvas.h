#pragma once

#include "modules/stepseq/ParticleSimulation.h"

#include <wx/glcanvas.h>

#include <memory>

namespace kestro {

class MIDIParticleArpegiator;

// The particle arpeggiator's scene on OpenGL: the obstacle sphere, the
// floor and one point per living particle, coloured by its note or by its
// height, turned with the mouse like a trackball. It owns the simulation
// and steps it from the panel's idle tick with the monotonic clock.
// GUI thread; the module outlives the canvas while its window exists.
class MIDIParticleArpegiatorGLCanvas : public wxGLCanvas {
public:
    MIDIParticleArpegiatorGLCanvas(wxWindow* parent, MIDIParticleArpegiator& module);
    ~MIDIParticleArpegiatorGLCanvas() override;

    // One idle tick: steps the simulation when 1/24 s has gathered, then repaints.
    void updateParticles();
    ParticleSimulation& simulation() { return simulation_; }

private:
    void onSize(wxSizeEvent& event);
    void onPaint(wxPaintEvent& event);
    void onMouse(wxMouseEvent& event);
    void setUp();
    void drawScene();

    ParticleSimulation simulation_;
    std::unique_ptr<wxGLContext> context_;
    float rotation_[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
    float lastX_ = 0.0f;
    float lastY_ = 0.0f;
    bool setUpPending_ = true;
    void* quadric_ = nullptr;  // GLUquadric
};

} // namespace kestro
