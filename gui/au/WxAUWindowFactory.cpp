#include "gui/au/WxAUWindowFactory.h"

#include "engine/config/Config.h"
#include "gui/au/AUGUI.h"
#include "hosting/au/VorbelAU.h"

#include <wx/frame.h>

namespace kestro {

namespace {
namespace wxauwindows {

// Read once: the frame follows its view, and only this setting lets the
// user resize it as well.
bool manualResize() {
    static const bool manual = [] {
        std::int32_t value = 0;
        readConfigInt("UI.hostedPluginWindowManualResize", value);
        return value == 1;
    }();
    return manual;
}

} // namespace wxauwindows
} // namespace

AUEditorWindow* WxAUWindowFactory::createEditor(VorbelAU& module, wxWindow* parent) {
    long style = wxDEFAULT_FRAME_STYLE | wxFRAME_NO_TASKBAR | wxFRAME_TOOL_WINDOW;
    std::int32_t noFloating = 0;
    readConfigInt("Plugin.UI.NoFloatingWindows", noFloating);
    if (noFloating == 1)
        style &= ~wxFRAME_TOOL_WINDOW;
    if (!wxauwindows::manualResize())
        style &= ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX);
    return new AUGUI(module, parent, wxString::FromUTF8(module.getName()), style);
}

void WxAUWindowFactory::installOnce() {
    static WxAUWindowFactory factory;
    AUWindowFactory::install(&factory);
}

} // namespace kestro
