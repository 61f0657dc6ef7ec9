#pragma once

#include "engine/module/Geometry.h"

#include <cstdint>
#include <map>
#include <string>

class wxWindow;

namespace kestro {

class GuiIdleListener;
class VorbelAU;
class VorbelGUI;

// The window of a hosted Audio Unit (AUGUI) as its module sees it: two tool
// bars above the panel that holds the unit's view. The GUI side makes it
// (AUWindowFactory); the module owns what it gets. GUI thread, except
// queueParameterUpdate (any thread, never blocks).
class AUEditorWindow {
public:
    virtual ~AUEditorWindow() = default;

    // Any thread: refreshes the bars' control of a standard parameter on
    // the next idle tick; dropped while the window is busy.
    virtual void queueParameterUpdate(std::int32_t id) = 0;
    // The preset names (folders as "A/B/name") and numbers; the first number
    // given becomes the current one.
    virtual void setPresetList(const std::map<std::string, std::int32_t>& presets) = 0;
    virtual void rebuildPresetMenu() = 0;
    virtual void selectPreset(std::int32_t number) = 0;
    virtual std::string presetLabel() = 0;
    virtual void setPresetLabel(const std::string& label) = 0;
    virtual void enablePresets() = 0;
    virtual void setEditorSize(int width, int height) = 0;
    // Position and size on the screen.
    virtual Geometry geometry() = 0;
    virtual VorbelGUI* gui() = 0;
    virtual GuiIdleListener* idleListener() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void show(bool visible) = 0;
    virtual bool isShown() = 0;
    // Takes the window down (the toolkit deletes it) without calling the
    // module back.
    virtual void destroy() = 0;
    // Takes the unit's view out of the window; false when it holds none.
    virtual bool releaseView() = 0;
};

class AUWindowFactory {
public:
    virtual ~AUWindowFactory() = default;
    // A hidden window for module with the unit's view (or the generic one)
    // embedded; null when none can be made.
    virtual AUEditorWindow* createEditor(VorbelAU& module, wxWindow* parent) = 0;

    // Not owned; null (the default) makes no windows. GUI thread.
    static void install(AUWindowFactory* factory);
    static AUWindowFactory* get();
};

} // namespace kestro
