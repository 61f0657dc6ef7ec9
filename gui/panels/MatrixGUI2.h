#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <cstdint>

namespace kestro {

class CheckBox;
class Matrix2;
class MatrixCanvas2;

// A matrix module's panel: the cross-point grid and, below it, a check box
// for each option parameter the matrix has after its cross-points ("Use
// fade windows", or "Close MIDI Notes" and "Close Sustain Pedal"). GUI
// thread; the module outlives the panel.
class MatrixGUI2 : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // firstId: the first control id the check boxes may take.
    MatrixGUI2(wxWindow* parent, Matrix2& module, int firstId);

    void refreshFromModule(const std::set<int>& changedIds) override;
    // "MATRIXGUI_IONames_Refresh" rebuilds the labels.
    bool executeCommand(const std::string& command, const std::string& argument) override;
    Parameter* getParameter(int controlId) override;

    MatrixCanvas2* canvas() { return canvas_; }
    CheckBox* firstCheckBox() { return firstBox_; }
    CheckBox* secondCheckBox() { return secondBox_; }
    int nextFreeId() const { return nextId_; }

private:
    CheckBox* addOption(std::int32_t parameterId, int& controlId);
    void onCheckBox(wxCommandEvent& event);

    Matrix2& module_;
    const std::int32_t firstOptionId_;
    const std::int32_t secondOptionId_;
    const int size_;
    MatrixCanvas2* canvas_ = nullptr;
    int firstControlId_ = -1;
    int secondControlId_ = -1;
    CheckBox* firstBox_ = nullptr;
    CheckBox* secondBox_ = nullptr;
    int nextId_;
};

} // namespace kestro
