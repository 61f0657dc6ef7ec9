#pragma once

#include "gui/views/CurveView.h"
#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

#include <set>
#include <string>

class wxCheckBox;
class wxCommandEvent;

namespace kestro {

class CurveViewFrame;
class Envelope;

// A graphical envelope's panel: "Edit Envelope" opens (or raises) the curve
// editor on the module's curve, titled with the module's name; "Slide Mode"
// goes to the module for the editor; the third box is the variant's option
// parameter. GUI thread; the module outlives the panel, which closes the
// editor when it goes.
class EnvelopeGUI : public wxPanel, public ContainedGUI, public CurveEditorOwner {
public:
    // firstId: the first of the three control ids the panel takes.
    EnvelopeGUI(wxWindow* parent, Envelope& envelope, int firstId);
    ~EnvelopeGUI() override;

    void refreshFromModule(const std::set<int>& changedIds) override;
    void titleChanged(const std::string& title) override;
    void moduleGoing() override { closeEditor(); }

    CurveViewFrame* editor() const { return editor_; }
    void curveEditorClosed() override { editor_ = nullptr; }
    int nextFreeId() const { return firstId_ + 3; }

private:
    void onCommand(wxCommandEvent& event);
    void openEditor();
    void closeEditor();

    Envelope& envelope_;
    int firstId_;
    int optionId_;
    wxCheckBox* slide_ = nullptr;
    wxCheckBox* option_ = nullptr;
    CurveViewFrame* editor_ = nullptr;
    std::string title_;
};

} // namespace kestro
