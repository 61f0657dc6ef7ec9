#pragma once

#include <cstdint>
#include <string>
#include <vector>

class wxWindow;

namespace kestro {

class GuiIdleListener;
class VorbelGUI;
class VorbelVST;

// A hosted plug-in's window as its module sees it: the editor window that
// holds the plug-in's own view, or the generic parameter table. The GUI side
// makes them (VSTWindowFactory); the module owns what it gets.
// GUI thread, except queueParameterUpdate (any thread, never blocks).
class VSTGUIBase {
public:
    virtual ~VSTGUIBase() = default;

    virtual void enablePrograms(bool on) = 0;
    virtual void addProgramName(const std::string& name) = 0;
    virtual void clearPrograms() = 0;
    virtual void selectProgram(std::int32_t index) = 0;
    virtual void setCurrentProgramName(const std::string& name) = 0;

    virtual void queueParameterUpdate(std::int32_t id) = 0;
    virtual VorbelGUI* gui() = 0;
    virtual GuiIdleListener* idleListener() = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void show(bool visible) = 0;
    virtual bool isShown() = 0;
    // The native view the plug-in's editor opens in (an X window id on
    // Linux); null for the generic window.
    virtual void* nativeView() { return nullptr; }
    // Sizes the view panel to the plug-in's view and the window around it.
    virtual void fitToView(int /*width*/, int /*height*/) {}
    // Takes the window down without calling the module back.
    virtual void destroy() = 0;
};

class VSTWindowFactory {
public:
    virtual ~VSTWindowFactory() = default;
    // A hidden editor window for a view of width x height, placed at the
    // module's stored position; null when none can be made.
    virtual VSTGUIBase* createEditor(VorbelVST& module, wxWindow* parent, int width, int height) = 0;
    // A hidden generic window with one row per plug-in parameter.
    virtual VSTGUIBase* createGeneric(VorbelVST& module, wxWindow* parent) = 0;

    // A plug-in's file selector: kind 0 open, 1 save, 2 open several, 3 a
    // folder; wildcard as the toolkit takes it ("Name (*.x)|*.x|…"). False
    // on Cancel; the chosen paths otherwise.
    struct FileChoice {
        std::int32_t kind = 0;
        std::string title;
        std::string folder;
        std::string wildcard;
    };
    virtual bool chooseFiles(const FileChoice& choice, std::vector<std::string>& paths) = 0;

    // Not owned; null (the default) makes no windows. GUI thread.
    static void install(VSTWindowFactory* factory);
    static VSTWindowFactory* get();
};

} // namespace kestro
