#pragma once

#include "engine/module/LinkInfo.h"
#include "gui/patchbay/GLObject.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class Body;
class Cable;
class CommandBase;
class CommandHistory;
class Connector;
class SceneFont;
class Vorbel;
class VorbelGroup;

// A pointer event as the scene reads it: position in points (y down),
// modifiers and, for motion, the buttons held.
struct SceneMouseEvent {
    enum Kind { LeftDown, LeftUp, LeftDClick, MiddleDown, MiddleUp, MiddleDClick, RightDown, Motion };
    Kind kind = Motion;
    double x = 0.0, y = 0.0;
    bool shift = false, command = false, option = false;
    bool leftDown = false, middleDown = false;
    bool shiftOrCommand() const { return shift || command; }
};

// The root of everything drawn for the group the patchbay shows: module
// boxes with their ports, cables and the group's own terminals; the view
// (pan = the scene's position, zoom = the group's), the pointer state
// machine and the keys. Geometry and interaction need no GL; draw, initGL
// and the fonts do.
//
// Coordinates: device pixels are points x backing scale; window pixels
// count from the bottom left of the viewport; a scene unit shows as zoom
// device pixels, the scene origin at the canvas centre.
//
// GUI thread only.
class Scene : public GLObject {
public:
    enum FontIndex { NormalFont, ItalicFont, HUDFont, StateFont, Normal2xFont, Italic2xFont, State2xFont, HUD2xFont,
                     FontCount };
    enum Mode : std::int32_t { Idle = 0, Moving = 1, DraggingCable = 2, RubberBand = 3, Pressed = 4, Released = 5,
                               Rerouting = 6 };
    // Modifier flags of onKey.
    enum KeyFlags { KeyOption = 1, KeyControl = 2, KeyShift = 4, KeyCommand = 8 };

    Scene(VorbelInstance* instance, VorbelGroup* group);
    ~Scene() override;

    // The scene at the root of object's tree, or null.
    static Scene* of(GLObject* object);

    // --- tree -------------------------------------------------------------------------------
    // Shows group: every object is deleted; the caller rebuilds the tree.
    void reset(VorbelGroup* group);
    // Also takes out the cables of a removed body's module; nothing is
    // deleted (the caller owns what comes out, see takeOut).
    GLObject* removeChild(GLObject* object) override;
    // removeChild, and the objects it took out besides object.
    GLObject* takeOut(GLObject* object, std::vector<GLObject*>& alsoRemoved);
    static Connector* findConnector(std::vector<GLObject*>::const_iterator first,
                                    std::vector<GLObject*>::const_iterator last, const std::string& uid,
                                    std::int32_t direction, std::int32_t channel);
    Cable* findCable(const LinkInfo& link);
    static void findBodies(std::vector<GLObject*>::const_iterator first, std::vector<GLObject*>::const_iterator last,
                           Vorbel* module, std::vector<Body*>& out);
    void unselectAll();
    std::size_t selectedCount();
    std::size_t selectedBodyCount();
    void highlightByName(const std::string& text);
    void placeGroupConnectors();
    void applySkin() override;
    void syncWithModule() override;
    // The shown group itself or one of its modules (else any module).
    Vorbel* findModule(const std::string& uid) const;

    // --- view -------------------------------------------------------------------------------
    // The shown group's zoom (1 without a group).
    double zoom() const;
    void setZoom(double zoom);
    // previous zoom, changed flag, new zoom = max(zoom + d, 0.25), terminals.
    void zoomStep(double d);
    // Viewport of width x height device pixels (the headless part of resize).
    void setViewport(int width, int height);
    // Window pixel (y up) to scene units, pan not taken off.
    std::array<double, 2> unproject(double wx, double wy) const;
    // Scene units (pan not added) to window pixels (y up).
    std::array<double, 2> project(double sx, double sy) const;
    // Device pixel (y down) to scene units with the pan taken off.
    std::array<double, 2> scenePoint(double px, double py) const;
    // Content bounds, radar box and radar content, as the draw computes them.
    void updateOverlays();

    // --- input ------------------------------------------------------------------------------
    bool onMouse(const SceneMouseEvent& event);
    bool onMouseDrag(const SceneMouseEvent& event);
    bool onHover(const SceneMouseEvent& event);
    // Hands the event to each hit in turn; stops when a handler changed the
    // shown group, since the objects of the group left are gone.
    void dispatchToHits(const std::vector<GLObject*>& hits, const SceneMouseEvent& event);
    // Counts reset(): a hit list taken before a change no longer holds live objects.
    std::uint64_t resets() const { return resets_; }
    bool onKey(int flags, int key);
    std::vector<GLObject*> hitsAt(double px, double py);

    // --- drawing (GL context current) ---------------------------------------------------------
    void initGL();
    void initFonts();
    void resize(int width, int height);
    void draw();
    // Text through a face; a missing face measures 0 and draws nothing.
    double textAdvance(int font, const std::string& text);
    void drawText(int font, const std::string& text, double x, double y, double scale);
    void setFont(int index, std::unique_ptr<SceneFont> font);
    // The mute or bypass overlay texture; 0 when there is none.
    unsigned overlayTexture(bool mute);

    // --- outside world ----------------------------------------------------------------------
    void showInfo(const std::string& text);
    // Runs a command on the instance's history; false when it did not run.
    bool submit(std::unique_ptr<CommandBase> command);
    CommandHistory* history() const;
    // The path of the shown group, outermost first, joined by " / ".
    std::string groupPath() const;

    // Hover texts go here (the main window's info field).
    std::function<void(const std::string&)> infoSink;
    // Asks the canvas for a repaint.
    std::function<void()> repaintRequest;
    // A double-click on a group terminal: rename the port of the group.
    std::function<void(Connector*)> renameTerminal;
    // The shown group changed through a double-click.
    std::function<void(VorbelGroup*)> groupEntered;

    bool needsSetUp = true;
    std::int32_t pressX = 0, pressY = 0;
    std::int32_t mouseX = 0, mouseY = 0;
    std::int32_t rectWidth = 0, rectHeight = 0;
    VorbelGroup* group;
    std::int32_t stipplePhase = 0;
    std::array<double, 4> contentBounds{};   // min x, max x, min y, max y
    std::array<double, 4> radarContent{};    // x0, x1, y0, y1
    GLObject* hovered = nullptr;
    std::vector<Cable*> highlightedCables;
    std::map<std::int32_t, Connector*> insertionMatches;
    std::int32_t mode = Idle;
    Connector* reroutePort = nullptr;
    std::vector<Connector*> draggedPorts;
    std::array<float, 3> dragLineColour{};
    GLColour pathTextColour, radarBoxColour, radarContentColour, selectionBoxColour;
    std::array<std::int32_t, 4> viewport{};
    std::array<double, 4> radarBox{};  // x0, y0, x1, y1
    bool zoomChanged = false;
    double previousZoom = 1.0;
    bool optionInsertArmed = false;
    bool optionExtractArmed = false;
    double backingScale = 1.0;
    bool hideCables = false;
    // Line smoothing as set up ("GL.antialiasedlines").
    bool smoothLines = true;

private:
    void forgetObject(GLObject* object);
    void pan(double dx, double dy);
    void recentreFromRadar(double cx, double cy);
    void finishRubberBand(const SceneMouseEvent& event);
    void moveSelection(const SceneMouseEvent& event);
    void pressOn(GLObject* object, const std::vector<GLObject*>& hits, const SceneMouseEvent& event);
    void doubleClickOn(GLObject* object, const SceneMouseEvent& event);
    void hoverOn(GLObject* object);
    // Cable gestures.
    void startCable(Connector* port, const SceneMouseEvent& event);
    void reroute(const SceneMouseEvent& event);
    void dropOn(GLObject* target, const SceneMouseEvent& event);
    void linkBundle(Connector* a, Connector* b);
    bool hasLink(const LinkInfo& link) const;
    void setDragColour(std::int32_t kind);
    void armOption();
    void optionInsertStep(GLObject* object);
    void optionInsertFinish();
    void optionExtract();
    void endOptionStep();
    bool optionFound_ = false;
    void drawOverlays();

    std::array<std::unique_ptr<SceneFont>, FontCount> fonts_;
    std::array<unsigned, 2> overlayTextures_{};
    bool texturesLoaded_ = false;
    std::uint64_t resets_ = 0;
};

} // namespace kestro
