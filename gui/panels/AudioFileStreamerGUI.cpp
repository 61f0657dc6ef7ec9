/*
 * Turns clicks, slider moves and dropped files into parameter changes and seeks on the module, and
 * shows the module's state in return. User actions go through setAndApply, loadFile or a direct
 * seek; changes made elsewhere arrive in refreshFromModule, and what the module reports by itself
 * is collected in onIdle. Three flags tie these paths together: dragging_ keeps the time from
 * being overwritten while the slider is held, programmatic_ marks slider moves made by the panel,
 * and refresh_ asks onIdle to reset the time. fileState_ holds a pending enable or disable of the
 * transport, carried out on a tick.
 */
#include "gui/panels/AudioFileStreamerGUI.h"
#include "gui/panels/BundleImage.h"

#include "engine/config/Config.h"
#include "engine/files/FileUtils.h"
#include "engine/media/MediaPool.h"
#include "engine/media/StreamedAudioFileRead.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/skin/SkinLook.h"
#include "modules/audiofile/AudioFileStreamer.h"
#include "platform/log/TraceLog.h"

#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/wfstream.h>

#include <cmath>
#include <cstdio>

namespace kestro {

namespace {
namespace streamer_gui {

// Slider steps for a whole file. frameAtSlider multiplies by 0.001, the reciprocal of this value,
// so the two have to change together.
constexpr int kSliderRange = 1000;
// Idle time that must be exceeded before the display follows playback. With ticks of 100 ms the
// sum passes 950 on the tenth tick.
constexpr double kRefreshMs = 950.0;

} // namespace streamer_gui
} // namespace

// Minutes and seconds wrap at 60 but hours do not: 3725 gives "01:02:05" and 360000 gives
// "100:00:00".
std::string AudioFileStreamerGUI::timeText(std::uint64_t seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    return text;
}

// The ids follow firstId in a fixed order. Home, stop and play must stay adjacent, because a
// single Bind call below covers them as a range.
AudioFileStreamerGUI::AudioFileStreamerGUI(wxWindow* parent, AudioFileStreamer& module, wxFrame* statusFrame,
                                           int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      statusFrame_(statusFrame),
      homeId_(firstId),
      stopId_(firstId + 1),
      playId_(firstId + 2),
      sliderId_(firstId + 3),
      timeId_(firstId + 4),
      openId_(firstId + 5),
      fileLabelId_(firstId + 6),
      loopId_(firstId + 7) {
    SkinLook::applySkinWindowBackground(this);
    auto* column = new wxFlexGridSizer(0, 1, 5, 5);
    fileLabel_ = new StaticText(this, fileLabelId_, _("No file loaded"));
    column->Add(fileLabel_, 0, wxALL | wxEXPAND, 5);
    column->Add(1, 1);
    timeLabel_ = new StaticText(this, timeId_, "00:00:00 / 00:00:00");
    timeLabel_->SetFont(wxFont(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    column->Add(timeLabel_, 0, wxALIGN_CENTER_HORIZONTAL);
    slider_ = new Slider(this, sliderId_, 0, streamer_gui::kSliderRange, wxDefaultSize, wxSL_HORIZONTAL);
    column->Add(slider_, 0, wxLEFT | wxEXPAND, 5);

    auto* transport = new wxBoxSizer(wxHORIZONTAL);
    home_ = makeButton(homeId_, "VCRBegin.gif");
    stop_ = makeButton(stopId_, "VCRStop.gif");
    play_ = makeButton(playId_, "VCRPlay.gif");
    open_ = makeButton(openId_, "VCROpen.gif");
    transport->Add(home_);
    transport->Add(stop_);
    transport->Add(play_);
    transport->Add(30, 30);
    transport->Add(open_);
    column->Add(transport, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);

    auto* loopRow = new wxFlexGridSizer(0, 2, 5, 5);
    // If the parameter is missing, the row is still built, with an empty label and an unticked
    // box.
    Parameter* loopMode = module_.getParameter(AudioFileStreamer::LoopModeId);
    loopRow->Add(new StaticText(this, wxID_ANY, wxString::FromUTF8(loopMode ? loopMode->getName() : "")), 1,
                 wxALIGN_RIGHT | wxALL, 5);
    loop_ = new CheckBox(this, loopId_, wxEmptyString);
    loop_->listener = this;
    bool looping = false;
    if (loopMode)
        loopMode->getValue(looping);
    loop_->SetValue(looping);
    loopRow->Add(loop_, 1, wxALIGN_RIGHT | wxALL, 5);
    column->Add(loopRow, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    column->AddGrowableCol(0);
    column->SetMinSize(160, 160);
    SetSizerAndFit(column);

    // A module that already has a file gets its name and length shown at once. programmatic_ is
    // still false here, so showTime changes only the text and leaves the slider alone.
    if (StreamedAudioFileRead* file = module_.getAudioFile()) {
        if (!dragging_)
            showTime(0);
        showFileName(file->path);
    }
    // The buttons are not enabled or disabled here: the first idle tick reads this value (1 for a
    // file, 0 for none) and does it.
    fileState_ = module_.getAudioFile() ? 1 : 0;
    // The window takes ownership of the drop target and deletes it, so no pointer is kept.
    SetDropTarget(new AudioFileStreamerDropTarget(*this));

    slider_->Bind(wxEVT_COMMAND_SLIDER_UPDATED, &AudioFileStreamerGUI::onSlider, this);
    for (const auto type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                            wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                            wxEVT_SCROLL_THUMBRELEASE})
        slider_->Bind(type, &AudioFileStreamerGUI::onScroll, this);
    // The range is inclusive, from home through stop to play; open and loop lie outside it and are
    // bound separately.
    Bind(wxEVT_BUTTON, &AudioFileStreamerGUI::onButton, this, homeId_, playId_);
    Bind(wxEVT_BUTTON, &AudioFileStreamerGUI::onButton, this, openId_);
    Bind(wxEVT_CHECKBOX, &AudioFileStreamerGUI::onButton, this, loopId_);
}

wxBitmapButton* AudioFileStreamerGUI::makeButton(int id, const char* image) {
    return new wxBitmapButton(this, id, loadBundleGif(image), wxDefaultPosition, wxSize(30, 30),
                              wxBU_AUTODRAW, wxDefaultValidator, "button");
}

// The loop box is the one control tied directly to a parameter; other ids get null.
Parameter* AudioFileStreamerGUI::getParameter(int controlId) {
    return controlId == loopId_ ? module_.getParameter(AudioFileStreamer::LoopModeId) : nullptr;
}

void AudioFileStreamerGUI::showFileName(const std::string& path) {
    std::string name;
    getFileName(path, name, false);
    fileLabel_->SetLabel(_("File: ") + wxString::FromUTF8(name));
}

// Shows a frame position as time against the file's length. The slider follows only while
// programmatic_ is set, so a preview during a drag never moves the thumb under the user's hand.
void AudioFileStreamerGUI::showTime(std::uint64_t frame) {
    StreamedAudioFileRead* file = module_.getAudioFile();
    // A rate of zero would divide by zero below, so it is treated like having no file.
    if (!file || file->info.sampleRate <= 0) {
        if (timeLabel_->GetLabel() != "00:00:00 / 00:00:00")
            timeLabel_->SetLabel("00:00:00 / 00:00:00");
        return;
    }
    const auto rate = static_cast<std::uint64_t>(file->info.sampleRate);
    // A negative length is raised to 0 before the unsigned conversion, which would otherwise turn
    // it into a huge number.
    const auto frames = static_cast<std::uint64_t>(std::max<std::int64_t>(file->info.frames, 0));
    const wxString text = wxString::FromUTF8(timeText(frame / rate) + " / " + timeText(frames / rate));
    // The label is set only when its text differs, which spares a redraw when the second has not
    // changed.
    if (timeLabel_->GetLabel() != text)
        timeLabel_->SetLabel(text);
    // Frame 120000 of 480000 puts the slider at 250. An empty file is skipped, as it has no length
    // to divide by.
    if (programmatic_ && frames > 0)
        slider_->SetValue(static_cast<int>(std::trunc(static_cast<double>(frame) / frames * streamer_gui::kSliderRange)));
}

// The inverse of the slider position in showTime: 480000 frames with the slider at 250 give frame
// 120000. Without a file the result is 0.
std::uint64_t AudioFileStreamerGUI::frameAtSlider() const {
    StreamedAudioFileRead* file = module_.getAudioFile();
    const double frames = file ? static_cast<double>(file->info.frames) : 0.0;
    return static_cast<std::uint64_t>(std::trunc(frames * 0.001 * slider_->GetValue()));
}

void AudioFileStreamerGUI::onSlider(wxCommandEvent&) {
    // A move made by onIdle must not come back as a seek, or following playback would keep
    // repositioning it.
    if (programmatic_)
        return;
    dragging_ = true;
    if (module_.getAudioFile())
        module_.seek(static_cast<std::int32_t>(frameAtSlider()));
    dragging_ = false;
}

void AudioFileStreamerGUI::onScroll(wxScrollEvent& event) {
    // Skipping lets the slider go on with its own handling of the event.
    event.Skip();
    if (event.GetEventType() == wxEVT_SCROLL_THUMBRELEASE) {
        // Cleared before the seek, so that idle ticks may update the time again once the thumb is
        // let go.
        dragging_ = false;
        if (module_.getAudioFile())
            module_.seek(static_cast<std::int32_t>(frameAtSlider()));
        return;
    }
    if (!module_.getAudioFile())
        return;
    // Until the release, or the slider command, the time shows where the thumb stands and playback
    // does not overwrite it.
    dragging_ = true;
    showTime(frameAtSlider());
}

// The value is set on the module first and then passed on through applyParameter; an unknown id
// does nothing.
void AudioFileStreamerGUI::setAndApply(std::int32_t id, bool value) {
    if (Parameter* p = module_.getParameter(id)) {
        module_.setParameter(p, value);
        applyParameter(&module_, p);
    }
}

void AudioFileStreamerGUI::status(const char* text) {
    if (statusFrame_)
        statusFrame_->SetStatusText(wxGetTranslation(text), 0);
}

// Open and loop are left out on purpose of use: both work without a file.
void AudioFileStreamerGUI::enableTransport(bool enable) {
    home_->Enable(enable);
    play_->Enable(enable);
    stop_->Enable(enable);
    slider_->Enable(enable);
}

// Used by both the dialog and the drop target. The path is handed over as a parameter change, and
// the display is updated only if the module has a file afterwards.
void AudioFileStreamerGUI::loadFile(const std::string& path) {
    if (Parameter* file = module_.getParameter(AudioFileStreamer::AudioFileId)) {
        module_.setParameter(file, path);
        applyParameter(&module_, file);
    }
    if (module_.getAudioFile()) {
        if (!dragging_)
            showTime(0);
        showFileName(path);
    }
}

void AudioFileStreamerGUI::openWithDialog() {
    std::string folder;
    readConfigString("Application.audioDir", folder);
    // A remembered folder that no longer exists is dropped, so the dialog starts in its default
    // place.
    if (!folder.empty() && !fileExists(folder))
        folder.clear();
    std::string wildcard;
    MediaPool::instance().getAudioFileFilter(wildcard, true);
    wxFileDialog dialog(statusFrame_ ? static_cast<wxWindow*>(statusFrame_) : this, _("Open an audio file"),
                        wxString::FromUTF8(folder), wxEmptyString, wxString::FromUTF8(wildcard), wxFD_OPEN,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    // Cancelling returns before the folder is written, so the remembered one stays.
    if (dialog.ShowModal() != wxID_OK)
        return;
    writeConfigString("Application.audioDir", std::string(dialog.GetDirectory().utf8_str()));
    loadFile(std::string(dialog.GetPath().utf8_str()));
}

void AudioFileStreamerGUI::onButton(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == openId_) {
        openWithDialog();
    } else if (id == playId_) {
        setAndApply(AudioFileStreamer::PlayId, true);
        // Stop and play are switched at once here, without waiting for a tick, so that one of the
        // two is available at a time.
        stop_->Enable(true);
        play_->Enable(false);
        status("Playing");
    } else if (id == stopId_) {
        setAndApply(AudioFileStreamer::PlayId, false);
        stop_->Enable(false);
        play_->Enable(true);
        status("Stopped");
    } else if (id == homeId_) {
        setAndApply(AudioFileStreamer::HomeId, true);
        // Home resets the time but leaves stop and play as they are, since it does not change the
        // play parameter.
        if (!dragging_)
            showTime(0);
    } else if (id == loopId_) {
        setAndApply(AudioFileStreamer::LoopModeId, loop_->GetValue());
    }
}

void AudioFileStreamerGUI::refreshFromModule(const std::set<int>& changedIds) {
    for (const int id : changedIds) {
        Parameter* p = module_.getParameter(id);
        if (!p)
            continue;
        // Declared inside the loop, so a value read for one id cannot leak into the next.
        bool on = false;
        switch (id) {
        case AudioFileStreamer::AudioFileId:
            if (!p->getStringValue().empty())
                showFileName(p->getStringValue());
            else
                fileLabel_->SetLabel(_("No file loaded"));
            // The next tick then resets the time and, if a file is open, requests the transport
            // buttons.
            refresh_ = true;
            break;
        case AudioFileStreamer::PlayId:
            p->getValue(on);
            stop_->Enable(on);
            if (on) {
                play_->Enable(false);
                status("Playing");
            } else {
                // Unlike the stop button's handler, this can run with no file open, and then play
                // must stay disabled.
                play_->Enable(module_.getAudioFile() != nullptr);
                status("Stopped");
            }
            break;
        case AudioFileStreamer::HomeId:
            if (!dragging_)
                showTime(0);
            break;
        case AudioFileStreamer::LoopModeId:
            p->getValue(on);
            loop_->SetValue(on);
            break;
        default: break;
        }
    }
}

void AudioFileStreamerGUI::onIdle(double elapsedMs) {
    // What the module reported since the last tick.
    const std::int32_t opened = module_.takeFileState();
    // A negative value means nothing to report; 0 means no file and 1 an open file.
    if (opened >= 0) {
        fileState_ = opened;
        if (opened == 0)
            fileLabel_->SetLabel(_("No file loaded"));
    }
    // When playback has stopped, this tick resets the time and sets fileState_ to 1, and the next
    // tick enables play and disables stop.
    if (module_.takeStopped())
        refresh_ = true;
    idleTime_ += elapsedMs;
    if (fileState_ == 0 || fileState_ == 1) {
        enableTransport(fileState_ == 1);
        // A newly opened file is stopped.
        if (fileState_ == 1)
            stop_->Enable(false);
        // Back to -1, so the buttons are set once per change and not on every tick, which would
        // undo what play and stop did.
        fileState_ = -1;
    }
    if (idleTime_ > streamer_gui::kRefreshMs) {
        idleTime_ = 0.0;
        // A pending refresh takes precedence over the playback position and falls through to the
        // reset below.
        if (!refresh_) {
            if (module_.isPlaying() && !dragging_) {
                programmatic_ = true;
                showTime(module_.getPosition());
                programmatic_ = false;
            }
            return;
        }
    }
    if (!refresh_)
        return;
    if (!dragging_) {
        // Set around showTime so that the slider moves too and onSlider ignores the move.
        programmatic_ = true;
        showTime(0);
        programmatic_ = false;
    }
    // Takes effect on the next tick, because the check of fileState_ above has already run in this
    // one.
    if (module_.getAudioFile())
        fileState_ = 1;
    refresh_ = false;
}

bool AudioFileStreamerDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
    // Further names are ignored, and an empty list loads nothing.
    if (!names.IsEmpty())
        panel_.loadFile(std::string(names[0].utf8_str()));
    return true;
}

} // namespace kestro
