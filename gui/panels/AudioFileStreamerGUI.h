#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/dnd.h>
#include <wx/panel.h>

#include <cstdint>
#include <set>
#include <string>

class StaticText;
class wxBitmapButton;
class wxFrame;

namespace kestro {

class AudioFileStreamer;
class CheckBox;
class Slider;

// The Audio File Player's panel: the file's name, play time against the
// file's length, a position slider, transport (home, stop, play), an open
// button and "Loop Mode". It only sets the module's parameters and seeks;
// the time follows playback about once a second. GUI thread; the module
// outlives the panel.
class AudioFileStreamerGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // statusFrame: where "Playing" and "Stopped" are shown (may be null).
    // firstId: the first of the eight consecutive control ids the panel takes.
    AudioFileStreamerGUI(wxWindow* parent, AudioFileStreamer& module, wxFrame* statusFrame, int firstId);

    // ContainedGUI.
    void refreshFromModule(const std::set<int>& changedIds) override;
    void onIdle(double elapsedMs) override;
    // ControlListener.
    Parameter* getParameter(int controlId) override;

    // A file dropped on the panel or chosen: the module opens it.
    void loadFile(const std::string& path);
    // "hh:mm:ss" of whole seconds (hours as many digits as they need).
    static std::string timeText(std::uint64_t seconds);

    StaticText* fileLabel() const { return fileLabel_; }
    StaticText* timeLabel() const { return timeLabel_; }
    Slider* slider() const { return slider_; }
    wxBitmapButton* homeButton() const { return home_; }
    wxBitmapButton* stopButton() const { return stop_; }
    wxBitmapButton* playButton() const { return play_; }
    wxBitmapButton* openButton() const { return open_; }
    CheckBox* loopBox() const { return loop_; }
    bool isDragging() const { return dragging_; }

private:
    wxBitmapButton* makeButton(int id, const char* image);
    void showTime(std::uint64_t frame);
    void showFileName(const std::string& path);
    void setAndApply(std::int32_t id, bool value);
    void enableTransport(bool enable);
    void status(const char* text);
    std::uint64_t frameAtSlider() const;
    void onSlider(wxCommandEvent& event);
    void onScroll(wxScrollEvent& event);
    void onButton(wxCommandEvent& event);
    void openWithDialog();

    AudioFileStreamer& module_;
    wxFrame* statusFrame_;
    bool dragging_ = false;
    std::int32_t fileState_ = -1;
    bool programmatic_ = false;
    wxBitmapButton* home_ = nullptr;
    wxBitmapButton* stop_ = nullptr;
    wxBitmapButton* play_ = nullptr;
    wxBitmapButton* open_ = nullptr;
    Slider* slider_ = nullptr;
    StaticText* timeLabel_ = nullptr;
    StaticText* fileLabel_ = nullptr;
    CheckBox* loop_ = nullptr;
    double idleTime_ = 0.0;
    bool refresh_ = false;
    int homeId_, stopId_, playId_, sliderId_, timeId_, openId_, fileLabelId_, loopId_;
};

// Files dropped on the player's panel: the first one is opened.
class AudioFileStreamerDropTarget : public wxFileDropTarget {
public:
    explicit AudioFileStreamerDropTarget(AudioFileStreamerGUI& panel) : panel_(panel) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

private:
    AudioFileStreamerGUI& panel_;
};

} // namespace kestro
