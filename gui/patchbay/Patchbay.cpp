/*
 * Runs the OpenGL canvas that shows a scene and passes mouse input to it. The mouse handlers make
 * the GL context current, translate the toolkit event, hand it to the scene and, where the picture
 * may have changed, ask for a repaint. Drawing itself happens in onPaint, which also sets the
 * scene up on the first paint that has a shown group. OnIdle repeats the request until a complete
 * paint has cleared needsRedraw and the instance's redrawRequested. Construction registers the
 * canvas with its instance and the idle group, and detach has to undo both before the canvas goes.
 */
#include "gui/patchbay/Patchbay.h"

#include "engine/config/Config.h"
#include "engine/idle/RateLimiter.h"
#include "engine/group/VorbelGroup.h"
#include "engine/idle/GuiIdleGroup.h"
#include "engine/instance/LayoutGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/patchbay/Body.h"
#include "gui/patchbay/Cable.h"
#include "gui/patchbay/GLHeaders.h"
#include "gui/patchbay/Scene.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/Skin.h"

#include <wx/dcclient.h>
#include <wx/toplevel.h>

#include <sstream>

namespace kestro {

namespace patchbay_canvas {

// Exactly 1 counts as on: a value of 2 or -1 gives false. The fallback stands when readConfigInt
// leaves value alone.
bool configFlag(const char* key, std::int32_t fallback) {
    std::int32_t value = fallback;
    readConfigInt(key, value);
    return value == 1;
}

// EndList has to close the attribute list before the canvas uses it. The double buffer is what
// lets SwapBuffers in onPaint show a finished frame.
wxGLAttributes canvasAttributes() {
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().DoubleBuffer().EndList();
    return attributes;
}

} // namespace patchbay_canvas

using namespace patchbay_canvas;

Patchbay::Patchbay(VorbelInstance* owner, VorbelGroup* shown, wxWindow* parent, wxWindowID id,
                   const wxPoint& position, const wxSize& size)
    : wxGLCanvas(parent, canvasAttributes(), id, position, size, wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS,
                 "Patchbay"),
      SceneEditor(owner, shown),
      pacing_(CanvasPacing::rateSetting("GL.maxFPS"), CanvasPacing::rateSetting("GL.maxMouseFPS"),
              RateLimiter::hostSeconds()),
      timer_(this, kTimerId) {
    TraceLog::info("Patchbay::Patchbay in");
    // onPaint fills the canvas itself, so the toolkit must not clear the background first, which
    // would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(parent));
    scene().backingScale = top ? top->GetContentScaleFactor() : 1.0;
    // storeClick and onMotion multiply by this factor, so a zero would send every point to 0, 0.
    if (scene().backingScale <= 0)
        scene().backingScale = 1.0;
    wheelZooms_ = configFlag("UI.mouseWheelAsZoom", 1);
    timedRefresh_ = configFlag("GL.timedRefresh", 0);
    Cable::readSteps();
    // A context made without attributes is a compatibility one (fixed
    // function); asking for the profile explicitly is refused by some GLX.
    context_ = std::make_unique<wxGLContext>(this);
    if (!context_->IsOK())
        TraceLog::error("Patchbay: no OpenGL context");
    // The plain canvas drops info text; PatchbayCanvas installs a sink that shows it in the main
    // window.
    scene().infoSink = [](const std::string&) {};
    scene().repaintRequest = [this] { redraw(); };
    scene().renameTerminal = [this](Connector* terminal) { askTerminalName(terminal); };

    Bind(wxEVT_PAINT, &Patchbay::onPaint, this);
    Bind(wxEVT_SIZE, &Patchbay::onSize, this);
    Bind(wxEVT_ERASE_BACKGROUND, &Patchbay::onEraseEvent, this);
    Bind(wxEVT_LEFT_DOWN, &Patchbay::onLeftDown, this);
    Bind(wxEVT_LEFT_UP, &Patchbay::onLeftUp, this);
    Bind(wxEVT_LEFT_DCLICK, &Patchbay::onLeftDoubleClick, this);
    Bind(wxEVT_MIDDLE_DOWN, &Patchbay::onMiddleDown, this);
    Bind(wxEVT_MIDDLE_UP, &Patchbay::onMiddleUp, this);
    Bind(wxEVT_MIDDLE_DCLICK, &Patchbay::onMiddleDoubleClick, this);
    Bind(wxEVT_RIGHT_DOWN, &Patchbay::onRightDown, this);
    Bind(wxEVT_RIGHT_UP, &Patchbay::onRightUp, this);
    Bind(wxEVT_MOTION, &Patchbay::onMotion, this);
    Bind(wxEVT_MOUSEWHEEL, &Patchbay::onMouseWheel, this);
    // Bound to the timer's own id, so the events of another timer do not flip the stipple phase.
    Bind(wxEVT_TIMER, &Patchbay::onTimer, this, kTimerId);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &Patchbay::onCaptureLost, this);

    timer_.Start(300);
    if (instance()) {
        // From here on the instance and the idle group can reach this canvas; detach takes both
        // back.
        instance()->patchbay = this;
        if (GuiIdleGroup* idle = instance()->getGuiIdleGroup())
            idle->addListener(this);
    }
    std::ostringstream address;
    address << static_cast<const void*>(this);
    TraceLog::info("Patchbay::Patchbay " + address.str());
}

// Capture and timer are given up while the window still exists, and the context is made current
// first so that any GL call detach leads to has a target. The virtual detach called here runs this
// class's version even for a derived canvas, so a subclass must do its own leaving in its own
// destructor.
Patchbay::~Patchbay() {
    if (HasCapture())
        ReleaseMouse();
    timer_.Stop();
    if (context_ && IsShownOnScreen())
        SetCurrent(*context_);
    detach();
    scene().repaintRequest = nullptr;
}

// The slot is cleared only if it still names this canvas, since a later patchbay on the same
// instance overwrites it in its constructor. The base detach comes last, as the steps before it
// ask instance().
void Patchbay::detach() {
    if (VorbelInstance* owner = instance()) {
        if (GuiIdleGroup* idle = owner->getGuiIdleGroup())
            idle->removeListener(this);
        if (owner->patchbay == this)
            owner->patchbay = nullptr;
    }
    SceneEditor::detach();
}

// detach is virtual, so a PatchbayCanvas also leaves the command history here. A null instance, or
// one without a patchbay, does nothing.
void Patchbay::detachFrom(VorbelInstance* owner) {
    if (auto* patchbay = owner ? dynamic_cast<Patchbay*>(owner->patchbay) : nullptr)
        patchbay->detach();
}

Patchbay* Patchbay::fillPanel(wxWindow* panel, VorbelInstance* instance) {
    if (!panel || !instance)
        return nullptr;
    LayoutGroup* top = instance->getTopGroup();
    // Below the controls the panel holds already.
    int y = 0;
    // A control at y 10 that is 20 high has its bottom at 29, so the canvas starts at 33. Hidden
    // children and top-level windows such as dialogs take no room.
    for (wxWindow* child : panel->GetChildren())
        if (child->IsShown() && !child->IsTopLevel())
            y = std::max(y, child->GetRect().GetBottom() + 4);
    const wxSize size = panel->GetClientSize();
    auto* patchbay = new Patchbay(instance, top ? top->asVorbelGroup() : nullptr, panel, wxID_ANY, wxPoint(0, y),
                                  wxSize(size.GetWidth(), std::max(1, size.GetHeight() - y)));
    // y is captured by value, so the offset stays as first measured. With y 33 and a panel 20 high
    // the height is max(1, -13) = 1, which keeps it positive.
    panel->Bind(wxEVT_SIZE, [panel, patchbay, y](wxSizeEvent& event) {
        const wxSize now = panel->GetClientSize();
        patchbay->SetSize(0, y, now.GetWidth(), std::max(1, now.GetHeight() - y));
        event.Skip();
    });
    return patchbay;
}

void Patchbay::requestPaint() {
    needsRedraw = true;
    Refresh(false);
}

void Patchbay::redraw() {
    needsRedraw = true;
    Refresh(false);
}

void Patchbay::applySkinNow() {
    if (sceneSetUp()) {
        // glClearColor acts on whichever context is current, so this canvas's context must be
        // selected first.
        makeCurrent();
        scene().initFonts();
        scene().applySkin();
        // The scene's set-up took the background once; a new skin brings its own.
        const SkinColour& background = Skin::instance().backgroundColour;
        glClearColor(background.r, background.g, background.b, 1.0f);
    }
    repaintAll();
}

void Patchbay::repaintAll() {
    needsRedraw = true;
    Refresh(true);
}

// Does nothing without a context or while the canvas is hidden, because SetCurrent needs a window
// that is on screen.
void Patchbay::makeCurrent() {
    if (context_ && IsShownOnScreen())
        SetCurrent(*context_);
}

// redrawRequested can be raised without a Refresh, and polling it here turns it into a paint. Both
// flags stay set until a complete paint, so one skipped while hidden or loading is asked for again
// at the next tick.
void Patchbay::OnIdle(double) {
    if (needsRedraw || (instance() && instance()->redrawRequested.load()))
        Refresh(false);
}

void Patchbay::onPaint(wxPaintEvent&) {
    // The paint DC must be made even when nothing gets drawn: on Windows it validates the dirty
    // region, and without it paint events would keep coming.
    wxPaintDC dc(this);
    const bool forced = needsRedraw || resizePending_ || (instance() && instance()->redrawRequested.load());
    if (!pacing_.paintDue(forced, RateLimiter::hostSeconds()))
        return;
    if (!IsShownOnScreen()) {
        resizePending_ = false;
        return;
    }
    bool complete = true;
    // While the instance loads, nothing is drawn and both redraw flags stay as they are, so a
    // pending redraw survives the load.
    if (context_ && !(instance() && instance()->loading)) {
        SetCurrent(*context_);
        if (!glInitialised_) {
            // Without a group there is nothing to set up; glInitialised_ stays false and a later
            // paint tries again.
            if (!shownGroup()) {
                resizePending_ = false;
                return;
            }
            scene().needsSetUp = true;
            scene().initGL();
            finishSetUp();
            glInitialised_ = true;
            const wxSize size = GetClientSize();
            scene().resize(size.GetWidth(), size.GetHeight());
            resizePending_ = true;
            Refresh(false);
            // This first frame is shown but leaves the redraw flags alone, and the Refresh above
            // asks for a second one.
            complete = false;
        }
        scene().draw();
        glFlush();
        SwapBuffers();
        if (complete) {
            if (instance())
                instance()->redrawRequested = 0;
            needsRedraw = false;
        }
    }
    resizePending_ = false;
}

void Patchbay::onSize(wxSizeEvent& event) {
    event.Skip();
    // The first paint reads the client size itself, so earlier size events can be ignored.
    if (!glInitialised_)
        return;
    const wxSize size = GetClientSize();
    if (context_ && IsShownOnScreen()) {
        SetCurrent(*context_);
        scene().resize(size.GetWidth(), size.GetHeight());
    }
    resizePending_ = true;
    Refresh(false);
}

// x and y stay in window units here, while storeClick and the hover position are scaled. kind
// travels as int because the header only forward-declares SceneMouseEvent and cannot name its
// nested enum.
SceneMouseEvent Patchbay::sceneEvent(const wxMouseEvent& event, int kind) const {
    SceneMouseEvent out;
    out.kind = static_cast<SceneMouseEvent::Kind>(kind);
    out.x = event.GetX();
    out.y = event.GetY();
    out.shift = event.ShiftDown();
    // Command is the toolkit's "control" on Linux (the Mac's Command key).
    out.command = event.ControlDown();
    out.option = event.AltDown();
    out.leftDown = event.LeftIsDown();
    out.middleDown = event.MiddleIsDown();
    return out;
}

// With a backing scale of 2, a press at 100, 50 is stored as 200, 100; the cast cuts off
// fractions.
void Patchbay::storeClick(const wxMouseEvent& event) {
    const double s = scene().backingScale;
    setClickPosition(static_cast<std::int32_t>(event.GetX() * s), static_cast<std::int32_t>(event.GetY() * s));
}

// The left and middle buttons share one capture, and wxWidgets does not allow a window to capture
// twice.
void Patchbay::capture() {
    if (!HasCapture())
        CaptureMouse();
}

// The first of the two buttons to be let go ends the capture, after which onMotion ignores the one
// still held.
void Patchbay::release() {
    if (HasCapture())
        ReleaseMouse();
}

// wxWidgets asserts when a window that captured the mouse does not handle this event, so the empty
// handler has to stay bound.
void Patchbay::onCaptureLost(wxMouseCaptureLostEvent&) {}

void Patchbay::onLeftDown(wxMouseEvent& event) {
    SetFocus();
    makeCurrent();
    // Keeps motion and the release coming here when the pointer leaves the canvas during a drag.
    capture();
    storeClick(event);
    scene().onMouse(sceneEvent(event, SceneMouseEvent::LeftDown));
    redraw();
}

void Patchbay::onLeftUp(wxMouseEvent& event) {
    rightPending_ = false;
    release();
    makeCurrent();
    storeClick(event);
    scene().onMouse(sceneEvent(event, SceneMouseEvent::LeftUp));
    redraw();
}

void Patchbay::onMiddleDown(wxMouseEvent& event) {
    capture();
    makeCurrent();
    scene().onMouse(sceneEvent(event, SceneMouseEvent::MiddleDown));
}

void Patchbay::onMiddleUp(wxMouseEvent& event) {
    release();
    makeCurrent();
    scene().onMouse(sceneEvent(event, SceneMouseEvent::MiddleUp));
}

// wxWidgets sends this in place of the second press, so no capture is taken here and moving before
// the release drags nothing.
void Patchbay::onLeftDoubleClick(wxMouseEvent& event) {
    makeCurrent();
    scene().onMouse(sceneEvent(event, SceneMouseEvent::LeftDClick));
    redraw();
}

void Patchbay::onMiddleDoubleClick(wxMouseEvent& event) {
    makeCurrent();
    scene().onMouse(sceneEvent(event, SceneMouseEvent::MiddleDClick));
    redraw();
}

void Patchbay::onRightDown(wxMouseEvent& event) {
    rightPending_ = true;
    makeCurrent();
    storeClick(event);
    scene().onMouse(sceneEvent(event, SceneMouseEvent::RightDown));
    Body* pointed = nullptr;
    for (GLObject* child : scene().children)
        if (auto* body = dynamic_cast<Body*>(child); body && body->hover) {
            pointed = body;
            break;
        }
    // The box under the pointer becomes the selection the menu acts on.
    if (pointed && !pointed->selected) {
        // Reached only for an unselected box: a right press on one of three selected boxes keeps
        // all three for the menu.
        scene().unselectAll();
        pointed->selected = true;
        pointed->redrawMark = true;
        for (GLObject* child : pointed->children)
            child->setSelected(true);
    }
    // So does the cable under it, when there is no box: the menu then
    // offers what applies to a cable (cut, copy, delete).
    if (auto* cable = pointed ? nullptr : dynamic_cast<Cable*>(scene().hovered); cable && !cable->selected) {
        scene().unselectAll();
        cable->setSelected(true);
    }
    redraw();
}

void Patchbay::onRightUp(wxMouseEvent& event) {
    // The context menus are the main window's.
    rightPending_ = false;
    event.Skip();
}

void Patchbay::onMotion(wxMouseEvent& event) {
    bool changed = false;
    if (event.LeftIsDown() || event.MiddleIsDown()) {
        // Motion with a button held counts as a drag only under capture, so a press begun in
        // another window is ignored. Drags are not paced, as hovering is.
        if (!HasCapture())
            return;
        makeCurrent();
        changed = scene().onMouseDrag(sceneEvent(event, SceneMouseEvent::Motion));
    } else {
        if (!pacing_.hoverDue(RateLimiter::hostSeconds()))
            return;
        makeCurrent();
        const double s = scene().backingScale;
        scene().mouseX = static_cast<std::int32_t>(event.GetX() * s);
        scene().mouseY = static_cast<std::int32_t>(event.GetY() * s);
        changed = scene().onHover(sceneEvent(event, SceneMouseEvent::Motion));
    }
    if (changed)
        redraw();
}

void Patchbay::onMouseWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
        return;
    makeCurrent();
    if (!wheelZooms_)
        return;
    // Part-notches of a touchpad add up to whole ones.
    const int steps = wheel_.take(event);
    // Two notches give 0.2, one the other way -0.1.
    scene().zoomStep(steps * 0.1);
    redraw();
}

// ShowModal runs its own event loop, so paints and timer ticks go on while the dialog is open. The
// name crosses as UTF-8 both ways, and leaving without OK changes nothing.
void Patchbay::askTerminalName(Connector* terminal) {
    std::string name;
    if (!terminalName(terminal, name))
        return;
    RenameDialog dialog(this, wxString::FromUTF8(name.c_str()));
    if (dialog.ShowModal() == wxID_OK)
        renameTerminal(terminal, std::string(dialog.value.utf8_str()));
    redraw();
}

// The phase runs 0, 1, 0, 1, a full cycle in 600 ms. Without timedRefresh_ a new phase shows at
// the next paint that something else asks for.
void Patchbay::onTimer(wxTimerEvent&) {
    scene().stipplePhase = ticks_ % 2;
    ++ticks_;
    if (timedRefresh_)
        redraw();
}

} // namespace kestro
