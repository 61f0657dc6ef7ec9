/*
 * Connects the player's parameters, position and flags to the controls of one panel. User actions
 * set a parameter and announce it, or seek; the way back runs through refreshFromModule for
 * changed parameters and onIdle for the flags and the timed position. File state is gathered in
 * fileState_ and applied to the buttons on an idle tick, then cleared to -1. Two guards keep the
 * slider from fighting its user: dragging_ holds back display updates, and programmatic_ marks
 * slider moves made by the code. The file list follows the media pool's notices, so the panel must
 * stay registered with the pool for its whole life.
 */
#include "gui/panels/MIDIFilePlayerGUI.h"

#include "engine/media/MediaFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/actions/ParameterContextActions.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/BundleImage.h"
#include "gui/skin/SkinLook.h"
#include "modules/midiseq/MIDIFilePlayer.h"

#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/toplevel.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace kestro {

namespace {
namespace file_player_gui {

// Idle time in milliseconds that must be exceeded before onIdle redraws the position.
constexpr double kRefreshMs = 950.0;

// A missing parameter reads as false, so callers can pass getParameter's result unchecked.
bool boolOf(Parameter* p) {
    bool on = false;
    if (p)
        p->getValue(on);
    return on;
}

wxString nameOf(Parameter* p) { return wxString::FromUTF8(p ? p->getName() : std::string()); }

} // namespace file_player_gui
} // namespace

// firstId_ holds one less than the first id because Control starts at 1: with firstId 100 it is
// 99, which makes Home 100 and Reset 111.
MIDIFilePlayerGUI::MIDIFilePlayerGUI(wxWindow* parent, MIDIFilePlayer& player, wxFrame* statusFrame, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      player_(player),
      statusFrame_(statusFrame),
      firstId_(firstId - 1) {
    SkinLook::applySkinWindowBackground(this);
    // The destructor must remove the same user and kind, or the pool would keep a pointer to a
    // destroyed panel.
    MediaPool::instance().addUser(this, kMediaMIDI);
    buildLayout();
    if (player_.hasFile()) {
        if (!dragging_)
            updatePositionDisplay(0.0);
        // 1 stands for a file present and 0 for none; the first idle tick turns this into enabled
        // or disabled buttons.
        fileState_ = 1;
    } else {
        fileState_ = 0;
    }
    // Drops any report left from before the panel existed, as the state has just been read from
    // the player itself.
    player_.panelFlags().fileState = -1;
    // The window owns its drop target, so it isn't kept or deleted here.
    SetDropTarget(new MIDIFilePlayerDropTarget(*this));

    // Binds a whole id range, which works only while Home, Stop and Play stay consecutive in
    // Control; the check boxes below depend on Loop to Reset in the same way.
    Bind(wxEVT_BUTTON, &MIDIFilePlayerGUI::onCommand, this, firstId_ + Home, firstId_ + Play);
    Bind(wxEVT_MENU, &MIDIFilePlayerGUI::onCommand, this, firstId_ + AddFiles);
    Bind(wxEVT_BUTTON, &MIDIFilePlayerGUI::onCommand, this, firstId_ + AddFiles);
    Bind(wxEVT_CHOICE, &MIDIFilePlayerGUI::onCommand, this, firstId_ + FileList);
    Bind(wxEVT_CHECKBOX, &MIDIFilePlayerGUI::onCommand, this, firstId_ + Loop, firstId_ + Reset);
    speedText_->Bind(wxEVT_TEXT_ENTER, &MIDIFilePlayerGUI::onSpeedText, this);
    speedText_->Bind(EVT_TEXTBOX_COMMIT, &MIDIFilePlayerGUI::onSpeedText, this);
    speedSlider_->Bind(wxEVT_SLIDER, &MIDIFilePlayerGUI::onSpeedSlider, this);
    position_->Bind(wxEVT_SLIDER, &MIDIFilePlayerGUI::onPositionSlider, this);
    for (const auto type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                            wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                            wxEVT_SCROLL_THUMBRELEASE})
        position_->Bind(type, &MIDIFilePlayerGUI::onScroll, this);
}

MIDIFilePlayerGUI::~MIDIFilePlayerGUI() {
    // The box commits when it loses the focus, which destroying the
    // children below makes it do: by then this panel is gone.
    speedText_->Unbind(wxEVT_TEXT_ENTER, &MIDIFilePlayerGUI::onSpeedText, this);
    speedText_->Unbind(EVT_TEXTBOX_COMMIT, &MIDIFilePlayerGUI::onSpeedText, this);
    MediaPool::instance().removeUser(this, kMediaMIDI);
    // Deletes the drop target now, while the panel it refers to still exists.
    SetDropTarget(nullptr);
}

wxBitmapButton* MIDIFilePlayerGUI::makeButton(int id, const char* image) {
    return new wxBitmapButton(this, id, loadBundleGif(image), wxDefaultPosition, wxSize(30, 30), wxBU_AUTODRAW,
                              wxDefaultValidator, "button");
}

// Creates the controls row by row with the player's current values. It must run before the
// constructor binds events, because that uses the speed and position controls directly.
void MIDIFilePlayerGUI::buildLayout() {
    using P = MIDIFilePlayer;
    auto* column = new wxFlexGridSizer(0, 1, 5, 5);

    auto* fileRow = new wxFlexGridSizer(0, 3, 5, 5);
    Parameter* list = player_.getParameter(P::FileChoiceId);
    fileRow->Add(new StaticText(this, wxID_ANY, file_player_gui::nameOf(list)), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    files_ = new Choice(this, firstId_ + FileList, wxSize(180, 20), 0, nullptr);
    files_->listener = this;
    if (list) {
        for (const std::string& name : list->getChoices())
            files_->Append(wxString::FromUTF8(name));
        // A name that isn't in the list gives -1, which is raised to 0 so that the first entry is
        // selected.
        files_->SetSelection(std::max(0, indexInList(list->getStringValue())));
    }
    fileRow->Add(files_, 1, wxEXPAND);
    add_ = new KButton(this, firstId_ + AddFiles, _("Add files"));
    fileRow->Add(add_);
    fileRow->AddGrowableCol(1);
    column->Add(fileRow, 0, wxEXPAND);

    info_ = new StaticText(this, firstId_ + Info, "", wxDefaultPosition, wxSize(280, 30));
    info_->SetFont(wxFont(11, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    column->Add(info_, 0, wxEXPAND);
    position_ = new Slider(this, firstId_ + Position, 0, kPositionRange, wxDefaultSize, wxSL_HORIZONTAL);
    column->Add(position_, 0, wxEXPAND);

    auto* speedRow = new wxFlexGridSizer(0, 4, 5, 5);
    Parameter* speed = player_.getParameter(P::SpeedId);
    speedRow->Add(1, 1);
    speedRow->Add(new StaticText(this, wxID_ANY, file_player_gui::nameOf(speed)), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
    // The slider carries the normalized speed: 0.5 * 255 = 127.5, cut to 127. Without a speed
    // parameter it starts at 0.
    speedSlider_ = new Slider(this, firstId_ + SpeedSlider,
                              static_cast<int>(std::trunc((speed ? speed->valueToNormalized() : 0.0) * kSpeedRange)),
                              kSpeedRange, wxDefaultSize, wxSL_HORIZONTAL);
    speedRow->Add(speedSlider_, 1, wxEXPAND);
    std::string speedText;
    if (speed)
        player_.getValueText(speed, speedText);
    // Without wxTE_PROCESS_ENTER the box wouldn't send the Enter event that onSpeedText is bound
    // to.
    speedText_ = new ::TextBox(this, firstId_ + SpeedText, wxString::FromUTF8(speedText), wxDefaultSize, wxTE_PROCESS_ENTER);
    speedRow->Add(speedText_, 0, wxALIGN_CENTER_VERTICAL);
    speedRow->AddGrowableCol(2);
    column->Add(speedRow, 0, wxEXPAND);

    auto* transport = new wxBoxSizer(wxHORIZONTAL);
    home_ = makeButton(firstId_ + Home, "VCRBegin.gif");
    stop_ = makeButton(firstId_ + Stop, "VCRStop.gif");
    play_ = makeButton(firstId_ + Play, "VCRPlay.gif");
    transport->Add(home_);
    transport->Add(stop_);
    transport->Add(play_);
    column->Add(transport, 0, wxALIGN_CENTER_HORIZONTAL);

    auto* options = new wxFlexGridSizer(0, 2, 5, 5);
    // The order must match Loop, Follow, Reset in Control, since the ids are handed out by
    // counting up: with firstId 100 they are 109, 110 and 111.
    const std::pair<std::int32_t, CheckBox**> boxes[] = {
        {P::LoopModeId, &loop_}, {P::FollowTransportId, &follow_}, {P::ResetAtEndId, &reset_box_}};
    int id = firstId_ + Loop;
    for (const auto& [parameterId, box] : boxes) {
        Parameter* p = player_.getParameter(parameterId);
        options->Add(new StaticText(this, wxID_ANY, file_player_gui::nameOf(p)), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
        *box = new CheckBox(this, id++, wxEmptyString);
        (*box)->listener = this;
        (*box)->SetValue(file_player_gui::boolOf(p));
        options->Add(*box);
    }
    column->Add(options, 0, wxALIGN_CENTER_HORIZONTAL);
    column->AddGrowableCol(0);
    SetSizerAndFit(column);
}

wxWindow* MIDIFilePlayerGUI::control(Control k) const { return FindWindow(firstId_ + k); }

// Only the loop box and the file list are mapped to a parameter; other ids give null.
Parameter* MIDIFilePlayerGUI::getParameter(int controlId) {
    if (controlId == firstId_ + Loop)
        return player_.getParameter(MIDIFilePlayer::LoopModeId);
    if (controlId == firstId_ + FileList)
        return player_.getParameter(MIDIFilePlayer::FileChoiceId);
    return nullptr;
}

// Names compare exactly: two files may differ only in case.
int MIDIFilePlayerGUI::indexInList(const std::string& name) const {
    // The second argument asks for a case-sensitive search. Not found becomes -1, which callers
    // test for.
    const int found = files_->FindString(wxString::FromUTF8(name), true);
    return found == wxNOT_FOUND ? -1 : found;
}

void MIDIFilePlayerGUI::mediaFileAdded(const std::string&, const std::string& shortcut, int kind) {
    if (kind == kMediaMIDI)
        files_->Append(wxString::FromUTF8(shortcut));
}

void MIDIFilePlayerGUI::mediaFileRemoved(const std::string&, const std::string& shortcut, int kind) {
    if (kind != kMediaMIDI)
        return;
    // A name that was never listed is ignored.
    if (const int at = indexInList(shortcut); at >= 0)
        files_->Delete(static_cast<unsigned>(at));
}

void MIDIFilePlayerGUI::status(const wxString& text) {
    if (statusFrame_)
        statusFrame_->SetStatusText(text, 0);
}

// The player gets the value first and the change is announced second; an id without a parameter
// does nothing.
void MIDIFilePlayerGUI::setAndApply(std::int32_t id, bool value) {
    if (Parameter* p = player_.getParameter(id)) {
        player_.setParameter(p, value);
        applyParameter(&player_, p);
    }
}

// Position over length, such as 30 of 120 giving 0.25. An empty or absent length gives 0 instead
// of a division by zero.
double MIDIFilePlayerGUI::playedFraction() {
    const double length = player_.fileLength();
    return length > 0 ? player_.position() / length : 0.0;
}

void MIDIFilePlayerGUI::updatePositionDisplay(double p) {
    const wxString text = wxString::FromUTF8(player_.getInfoText());
    // The label is set only when its text differs, which spares needless redraws on repeated
    // ticks.
    if (info_->GetLabel() != text)
        info_->SetLabel(text);
    if (!player_.hasFile())
        return;
    // While the flag is set, onPositionSlider ignores slider events, so showing a position can't
    // turn into a seek. A p of 0.25 puts the slider at 250.
    programmatic_ = true;
    position_->SetValue(static_cast<int>(std::trunc(p * kPositionRange)));
    programmatic_ = false;
}

// Stop is available only while playing, Play only when stopped with a file present.
void MIDIFilePlayerGUI::showPlayState() {
    const bool on = file_player_gui::boolOf(player_.getParameter(MIDIFilePlayer::PlayId));
    stop_->Enable(on);
    if (on) {
        status(_("Playing"));
        play_->Enable(false);
    } else {
        status(_("Stopped"));
        play_->Enable(player_.hasFile());
    }
}

// Rewrites both speed controls from the parameter, so slider and text agree whichever side changed
// it.
void MIDIFilePlayerGUI::showSpeed() {
    Parameter* speed = player_.getParameter(MIDIFilePlayer::SpeedId);
    if (!speed)
        return;
    speedSlider_->SetValue(static_cast<int>(std::trunc(speed->valueToNormalized() * kSpeedRange)));
    std::string text;
    player_.getValueText(speed, text);
    speedText_->ChangeValue(wxString::FromUTF8(text));
}

void MIDIFilePlayerGUI::onCommand(wxCommandEvent& event) {
    using P = MIDIFilePlayer;
    // Undoes the id offset, so the cases can use the Control names whatever firstId was.
    const int k = event.GetId() - firstId_;
    switch (k) {
    case Play:
        setAndApply(P::PlayId, true);
        // The buttons change at once instead of waiting for the parameter to come back through
        // refreshFromModule.
        stop_->Enable(true);
        play_->Enable(false);
        status(_("Playing"));
        break;
    case Stop:
        setAndApply(P::PlayId, false);
        stop_->Enable(false);
        play_->Enable(true);
        status(_("Stopped"));
        break;
    case Home:
        setAndApply(P::HomeId, true);
        if (!dragging_)
            updatePositionDisplay(0.0);
        break;
    case Loop:
        setAndApply(P::LoopModeId, loop_->GetValue());
        break;
    case Follow:
        setAndApply(P::FollowTransportId, follow_->GetValue());
        break;
    case Reset:
        setAndApply(P::ResetAtEndId, reset_box_->GetValue());
        break;
    case FileList:
        if (Parameter* p = player_.getParameter(P::FileChoiceId)) {
            // The file is passed by its listed name, not its index, because indexes shift as the
            // pool adds and removes files.
            player_.setParameter(p, std::string(files_->GetStringSelection().utf8_str()));
            applyParameter(&player_, p);
        }
        if (!dragging_)
            updatePositionDisplay(0.0);
        status(_("Stopped"));
        break;
    case AddFiles:
        // The list isn't touched here; new entries arrive through mediaFileAdded.
        chooseMediaFiles(this, kMediaMIDI);
        break;
    default:
        event.Skip();
        break;
    }
}

// Handles both Enter and the commit on focus loss. A number within the parameter's user range is
// applied; other text is replaced by the current value. With bounds 0.5 and 2, for example, "3" is
// refused and the old speed reappears.
void MIDIFilePlayerGUI::onSpeedText(wxCommandEvent& event) {
    event.Skip();
    // Closing the window takes the focus from the box: nothing to commit then.
    const wxWindow* top = wxGetTopLevelParent(this);
    if (IsBeingDeleted() || (top && top->IsBeingDeleted()))
        return;
    Parameter* speed = player_.getParameter(MIDIFilePlayer::SpeedId);
    if (!speed)
        return;
    const std::string text(speedText_->GetValue().utf8_str());
    double v = 0.0;
    if (KStringToDouble(text.c_str(), v) && v >= speed->getUserMin() && v <= speed->getUserMax()) {
        speed->setValue(static_cast<float>(v));
        // Read back from the parameter after setValue, since the slider needs the normalized form
        // of the typed number.
        speedSlider_->SetValue(static_cast<int>(std::trunc(speed->valueToNormalized() * kSpeedRange)));
        applyParameter(&player_, speed);
    } else {
        std::string shown;
        player_.getValueText(speed, shown);
        speedText_->ChangeValue(wxString::FromUTF8(shown));
    }
    std::string shown;
    player_.getValueText(speed, shown);
    status(file_player_gui::nameOf(speed) + ": " + wxString::FromUTF8(shown));
}

void MIDIFilePlayerGUI::onSpeedSlider(wxCommandEvent&) {
    Parameter* speed = player_.getParameter(MIDIFilePlayer::SpeedId);
    if (!speed)
        return;
    // Slider steps become a fraction from 0 to 1, so 51 gives 51 / 255 = 0.2; the cast keeps this
    // from being an integer division.
    controlChanged(&player_, speed, statusFrame_, speedSlider_->GetValue() / static_cast<double>(kSpeedRange));
    std::string text;
    player_.getValueText(speed, text);
    speedText_->ChangeValue(wxString::FromUTF8(text));
}

void MIDIFilePlayerGUI::onPositionSlider(wxCommandEvent&) {
    if (programmatic_)
        return;
    dragging_ = true;
    // 0.001 is the inverse of kPositionRange, so 250 seeks to 0.25; the two must change together.
    // dragging_ is held during the seek so that a refresh it triggers leaves the slider alone.
    player_.seek(position_->GetValue() * 0.001);
    dragging_ = false;
}

void MIDIFilePlayerGUI::onScroll(wxScrollEvent& event) {
    event.Skip();
    // In this handler only the thumb's release seeks; the flag is cleared first, so display
    // updates are allowed again.
    if (event.GetEventType() == wxEVT_SCROLL_THUMBRELEASE) {
        dragging_ = false;
        player_.seek(position_->GetValue() * 0.001);
        return;
    }
    dragging_ = true;
    // Refreshes the information line during the movement without seeking from here.
    updatePositionDisplay(position_->GetValue() * 0.001);
}

// Copies each changed parameter into its control; ids the player doesn't know are skipped.
void MIDIFilePlayerGUI::refreshFromModule(const std::set<int>& changedIds) {
    using P = MIDIFilePlayer;
    for (const int id : changedIds) {
        Parameter* p = player_.getParameter(id);
        if (!p)
            continue;
        switch (id) {
        case P::PlayId:
            // Play changes are not shown while the list's first entry is selected.
            if (files_->GetSelection() != 0)
                showPlayState();
            break;
        case P::SpeedId:
            showSpeed();
            break;
        case P::LoopModeId:
            loop_->Enable(p->isEditable());
            loop_->SetValue(file_player_gui::boolOf(p));
            break;
        case P::FileChoiceId:
            // A file picked in this panel is already selected, so the reset below runs only for a
            // change from elsewhere to a listed name.
            if (const int at = indexInList(p->getStringValue()); at >= 0 && at != files_->GetSelection()) {
                files_->SetSelection(at);
                if (!dragging_)
                    updatePositionDisplay(0.0);
                // Makes a later timed tick in onIdle show position 0 and set up the buttons again.
                reset_ = true;
                status(_("Stopped"));
            }
            break;
        case P::FollowTransportId:
            follow_->SetValue(file_player_gui::boolOf(p));
            break;
        case P::ResetAtEndId:
            reset_box_->SetValue(file_player_gui::boolOf(p));
            break;
        default:
            break;
        }
    }
    // The exchange comes first in the condition, so the request is used up even when a drag
    // suppresses the redraw.
    if (player_.panelFlags().positionRefresh.exchange(false) && !dragging_)
        updatePositionDisplay(playedFraction());
}

// Runs in two stages: flags and button state are handled on every call, the position only once
// enough time has added up.
void MIDIFilePlayerGUI::onIdle(double elapsedMs) {
    elapsed_ += elapsedMs;
    // What the player reported since the last tick.
    if (const std::int32_t told = player_.panelFlags().fileState.exchange(-1); told >= 0)
        fileState_ = told;
    if (player_.panelFlags().reset.exchange(false))
        reset_ = true;
    if (fileState_ == 0 || fileState_ == 1) {
        const bool f = fileState_ == 1;
        home_->Enable(f);
        play_->Enable(f);
        stop_->Enable(f);
        if (f) {
            // Stop starts disabled even with a file; showPlayState below enables it again if the
            // player is running.
            stop_->Enable(false);
        } else {
            programmatic_ = true;
            position_->SetValue(0);
            programmatic_ = false;
        }
        position_->Enable(f);
        if (player_.hasFile())
            showPlayState();
        // The state is applied once, so later ticks don't override the buttons set by user
        // commands.
        fileState_ = -1;
    }
    // With calls 100 ms apart, nine add up to 900 and return here; the tenth reaches 1000 and goes
    // on.
    if (elapsed_ <= file_player_gui::kRefreshMs)
        return;
    elapsed_ = 0.0;
    // A pending reset wins over the playing position. The fileState_ set here takes effect on the
    // next tick, as the block above has already run.
    if (reset_) {
        if (!dragging_)
            updatePositionDisplay(0.0);
        if (player_.hasFile())
            fileState_ = 1;
        reset_ = false;
    } else if (player_.isPlaying() && !dragging_) {
        updatePositionDisplay(playedFraction());
    }
}

void MIDIFilePlayerGUI::dropFiles(const std::vector<std::string>& paths) {
    MediaPool& pool = MediaPool::instance();
    // The set removes duplicate paths and sorts them, which makes the choice below independent of
    // the drop order.
    const std::set<std::string> dropped(paths.begin(), paths.end());
    std::set<std::string> midi;
    for (const std::string& path : dropped) {
        const bool loaded = pool.internalizeIEEE(path) == MediaPool::kLoaded;
        std::string lower = path;
        // Lower-casing a copy lets ".MID" match, and ".midi" matches as well; the unsigned char
        // parameter keeps bytes above 127 valid for tolower.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (loaded && lower.find(".mid") != std::string::npos)
            midi.insert(path);
    }
    if (midi.empty())
        return;
    const std::string& shortcut = pool.getShortcutName(*midi.begin());
    const int at = indexInList(shortcut);
    Parameter* p = player_.getParameter(MIDIFilePlayer::FileChoiceId);
    // The chosen file must already be in the list, where mediaFileAdded puts it; otherwise the
    // selection and the player stay as they are.
    if (at < 0 || !p)
        return;
    files_->SetSelection(at);
    player_.setParameter(p, shortcut);
    player_.fireParameterUpdate(p, true);
}

// Converts the names to UTF-8, the encoding the panel uses for its strings, and accepts the drop
// whether or not a file could be loaded.
bool MIDIFilePlayerDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
    std::vector<std::string> paths;
    for (const wxString& name : names)
        paths.emplace_back(name.utf8_str());
    panel_.dropFiles(paths);
    return true;
}

} // namespace kestro
