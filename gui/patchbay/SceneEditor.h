#pragma once

#include "editing/EditorView.h"
#include "engine/instance/PatchbayInterface.h"
#include "persistence/LayoutView.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kestro {

class Body;
class Connector;
class Scene;
class VorbelInstance;

// The patchbay's side that needs no display: the scene of the shown group
// built from the layout, the editor view the editing commands change it
// through, and the port refresh after a module's ports changed. The canvas
// (Patchbay) adds the window, GL and the toolkit's events. Until the first
// paint has set the scene up, the objects are not made: that paint makes
// them all from the shown group.
//
// While it lives it is the view of the instance's command history.
//
// GUI thread only.
class SceneEditor : public EditorView, public PatchbayInterface, public LayoutView {
public:
    SceneEditor(VorbelInstance* instance, VorbelGroup* group);
    ~SceneEditor() override;

    Scene& scene() { return *scene_; }
    VorbelInstance* instance() const { return instance_; }

    // Shows group (null: nothing); the objects are made now unless the
    // scene still waits for its first paint.
    void setGroup(VorbelGroup* group);
    // Builds the scene's objects from the shown group.
    void populateScene();
    // The first paint: the scene is set up (GL done by the caller) and filled.
    void finishSetUp();
    bool sceneSetUp() const { return !sceneNotSetUp_; }
    // The instance is going: its layout and history are no longer reached.
    virtual void detach();

    // --- EditorView ------------------------------------------------------------------------
    VorbelGroup* shownGroup() override { return group_; }
    void showGroup(VorbelGroup* group) override { setGroup(group); }
    void enableParentButton(bool) override {}
    void makeBodies(Vorbel* module, float x, float y, float width, float height) override;
    bool removeBodies(const std::string& uid, BoxPlace* last) override;
    bool hasBodies(const std::string& uid) override;
    bool boxSize(const std::string& uid, std::uint32_t index, float& w, float& h) override;
    void makeCable(const LinkInfo& link) override;
    bool removeCable(const LinkInfo& link) override;
    void moveBox(const std::string& uid, std::uint32_t index, float x, float y) override;
    void colourBodies(const std::string& uid, const float rgba[4]) override;
    void resetBodyColour(const std::string& uid) override;
    void unselectAll() override;
    void selectBodies(const std::string& uid) override;
    void selectCable(const LinkInfo& link) override;
    void refresh() override;
    double backingScale() override;
    std::int32_t pasteCounter() override { return pasteCounter_; }
    void setPasteCounter(std::int32_t counter) override { pasteCounter_ = counter; }
    void clickPoint(float& x, float& y) override;
    void setArrowCursor() override {}
    void statusMessage(const std::string& text) override { status_ = text; }

    // --- LayoutView: a layout was opened ---------------------------------------------------
    void showLayout(VorbelGroup* top) override { setGroup(top); }
    void refreshBoxColours() override;

    // --- PatchbayInterface -------------------------------------------------------------------
    VorbelGroup* getCurrentGroup() override { return group_; }
    void refreshModulePorts(Vorbel* module, const std::int32_t counts[4]) override;
    void refreshDevicePorts(Vorbel* module, const std::int32_t counts[4]) override;

    // The name of the group port a terminal stands for, and its renaming
    // (false when the port is not in the group's list).
    bool terminalName(Connector* terminal, std::string& name);
    bool renameTerminal(Connector* terminal, const std::string& name);

    // The last click in backing-scaled window pixels (y down).
    void setClickPosition(std::int32_t x, std::int32_t y) {
        clickX_ = x;
        clickY_ = y;
    }
    bool needsRedraw = true;
    const std::string& status() const { return status_; }

protected:
    // Asks the window for a paint; nothing without one.
    virtual void requestPaint() {}

private:
    Body* findBody(const std::string& uid, std::uint32_t index);
    Vorbel* moduleOf(const std::string& uid);
    void refreshPorts(Vorbel* module, bool device);

    VorbelInstance* instance_;
    VorbelGroup* group_;
    std::unique_ptr<Scene> scene_;
    bool sceneNotSetUp_ = true;
    std::int32_t pasteCounter_ = 0;
    std::int32_t clickX_ = 100, clickY_ = 100;
    std::string status_;
};

} // namespace kestro
