/*
 * Gives a map module one button to load a map file and one to save it. The constructor places them
 * on the tool bar or, without one, in the panel itself, and binds both to onButton. That handler
 * tells them apart by id, has choose obtain a path from the dialog or the installed chooser, and
 * passes the path to the map.
 */
#include "gui/panels/MapGUI.h"

#include "gui/controls/KButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/skin/SkinLook.h"
#include "modules/values/BaseMap.h"

#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/sizer.h>

namespace kestro {

namespace {
namespace map_gui {

// Built on first use, so it does not depend on the order in which static objects are initialised;
// all panels share the one chooser.
MapGUI::Chooser& chooser() {
    static MapGUI::Chooser c;
    return c;
}

} // namespace map_gui
} // namespace

void MapGUI::setChooserForTests(Chooser chooser) { map_gui::chooser() = std::move(chooser); }

MapGUI::MapGUI(wxWindow* parent, BaseMap& map, int firstId, KToolBar* toolBar)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      map_(map), firstId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    if (toolBar) {
        toolBar->addTool(new KButton(toolBar, firstId, _("Load Map")));
        toolBar->addTool(new KButton(toolBar, firstId + 1, _("Save Map")));
        toolBar->Layout();
        toolBar->Bind(wxEVT_COMMAND_MENU_SELECTED, &MapGUI::onButton, this, firstId, firstId + 1);
        // With the buttons on the tool bar the panel is empty and has no sizer to give it a size.
        SetMinSize(wxSize(160, 20));
        return;
    }
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new KButton(this, firstId, _("Load Map")), 0, wxALL, 5);
    row->Add(new KButton(this, firstId + 1, _("Save Map")), 0, wxALL, 5);
    SetSizerAndFit(row);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &MapGUI::onButton, this, firstId, firstId + 1);
}

bool MapGUI::choose(bool save, std::string& path) {
    if (map_gui::chooser())
        return map_gui::chooser()(save, path);
    const long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : wxFD_OPEN;
    wxFileDialog dialog(this, _("Select a file"), wxEmptyString, wxEmptyString, wxFileSelectorDefaultWildcardStr,
                        style, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    path = dialog.GetPath().ToStdString(wxConvUTF8);
    return true;
}

void MapGUI::onButton(wxCommandEvent& event) {
    const bool save = event.GetId() == firstId_ + 1;
    std::string path;
    // An empty path counts as cancel even when choose returned true, so the map is not asked to
    // load or save without a name.
    if (!choose(save, path) || path.empty())
        return;
    save ? map_.saveMap(path) : map_.loadMap(path);
}

} // namespace kestro
