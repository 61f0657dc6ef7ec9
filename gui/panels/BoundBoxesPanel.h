#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

class wxCommandEvent;
class wxTextCtrl;

namespace kestro {

class Parameter;
class Vorbel;

// Two labelled text boxes for a module's parameters 0 and 1, a lower and
// an upper bound that stay strictly ordered: what the Clip and Counter
// panels share. A box commits on Enter or when it loses the focus; a text
// that commit refuses gets the parameter's own text back. GUI thread; the
// module outlives the panel.
class BoundBoxesPanel : public wxPanel, public ContainedGUI {
public:
    // firstId: the first of the two control ids the panel takes.
    BoundBoxesPanel(wxWindow* parent, Vorbel& module, int firstId);
    ~BoundBoxesPanel() override;

    void refreshFromModule(const std::set<int>& changedIds) override;

    wxTextCtrl* box(int which) const { return boxes_[static_cast<std::size_t>(which)]; }
    int nextFreeId() const { return firstId_ + 2; }

protected:
    // Sets parameter which (0 lower, 1 upper) from typed text when it keeps
    // the bounds ordered; false leaves it as it was.
    virtual bool commit(int which, const std::string& text) = 0;
    // The text a box shows for its parameter.
    virtual std::string shown(int which);

    Vorbel& module_;

private:
    void onEdit(wxCommandEvent& event);

    int firstId_;
    std::array<wxTextCtrl*, 2> boxes_{};
};

} // namespace kestro
