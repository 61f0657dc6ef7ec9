#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <set>
#include <vector>

namespace kestro {

class CachedChoice;
class KToolBar;
class Parameter;
class Vorbel;

// A multi remapper's table: one row per source value (parameter r) with a
// choice of the target (parameter 0's list), then extra on/off rows as
// check boxes; "Reset all" on the window's tool bar restores the identity.
// GUI thread; the module outlives the panel.
class MIDIRemapperGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // firstId: "Reset all"; rows take firstId + 1 onwards. toolBar may be null.
    MIDIRemapperGUI(wxWindow* parent, Vorbel& module, int firstId, int rowCount, int extraCount, KToolBar* toolBar);

    void refreshFromModule(const std::set<int>& changedIds) override;
    Parameter* getParameter(int controlId) override;

    int nextFreeId() const { return lastRowId_ + 1; }

private:
    void onCommand(wxCommandEvent& event);
    // Selects value in row r's choice; none for a value outside the list.
    void select(int r, int value);

    Vorbel& module_;
    int rowCount_;
    int resetAllId_;
    int firstRowId_;
    int lastRowId_;
    std::vector<CachedChoice*> choices_;
};

} // namespace kestro
