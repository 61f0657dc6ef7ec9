/*
 * Supplies the hosting code with toolkit windows and file dialogs for VST2 plug-ins. The two
 * create methods return new windows as raw pointers, with the editor's frame style taken from the
 * configuration at each creation, and chooseFiles answers a plug-in's file request with a modal
 * dialog. installOnce has to run before hosting code can get this factory.
 */
#include "gui/vst2/WxVSTWindowFactory.h"

#include "engine/config/Config.h"
#include "gui/vst2/VSTGUIGeneric.h"
#include "gui/vst2/VSTGui2.h"
#include "hosting/vst2/VorbelVST.h"

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

namespace kestro {

namespace {

long editorStyle() {
    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER |
                 wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR;
    std::int32_t noFloating = 0;
    readConfigInt("Plugin.UI.NoFloatingWindows", noFloating);
    // Only the exact value 1 changes the style; a missing entry leaves 0 and the frame remains a
    // floating tool window.
    if (noFloating == 1)
        style &= ~wxFRAME_TOOL_WINDOW;
    std::int32_t manualResize = 0;
    readConfigInt("UI.hostedPluginWindowManualResize", manualResize);
    // Here the default works the other way: without the value 1 the frame loses its maximize box
    // and resize border.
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

bool WxVSTWindowFactory::chooseFiles(const FileChoice& choice, std::vector<std::string>& paths) {
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    const wxString title = wxString::FromUTF8(choice.title);
    // Kind 3 asks for a folder, 1 for a file to save and 2 for several files to open; any other
    // kind opens a single file.
    if (choice.kind == 3) {
        wxDirDialog dialog(top, title, wxEmptyString, wxDD_DEFAULT_STYLE, wxDefaultPosition, wxDefaultSize,
                           "wxDirCtrl");
        if (dialog.ShowModal() != wxID_OK)
            return false;
        paths.emplace_back(dialog.GetPath().utf8_str());
        return true;
    }
    wxString folder = wxString::FromUTF8(choice.folder);
    if (!wxFileName::DirExists(folder))
        folder.clear();
    long style = choice.kind == 1 ? wxFD_SAVE : wxFD_OPEN;
    if (choice.kind == 2)
        style |= wxFD_MULTIPLE;
    const wxString wildcard = choice.wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr)
                                                      : wxString::FromUTF8(choice.wildcard);
    wxFileDialog dialog(top, title, folder, wxEmptyString, wildcard, style,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    wxArrayString chosen;
    // With wxFD_MULTIPLE the toolkit provides the result only through GetPaths; GetPath is for
    // single choices.
    if (choice.kind == 2)
        dialog.GetPaths(chosen);
    else
        chosen.Add(dialog.GetPath());
    // Paths are appended, so entries already in the caller's vector stay there.
    for (const wxString& path : chosen)
        paths.emplace_back(path.utf8_str());
    return !paths.empty();
}

void WxVSTWindowFactory::installOnce() {
    // Static, so the installed pointer stays valid after this call, and repeated calls install the
    // same object.
    static WxVSTWindowFactory factory;
    VSTWindowFactory::install(&factory);
}

} // namespace kestro
