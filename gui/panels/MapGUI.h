#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

#include <functional>
#include <string>

class wxCommandEvent;

namespace kestro {

class BaseMap;
class KToolBar;

// The map modules' panel: "Load Map" and "Save Map" on the window's tool
// bar (in the panel when the window has none). Each opens a file dialog
// titled "Select a file" (saving asks before overwriting) and hands the
// chosen path to the map; cancel does nothing. GUI thread; the map
// outlives the panel.
class MapGUI : public wxPanel, public ContainedGUI {
public:
    // firstId: the ids of "Load Map" and "Save Map".
    MapGUI(wxWindow* parent, BaseMap& map, int firstId, KToolBar* toolBar);

    int nextFreeId() const { return firstId_ + 2; }

    // Tests: answers the dialog instead (save: the save dialog); false is
    // cancel. Null: the real dialog.
    using Chooser = std::function<bool(bool save, std::string& path)>;
    static void setChooserForTests(Chooser chooser);

private:
    void onButton(wxCommandEvent& event);
    bool choose(bool save, std::string& path);

    BaseMap& map_;
    int firstId_;
};

} // namespace kestro
