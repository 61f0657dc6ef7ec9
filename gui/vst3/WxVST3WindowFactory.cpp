/*
 * Creates VST3 editor windows for the hosting code and registers both this factory and the scan
 * progress display. The frame has no resize border, since the plug-in's view sets its size.
 */
#include "gui/vst3/WxVST3WindowFactory.h"

#include "engine/config/Config.h"
#include "gui/vst3/VST3GUI.h"
#include "gui/vst3/WxPluginScanProgress.h"
#include "hosting/vst3/VorbelVST3.h"

namespace kestro {

VST3EditorWindow* WxVST3WindowFactory::createEditor(VorbelVST3& module, wxWindow* parent, int width, int height) {
    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR;
    std::int32_t noFloating = 0;
    readConfigInt("Plugin.UI.NoFloatingWindows", noFloating);
    if (noFloating == 1)
        style &= ~wxFRAME_TOOL_WINDOW;
    return new VST3GUI(module, parent, wxString::FromUTF8(module.getName()), wxSize(width, height), style);
}

void WxVST3WindowFactory::installOnce() {
    // Both objects are static because install receives their addresses, which must stay valid
    // after this function returns.
    static WxVST3WindowFactory factory;
    VST3WindowFactory::install(&factory);
    // On a display, plug-in scans show their progress.
    static WxPluginScanProgress progress;
    PluginScanProgress::install(&progress);
}

} // namespace kestro
