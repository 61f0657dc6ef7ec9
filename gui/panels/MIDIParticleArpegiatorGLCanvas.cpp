/*
 * Draws a particle simulation with OpenGL and lets the user turn the view with a trackball.
 * updateParticles moves the simulation on and asks for a repaint; onPaint makes the context
 * current, runs setUp on the first paint and then drawScene. Mouse drags change rotation_, a
 * quaternion that drawScene turns into a matrix. Without a context, painting and resizing do no
 * drawing, but the simulation can still be updated.
 */
#include "gui/panels/MIDIParticleArpegiatorGLCanvas.h"

#include "modules/stepseq/MIDIParticleArpegiator.h"
#include "plugin/app/SharedTables.h"
#include "platform/log/TraceLog.h"

#include <wx/dcclient.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <chrono>
#include <cmath>

namespace kestro {

namespace {
namespace particle_view {

// A steady clock does not jump when the system time is set, and the simulation gets both its start
// time and its updates from it.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

wxGLAttributes attributes() {
    wxGLAttributes a;
    a.PlatformDefaults().RGBA().DoubleBuffer().Depth(16).EndList();
    return a;
}

// A point of the unit square lifted onto a trackball of radius 0.8.
void lift(float x, float y, float out[3]) {
    const float d = std::sqrt(x * x + y * y);
    out[0] = x;
    out[1] = y;
    // Near the centre the point lies on the sphere, farther out on a hyperbola. They meet at 0.8 /
    // sqrt(2) = 0.5657, where both give a height of 0.5657, so a drag across the edge does not
    // jump. The centre itself is lifted to 0.8.
    out[2] = d < 0.5656854f ? std::sqrt(0.64f - d * d) : 0.32f / d;
}

int gUpdates = 0;  // trackball updates of every canvas, for the periodic renormalisation

} // namespace particle_view
} // namespace

MIDIParticleArpegiatorGLCanvas::MIDIParticleArpegiatorGLCanvas(wxWindow* parent, MIDIParticleArpegiator& module)
    : wxGLCanvas(parent, particle_view::attributes(), -2000, wxDefaultPosition, wxSize(300, 300), 0,
                 "MidiParticleArpegiatorGLCanvas"),
      simulation_(module, particle_view::nowSeconds()) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    context_ = std::make_unique<wxGLContext>(this);
    if (!context_->IsOK()) {
        TraceLog::error("MIDIParticleArpegiatorGLCanvas: no OpenGL context");
        // An empty context_ marks the failure, and the later handlers test it before using OpenGL.
        context_.reset();
    }
    Bind(wxEVT_SIZE, &MIDIParticleArpegiatorGLCanvas::onSize, this);
    Bind(wxEVT_PAINT, &MIDIParticleArpegiatorGLCanvas::onPaint, this);
    // Swallowing the erase event keeps the background from being cleared between frames, which
    // would flicker.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                            wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN,
                            wxEVT_AUX1_UP, wxEVT_AUX2_DOWN, wxEVT_AUX2_UP, wxEVT_MOTION, wxEVT_ENTER_WINDOW,
                            wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL})
        Bind(type, &MIDIParticleArpegiatorGLCanvas::onMouse, this);
}

MIDIParticleArpegiatorGLCanvas::~MIDIParticleArpegiatorGLCanvas() {
    // The quadric exists once setUp has run; its context is made current before it is deleted.
    if (context_ && quadric_) {
        SetCurrent(*context_);
        gluDeleteQuadric(static_cast<GLUquadric*>(quadric_));
    }
}

void MIDIParticleArpegiatorGLCanvas::updateParticles() {
    if (simulation_.update(particle_view::nowSeconds()))
        Refresh(false);
}

void MIDIParticleArpegiatorGLCanvas::onSize(wxSizeEvent& event) {
    event.Skip();
    // A context can be made current only on a window that is shown. A size missed before the first
    // paint is made up for by setUp, which sets the viewport itself.
    if (!context_ || !IsShownOnScreen())
        return;
    SetCurrent(*context_);
    const wxSize size = GetClientSize();
    glViewport(0, 0, size.x, size.y);
}

void MIDIParticleArpegiatorGLCanvas::setUp() {
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_DITHER);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);
    const GLfloat position0[] = {-50.0f, 50.0f, 0.0f, 0.0f}, diffuse0[] = {0.6f, 0.6f, 0.6f, 1.0f};
    const GLfloat position1[] = {50.0f, 50.0f, 0.0f, 0.0f}, diffuse1[] = {0.4f, 0.4f, 1.0f, 1.0f};
    // OpenGL transforms a light's position by the modelview matrix in force at this call. That is
    // still the identity on the first paint, so the lights stay fixed to the viewer while the
    // scene turns. The fourth component, 0, makes them directional.
    glLightfv(GL_LIGHT0, GL_POSITION, position0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse0);
    glLightfv(GL_LIGHT1, GL_POSITION, position1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse1);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_LIGHTING);
    // The tracked material properties are chosen before tracking is enabled; from then on glColor
    // calls also colour the lit sphere.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    quadric_ = gluNewQuadric();
    const wxSize size = GetClientSize();
    glViewport(0, 0, size.x, size.y);
    setUpPending_ = false;
}

void MIDIParticleArpegiatorGLCanvas::onPaint(wxPaintEvent&) {
    // The paint DC is created even without a context, because wxWidgets needs one in a paint
    // handler to mark the window as painted.
    wxPaintDC dc(this);
    if (!context_)
        return;
    SetCurrent(*context_);
    if (setUpPending_)
        setUp();
    drawScene();
    glFlush();
    SwapBuffers();
}

void MIDIParticleArpegiatorGLCanvas::drawScene() {
    const ParticleSimulation& sim = simulation_;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 1.0, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPointSize(static_cast<GLfloat>(sim.pointSize()));
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHT0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -7.0f);
    const float x = rotation_[0], y = rotation_[1], z = rotation_[2], w = rotation_[3];
    // OpenGL reads the array by columns, so this is the transpose of the usual quaternion matrix
    // and turns the opposite way. That matches onMouse, which takes its axis as b cross a; change
    // both or neither. The formula expects a quaternion of unit length.
    const GLfloat m[16] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 0,
                           2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 0,
                           2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0,
                           0, 0, 0, 1};
    glMultMatrixf(m);
    // Switched on again for each frame, since the floor and the points below are drawn with
    // lighting off to show their plain colours.
    glEnable(GL_LIGHTING);
    if (sim.showBalls()) {
        const ParticleSimulation::Sphere& s = sim.sphere();
        // The push and pop confine the shift to the sphere, leaving the floor and particles in
        // scene coordinates.
        glPushMatrix();
        glTranslatef(s.x, s.y, s.z);
        glColor3f(0.0f, 1.0f, 0.5f);
        auto* quadric = static_cast<GLUquadric*>(quadric_);
        gluQuadricDrawStyle(quadric, GLU_FILL);
        gluQuadricNormals(quadric, GLU_SMOOTH);
        gluSphere(quadric, s.radius, 16, 16);
        glPopMatrix();
    }
    glDisable(GL_LIGHTING);
    glBegin(GL_QUADS);
    glColor3f(0.0f, 0.5f, 1.0f);
    glVertex3f(-2.0f, 0.0f, -2.0f);
    glVertex3f(-2.0f, 0.0f, 2.0f);
    glVertex3f(2.0f, 0.0f, 2.0f);
    glVertex3f(2.0f, 0.0f, -2.0f);
    glEnd();
    glBegin(GL_POINTS);
    for (int i = 0; i < sim.count(); ++i) {
        const Particle& p = sim.particle(i);
        if (!p.alive)
            continue;
        if (sim.spectrumColours()) {
            // The mask keeps the table index within 0 to 127.
            glColor3fv(noteColours[p.note & 0x7F]);
        } else {
            // Colour follows height: y 0 gives red 0, green 128 and blue 255, while y 1 gives 121,
            // 189 and 255.
            const float f = p.y * 121.42857142857142f;
            glColor3ub(static_cast<GLubyte>(static_cast<long>(std::nearbyint(f))),
                       static_cast<GLubyte>(static_cast<long>(std::nearbyint(f * 0.5f + 128.0f))), 255);
        }
        glVertex3f(p.x, p.y, p.z);
    }
    glEnd();
}

void MIDIParticleArpegiatorGLCanvas::onMouse(wxMouseEvent& event) {
    using namespace particle_view;
    const wxSize size = GetClientSize();
    const float w = static_cast<float>(std::max(size.x, 1)), h = static_cast<float>(std::max(size.y, 1));
    const wxPoint at = event.GetPosition();
    if (event.Dragging() && event.ButtonIsDown(wxMOUSE_BTN_ANY)) {
        // Pixels become coordinates from -1 to 1 with y pointing up. In a canvas 300 wide, x 150
        // gives 0 and x 225 gives 0.5.
        const float p1[2] = {(2 * lastX_ - w) / w, (h - 2 * lastY_) / h};
        const float p2[2] = {(2 * at.x - w) / w, (h - 2 * at.y) / h};
        float spin[4] = {0, 0, 0, 1};
        // Without movement spin stays the identity, as equal points define no axis.
        if (p1[0] != p2[0] || p1[1] != p2[1]) {
            float a[3], b[3];
            lift(p1[0], p1[1], a);
            lift(p2[0], p2[1], b);
            const float axis[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
            const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            // 0.625 is 1 / (2 * 0.8), so t is the chord over the trackball's diameter, which is
            // the sine of half the turn. The angle below is thus already the half angle a
            // quaternion needs. The clamp keeps asin within its domain.
            const float t = std::clamp(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * 0.625f, -1.0f, 1.0f);
            const float angle = std::asin(t);
            const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
            if (n > 0.0f)
                for (int k = 0; k < 3; ++k)
                    spin[k] = axis[k] / n * std::sin(angle);
            spin[3] = std::cos(angle);
        }
        const float* q = rotation_;
        const float cross[3] = {q[1] * spin[2] - q[2] * spin[1], q[2] * spin[0] - q[0] * spin[2],
                                q[0] * spin[1] - q[1] * spin[0]};
        // Quaternion product of rotation_ and spin. With the transposed matrix in drawScene the
        // new turn acts after the old ones, so a drag follows the screen's axes however the scene
        // is already turned.
        float next[4];
        for (int k = 0; k < 3; ++k)
            next[k] = spin[k] * q[3] + q[k] * spin[3] + cross[k];
        next[3] = spin[3] * q[3] - (spin[0] * q[0] + spin[1] * q[1] + spin[2] * q[2]);
        // The old count is compared, so this branch is taken on the 98th update, counted over the
        // canvases together.
        if (gUpdates++ >= 97) {
            gUpdates = 0;
            const float sum = next[0] * next[0] + next[1] * next[1] + next[2] * next[2] + next[3] * next[3];
            for (float& c : next)
                c /= sum;
        }
        std::copy(next, next + 4, rotation_);
        Refresh(false);
    }
    // The position is stored on other mouse events too, so a drag starts from where the button
    // went down and not from the end of the previous drag.
    lastX_ = static_cast<float>(at.x);
    lastY_ = static_cast<float>(at.y);
}

} // namespace kestro
