#pragma once

#include "engine/module/Geometry.h"

#include <cstdint>
#include <string>

class wxWindow;

namespace kestro {

class ContainedGUI;
class GUIContainer;
class GuiIdleListener;
class Vorbel;
class VorbelGUI;

// How modules reach their windows without seeing the GUI toolkit. The GUI
// side installs its implementation at start-up; a GUIContainer is opaque
// here and only ever handed back to the implementation that made it. The
// default makes no windows, so a module without a GUI never holds one.
//
// Threads: queueParameterUpdate is called from any thread (render, OSC,
// host automation) and must never block; everything else runs on the GUI
// thread.
class ModuleWindows {
public:
    virtual ~ModuleWindows() = default;

    // A new, hidden window of module placed at stored (or by default when
    // never placed), owned by the module until destroy; null when none can
    // be made.
    virtual GUIContainer* createContainer(Vorbel& module, const Geometry& stored, wxWindow* parent) = 0;
    // Closes and deletes the window.
    virtual void destroy(GUIContainer* window) = 0;
    // The window's idle side, which the module registers with its instance.
    virtual GuiIdleListener* idleListener(GUIContainer* window) = 0;
    virtual VorbelGUI* getGUI(GUIContainer* window) = 0;
    // Shows and raises, or hides.
    virtual void show(GUIContainer* window, bool visible) = 0;
    virtual void setTitle(GUIContainer* window, const std::string& title) = 0;
    // Any thread: the window refreshes the parameter's control on its next
    // idle tick; dropped when the window is busy.
    virtual void queueParameterUpdate(GUIContainer* window, std::int32_t id) = 0;
    // Refills the window's preset choice from the module's bank.
    virtual void rebuildPresetList(GUIContainer* window) = 0;
    // A text command for the window or, prefixed "CONTAINED_", its panel;
    // true when it was known.
    virtual bool executeCommand(GUIContainer* window, const std::string& name, const std::string& argument) = 0;

    // A new generic parameter panel of module, owned by the caller's window.
    virtual ContainedGUI* createGenericPanel(Vorbel& module, wxWindow* parent) = 0;
    // Opens, shows and fits a parentless monitor window of module's ports;
    // the window sets the module's monitoring flag while it is open.
    virtual void openMonitor(Vorbel& module, std::uint32_t sampleInputs, std::uint32_t sampleOutputs,
                             std::uint32_t midiInputs, std::uint32_t midiOutputs) = 0;

    // Not owned; null restores the default. GUI thread, before modules
    // open windows.
    static void install(ModuleWindows* windows);
    static ModuleWindows& get();
};

} // namespace kestro
