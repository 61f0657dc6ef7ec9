#pragma once

#include "engine/media/MediaPoolUser.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <set>
#include <string>

class TextBox;
class wxFrame;

namespace kestro {

class BaseGraphCanvas2;
class CheckBox;
class Choice;
class Parameter;
class Slider;
class Vorbel;

// The FIR table's panel: the audio-file choice with "Select file(s)", the
// impulse length as slider and text box, "Fade out impulse", and the drawn
// impulse (points 0 to pointCount - 1). GUI thread; the module outlives
// the panel.
class GraphGUI2 : public wxPanel, public ContainedGUI, public MediaPoolUser, public ControlListener {
public:
    static constexpr std::int32_t kFileId = 1560000;
    static constexpr std::int32_t kLengthId = 1560002;
    static constexpr std::int32_t kFadeId = 1560003;

    // firstId: the first of five consecutive control ids.
    GraphGUI2(wxWindow* parent, Vorbel& module, wxFrame* statusFrame, int firstId, int pointCount);
    ~GraphGUI2() override;

    void refreshFromModule(const std::set<int>& changedIds) override;
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    Parameter* getParameter(int controlId) override;

    BaseGraphCanvas2* canvas() { return canvas_; }
    int nextFreeId() const { return firstId_ + 5; }

private:
    void onCommand(wxCommandEvent& event);
    void applyLengthText();
    void showLength();

    Vorbel& module_;
    wxFrame* statusFrame_;
    int firstId_;
    int pointCount_;
    std::string pointName_;
    BaseGraphCanvas2* canvas_ = nullptr;
    Choice* file_ = nullptr;
    Slider* slider_ = nullptr;
    TextBox* lengthBox_ = nullptr;
    CheckBox* fade_ = nullptr;
};

} // namespace kestro
