#include "gui/vst2/WxVSTWindowFactory.h"

#include "engine/config/Config.h"
#include "gui/vst2/VSTGUIGeneric.h"
#include "gui/vst2/VSTGui2.h"
#include "hosting/vst2/VorbelVST.h"

namespace kestro {

namespace {

long editorStyle() {
    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER |
                 wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR;
    std::int32_t noFloating = 0;
    readConfigInt("Plugin.UI.NoFloatingWindows", noFloating);
    if (noFloating == 1)
        style &= ~wxFRAME_TOOL_WINDOW;
    std::int32_t manualResize = 0;
    readConfigInt("UI.hostedPluginWindowManualResize", manualResize);
    if (manualResize != 1)
        style &= ~(wxMAXIMIZE_BOX | wxRESIZE_BORDER);
    return style;
}

} // namespace

VSTGUIBase* WxVSTWindowFactory::createEditor(VorbelVST& module, wxWindow* parent, int width, int height) {
    return new VSTGui2(module, parent, wxString::FromUTF8(module.getName()), wxSize(width, height), editorStyle());
}

VSTGUIBase* WxVSTWindowFactory::createGeneric(VorbelVST& module, wxWindow* parent) {
    return new VSTGUIGeneric(module, parent);
}

void WxVSTWindowFactory::installOnce() {
    static WxVSTWindowFactory factory;
    VSTWindowFactory::install(&factory);
}

} // namespace kestro
