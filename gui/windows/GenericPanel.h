#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <set>
#include <vector>

class wxStaticText;
class wxTextCtrl;

namespace kestro {

class Parameter;
class Vorbel;

// The panel most modules show: one row per parameter the module shows
// (id 0 and above, a GUI kind other than none), laid out from the
// parameter descriptions: the name, the kind's control and, for the
// continuous kinds, a text box taking a typed value. A control sets its
// parameter at once; refreshFromModule shows changes made elsewhere.
// GUI thread.
class GenericPanel : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // Control ids: kFirstControl + row for the control, kFirstText + row
    // for its text box.
    static constexpr int kFirstControl = 3000;
    static constexpr int kFirstText = 5000;

    GenericPanel(Vorbel& module, wxWindow* parent);

    // ContainedGUI.
    void refreshFromModule(const std::set<int>& changedIds) override;
    // ControlListener.
    Parameter* getParameter(int controlId) override;

    std::size_t rowCount() const { return rows_.size(); }

private:
    struct Row {
        Parameter* parameter = nullptr;
        int kind = 0;
        wxWindow* control = nullptr;
        wxTextCtrl* text = nullptr;
    };

    void addRow(wxSizer* grid, Parameter* p);
    void refreshRow(Row& row);
    Row* rowOf(int controlId);
    void onSlider(wxCommandEvent& event);
    void onCheck(wxCommandEvent& event);
    void onChoice(wxCommandEvent& event);
    void onText(wxCommandEvent& event);
    void onButton(wxCommandEvent& event);
    wxFrame* statusFrame();

    Vorbel& module_;
    std::vector<Row> rows_;
};

} // namespace kestro
