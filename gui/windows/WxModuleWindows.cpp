#include "gui/windows/WxModuleWindows.h"

#include "gui/windows/GUIContainer.h"
#include "gui/windows/GenericPanel.h"
#include "gui/windows/MonitorGUI.h"

namespace kestro {

WxModuleWindows& WxModuleWindows::instance() {
    static WxModuleWindows windows;
    return windows;
}

GUIContainer* WxModuleWindows::createContainer(Vorbel& module, const Geometry& stored, wxWindow* parent) {
    // Floating windows of the editor: parentless, so the host's window
    // going away never takes a module's window with it first.
    (void)parent;
    auto* window = new GUIContainer(module, stored, nullptr);
    std::lock_guard<std::mutex> hold(liveLock_);
    live_.insert(window);
    return window;
}

void WxModuleWindows::destroy(GUIContainer* window) {
    if (!window)
        return;
    {
        std::lock_guard<std::mutex> hold(liveLock_);
        live_.erase(window);
    }
    // Deleted later, on idle: by then the module may be deleted too.
    window->detachFromModule();
    window->Destroy();
}

GuiIdleListener* WxModuleWindows::idleListener(GUIContainer* window) { return window; }
VorbelGUI* WxModuleWindows::getGUI(GUIContainer* window) { return window; }

void WxModuleWindows::show(GUIContainer* window, bool visible) {
    if (window)
        window->show(visible);
}

void WxModuleWindows::setTitle(GUIContainer* window, const std::string& title) {
    if (window)
        window->setModuleTitle(title);
}

void WxModuleWindows::queueParameterUpdate(GUIContainer* window, std::int32_t id) {
    // Never blocks: a busy list drops the update like a busy window does.
    std::unique_lock<std::mutex> hold(liveLock_, std::try_to_lock);
    if (window && hold.owns_lock() && live_.count(window))
        window->queueUpdate(id);
}

void WxModuleWindows::rebuildPresetList(GUIContainer* window) {
    if (window)
        window->rebuildPresetList();
}

bool WxModuleWindows::executeCommand(GUIContainer* window, const std::string& name, const std::string& argument) {
    return window && window->executeWindowCommand(name, argument);
}

ContainedGUI* WxModuleWindows::createGenericPanel(Vorbel& module, wxWindow* parent) {
    return new GenericPanel(module, parent);
}

void WxModuleWindows::openMonitor(Vorbel& module, std::uint32_t sampleInputs, std::uint32_t sampleOutputs,
                                  std::uint32_t midiInputs, std::uint32_t midiOutputs) {
    int x = -1, y = -1;
    auto* monitor = new MonitorGUI(nullptr, &module, sampleInputs, sampleOutputs, midiInputs, midiOutputs, x, y);
    monitor->Show();
    monitor->Raise();
    monitor->SetFocus();
}

} // namespace kestro
