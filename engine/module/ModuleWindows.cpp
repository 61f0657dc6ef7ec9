/*
 * Keeps one process-wide pointer to the window implementation and falls back to a stateless
 * default that makes no windows. The pointer is read afresh at each get(), so an install, or an
 * install of null, shows at the next get(), while a reference taken earlier still names the
 * previous object.
 */
#include "engine/module/ModuleWindows.h"

#include <atomic>

namespace kestro {

namespace {

// No GUI: no window is ever made, so nothing else is ever called with one.
class NoWindows : public ModuleWindows {
public:
    GUIContainer* createContainer(Vorbel&, const Geometry&, wxWindow*) override { return nullptr; }
    void destroy(GUIContainer*) override {}
    GuiIdleListener* idleListener(GUIContainer*) override { return nullptr; }
    VorbelGUI* getGUI(GUIContainer*) override { return nullptr; }
    void show(GUIContainer*, bool) override {}
    void setTitle(GUIContainer*, const std::string&) override {}
    void queueParameterUpdate(GUIContainer*, std::int32_t) override {}
    void rebuildPresetList(GUIContainer*) override {}
    bool executeCommand(GUIContainer*, const std::string&, const std::string&) override { return false; }
    ContainedGUI* createGenericPanel(Vorbel&, wxWindow*) override { return nullptr; }
    void openMonitor(Vorbel&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
};

NoWindows noWindows;
std::atomic<ModuleWindows*> installed{nullptr};

} // namespace

void ModuleWindows::install(ModuleWindows* windows) { installed.store(windows); }

ModuleWindows& ModuleWindows::get() {
    // Pairs with the store in install, which is sequentially consistent by default: a thread that
    // sees the pointer also sees the object built before it was installed.
    ModuleWindows* w = installed.load(std::memory_order_acquire);
    return w ? *w : noWindows;
}

} // namespace kestro
