#pragma once

#include "engine/media/MediaPoolUser.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <set>
#include <string>

class wxChoice;
class wxFrame;

namespace kestro {

class BaseGraphCanvas;
class Choice;
class KToolBar;
class Parameter;
class Vorbel;

// The lookup table's panel: the interpolation choice (parameter N), the
// audio-file choice (N + 1) with "Select file(s)", the drawn table (points
// 0 to N - 1) and, on the window's tool bar, "From Clipboard" and "To
// Clipboard". Follows the module's changes and the media pool's audio
// files; takes dropped files. GUI thread; the module outlives the panel.
class GraphGUI : public wxPanel, public ContainedGUI, public MediaPoolUser, public ControlListener {
public:
    // firstId: the first of five consecutive control ids. toolBar: where the
    // clipboard buttons go (may be null). statusFrame may be null.
    GraphGUI(wxWindow* parent, Vorbel& module, wxFrame* statusFrame, int firstId, int pointCount, KToolBar* toolBar);
    ~GraphGUI() override;

    // ContainedGUI.
    void refreshFromModule(const std::set<int>& changedIds) override;
    // MediaPoolUser.
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;
    // ControlListener.
    Parameter* getParameter(int controlId) override;

    void copyToClipboard();
    void pasteFromClipboard();

    BaseGraphCanvas* canvas() { return canvas_; }
    int nextFreeId() const { return firstId_ + 5; }

    // A file choice brought in step with the parameter's choice list and
    // value (names compared case-blind when adding and selecting).
    static void syncFileChoice(wxChoice* choice, Parameter* file);
    static void selectText(wxChoice* choice, const std::string& text);
    static void removeText(wxChoice* choice, const std::string& text);

private:
    void onCommand(wxCommandEvent& event);

    Vorbel& module_;
    wxFrame* statusFrame_;
    int firstId_;
    int pointCount_;
    std::string pointName_;
    BaseGraphCanvas* canvas_ = nullptr;
    Choice* interpolation_ = nullptr;
    Choice* file_ = nullptr;
};

} // namespace kestro
