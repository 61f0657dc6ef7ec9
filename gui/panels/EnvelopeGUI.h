#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

#include <set>
#include <string>

class wxCheckBox;
class wxCommandEvent;
class wxFrame;

namespace kestro {

class Envelope;
class EnvelopePanel;

// A graphical envelope's panel: "Edit Envelope" opens (or raises) the curve
// editor, a frame whose canvas is an EnvelopePanel on the module's curve;
// "Slide Mode" goes to the module for the editor; the third box is the
// variant's option parameter. GUI thread; the module outlives the panel.
class EnvelopeGUI : public wxPanel, public ContainedGUI {
public:
    // firstId: the first of the three control ids the panel takes.
    EnvelopeGUI(wxWindow* parent, Envelope& envelope, int firstId);
    ~EnvelopeGUI() override;

    void refreshFromModule(const std::set<int>& changedIds) override;
    void titleChanged(const std::string& title) override;

    wxFrame* editor() const { return editor_; }
    int nextFreeId() const { return firstId_ + 3; }

private:
    void onCommand(wxCommandEvent& event);
    void openEditor();

    Envelope& envelope_;
    int firstId_;
    int optionId_;
    wxCheckBox* slide_ = nullptr;
    wxCheckBox* option_ = nullptr;
    wxFrame* editor_ = nullptr;
    std::string title_;
};

} // namespace kestro
