#pragma once

#include "engine/media/MediaPoolUser.h"
#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/dnd.h>
#include <wx/panel.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class StaticText;
class TextBox;
class wxBitmapButton;
class wxFrame;
class wxScrollEvent;

namespace kestro {

class CheckBox;
class Choice;
class KButton;
class MIDIFilePlayer;
class Slider;

// The MIDI file player's panel: the pool's MIDI files with "Add files", the
// player's information line, a position slider, the speed as slider and
// text, transport (to the start, stop, play) and the three options. It
// changes the player only through its parameters and seek, and follows it
// through the window's parameter refreshes, its idle tick (about once a
// second while playing) and the flags the player sets. GUI thread; the
// player outlives the panel.
class MIDIFilePlayerGUI : public wxPanel, public ContainedGUI, public ControlListener, public MediaPoolUser {
public:
    // The controls, in the order of their ids (firstId + 1 ...).
    enum Control : int { Home = 1, Stop, Play, Position, FileList, AddFiles, Info, SpeedSlider, SpeedText, Loop, Follow, Reset };
    static constexpr int kPositionRange = 1000;
    static constexpr int kSpeedRange = 255;

    // firstId: the first of the twelve consecutive control ids the panel takes.
    MIDIFilePlayerGUI(wxWindow* parent, MIDIFilePlayer& player, wxFrame* statusFrame, int firstId);
    ~MIDIFilePlayerGUI() override;

    void refreshFromModule(const std::set<int>& changedIds) override;
    void onIdle(double elapsedMs) override;
    Parameter* getParameter(int controlId) override;
    void mediaFileAdded(const std::string& path, const std::string& shortcut, int kind) override;
    void mediaFileRemoved(const std::string& path, const std::string& shortcut, int kind) override;

    // Dropped paths: every one goes to the pool; the first new MIDI file
    // (in sorted order) is chosen.
    void dropFiles(const std::vector<std::string>& paths);
    // The information line and, with a file, the slider at p (0 .. 1).
    void updatePositionDisplay(double p);

    wxWindow* control(Control k) const;
    StaticText* info() const { return info_; }
    Slider* positionSlider() const { return position_; }
    Slider* speedSlider() const { return speedSlider_; }
    ::TextBox* speedText() const { return speedText_; }
    Choice* fileList() const { return files_; }
    bool isDragging() const { return dragging_; }

private:
    wxBitmapButton* makeButton(int id, const char* image);
    void buildLayout();
    void onCommand(wxCommandEvent& event);
    void onSpeedText(wxCommandEvent& event);
    void onScroll(wxScrollEvent& event);
    void onSpeedSlider(wxCommandEvent& event);
    void onPositionSlider(wxCommandEvent& event);
    void setAndApply(std::int32_t id, bool value);
    void showPlayState();
    void showSpeed();
    void status(const wxString& text);
    double playedFraction();
    int indexInList(const std::string& name) const;

    MIDIFilePlayer& player_;
    wxFrame* statusFrame_;
    const int firstId_;
    bool dragging_ = false;
    bool programmatic_ = false;
    std::int32_t fileState_ = -1;
    double elapsed_ = 0.0;
    bool reset_ = false;
    wxBitmapButton* home_ = nullptr;
    wxBitmapButton* stop_ = nullptr;
    wxBitmapButton* play_ = nullptr;
    Slider* position_ = nullptr;
    Choice* files_ = nullptr;
    KButton* add_ = nullptr;
    StaticText* info_ = nullptr;
    Slider* speedSlider_ = nullptr;
    ::TextBox* speedText_ = nullptr;
    CheckBox* loop_ = nullptr;
    CheckBox* follow_ = nullptr;
    CheckBox* reset_box_ = nullptr;
};

// Files dropped on the player's panel.
class MIDIFilePlayerDropTarget : public wxFileDropTarget {
public:
    explicit MIDIFilePlayerDropTarget(MIDIFilePlayerGUI& panel) : panel_(panel) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

private:
    MIDIFilePlayerGUI& panel_;
};

} // namespace kestro
