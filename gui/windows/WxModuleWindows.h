#pragma once

#include "engine/module/ModuleWindows.h"

#include <mutex>
#include <set>

namespace kestro {

// Module windows as wxWidgets frames (GUIContainer) with the generic
// parameter panel. Installed while the toolkit runs.
class WxModuleWindows : public ModuleWindows {
public:
    GUIContainer* createContainer(Vorbel& module, const Geometry& stored, wxWindow* parent) override;
    void destroy(GUIContainer* window) override;
    GuiIdleListener* idleListener(GUIContainer* window) override;
    VorbelGUI* getGUI(GUIContainer* window) override;
    void show(GUIContainer* window, bool visible) override;
    void setTitle(GUIContainer* window, const std::string& title) override;
    void queueParameterUpdate(GUIContainer* window, std::int32_t id) override;
    void rebuildPresetList(GUIContainer* window) override;
    bool executeCommand(GUIContainer* window, const std::string& name, const std::string& argument) override;
    ContainedGUI* createGenericPanel(Vorbel& module, wxWindow* parent) override;
    void openMonitor(Vorbel& module, std::uint32_t sampleInputs, std::uint32_t sampleOutputs,
                     std::uint32_t midiInputs, std::uint32_t midiOutputs) override;

    // The process's one instance.
    static WxModuleWindows& instance();

private:
    // Live windows. Queuing (any thread) only try-locks and reaches a window
    // only while it is listed; destroy unlists it under the lock first, so a
    // queue call racing the close never touches a window being deleted.
    std::mutex liveLock_;
    std::set<GUIContainer*> live_;
};

} // namespace kestro
