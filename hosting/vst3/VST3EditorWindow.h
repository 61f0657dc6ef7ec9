#pragma once

#include <cstdint>
#include <string>

class wxWindow;

namespace kestro {

class GuiIdleListener;
class VorbelGUI;
class VorbelVST3;

// The editor window of a hosted VST3 plug-in as its module sees it: tool
// bars above a panel that the plug-in's view is attached to. The GUI side
// makes it (VST3WindowFactory); the module owns what it gets. GUI thread,
// except queueParameterUpdate (any thread, never blocks).
class VST3EditorWindow {
public:
    virtual ~VST3EditorWindow() = default;

    // The native window the view is attached to (an X window id).
    virtual void* nativeView() = 0;
    // The panel sized to the view, the window to the view plus the bars.
    virtual void setEditorSize(int width, int height) = 0;
    virtual void queueParameterUpdate(std::int32_t id) = 0;
    // The presets of the module again (after one was added).
    virtual void rebuildPresetMenu() = 0;
    virtual VorbelGUI* gui() = 0;
    virtual GuiIdleListener* idleListener() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void show(bool visible) = 0;
    virtual bool isShown() = 0;
    // Takes the window down without calling the module back.
    virtual void destroy() = 0;
};

class VST3WindowFactory {
public:
    virtual ~VST3WindowFactory() = default;
    // A hidden editor window for a view of width x height; null when none
    // can be made.
    virtual VST3EditorWindow* createEditor(VorbelVST3& module, wxWindow* parent, int width, int height) = 0;

    // Not owned; null (the default) makes no windows. GUI thread.
    static void install(VST3WindowFactory* factory);
    static VST3WindowFactory* get();
};

} // namespace kestro
