/*
 * Lays out a row of buttons, tempo box and choices above the sequencer canvas and keeps them in
 * step with the module. Edits arrive in onControl, which writes the parameter through setAndApply
 * and repaints the canvas where the picture depends on it; changes from elsewhere arrive in
 * refreshFromModule. The module's grid remembers a sequence for each channel, so a change of
 * channel also brings up that channel's sequence, and a change of sequence is stored for the
 * current channel. Choices and grid count from 0 while the parameters count from 1, hence the many
 * additions and subtractions of one.
 */
#include "gui/panels/MIDIStepSequencerGUI.h"

#include "engine/config/Config.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/BundleImage.h"
#include "gui/panels/PlayListGridFrame.h"
#include "gui/panels/SequencerCanvas.h"
#include "gui/skin/SkinLook.h"
#include "modules/stepseq/MIDIStepSequencer.h"

#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>

#include <algorithm>
#include <cstdio>

namespace kestro {

namespace {
namespace step_sequencer_gui {

using S = MIDIStepSequencer;

// Opening and saving share this key, so each dialog starts in the folder last confirmed in either.
constexpr const char* kFolderKey = "Application.vmsdDir";

// A null parameter reads as 0, so the result of getParameter can be passed in directly.
double numberOf(Parameter* p) {
    double v = 0.0;
    if (p)
        p->getValue(v);
    return v;
}

// The cast cuts towards zero: 3.9 becomes 3.
int wholeOf(Parameter* p) { return static_cast<int>(numberOf(p)); }

bool flagOf(Parameter* p) {
    bool v = false;
    if (p)
        p->getValue(v);
    return v;
}

// The module formats the value, so the tempo box shows the same text after construction, a
// rejected entry or a refresh.
wxString valueText(MIDIStepSequencer& m, std::int32_t id) {
    std::string text;
    m.getValueText(m.getParameter(id), text);
    return wxString::FromUTF8(text);
}

// The folder the dialogs start in, when it still exists.
wxString startFolder() {
    std::string folder;
    readConfigString(kFolderKey, folder);
    return wxFileName::DirExists(wxString::FromUTF8(folder)) ? wxString::FromUTF8(folder) : wxString();
}

} // namespace step_sequencer_gui
} // namespace

// The steps, channel, sequence and playlist mode parameters must exist, because they are used here
// without a null test; the tempo parameter may be missing at this point. The canvas is created
// last, so the handlers that repaint it rely on no control event being delivered before
// construction ends.
MIDIStepSequencerGUI::MIDIStepSequencerGUI(wxWindow* parent, MIDIStepSequencer& module, wxFrame* statusFrame,
                                           int base)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      statusFrame_(statusFrame),
      base_(base) {
    using namespace step_sequencer_gui;
    SkinLook::applySkinWindowBackground(this);
    const wxBitmap open = loadBundleGif("Open.gif");
    const wxBitmap zoomIn = loadBundleGif("MagnifyPlus.gif");
    const wxBitmap zoomOut = loadBundleGif("MagnifyMinus.gif");
    const wxBitmap save = loadBundleGif("Save.gif");
    const wxBitmap play = loadBundleGif("VCRPlay.gif");
    const wxBitmap stop = loadBundleGif("VCRStop.gif");
    play_ = makeButton(PlayCtl, play);
    stop_ = makeButton(StopCtl, stop);
    zoomIn_ = makeButton(ZoomInCtl, zoomIn);
    zoomOut_ = makeButton(ZoomOutCtl, zoomOut);
    wxBitmapButton* openButton = makeButton(OpenCtl, open);
    wxBitmapButton* saveButton = makeButton(SaveCtl, save);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(openButton);
    row->Add(saveButton);
    row->Add(5, 30);
    row->Add(zoomIn_);
    row->Add(zoomOut_);
    row->Add(5, 30);
    row->Add(play_);
    row->Add(stop_);
    row->Add(10, 30);

    Parameter* bpm = module_.getParameter(S::BPMId);
    tempo_ = new ::TextBox(this, idOf(TempoCtl), valueText(module_, S::BPMId), wxSize(55, 20), wxTE_PROCESS_ENTER);
    tempo_->Enable(bpm && bpm->isEditable());
    // Enter and the box's own commit both lead to onControl, so a typed tempo is also taken when
    // the user just moves to another control.
    tempo_->Bind(wxEVT_TEXT_ENTER, &MIDIStepSequencerGUI::onControl, this);
    tempo_->Bind(EVT_TEXTBOX_COMMIT, &MIDIStepSequencerGUI::onControl, this);
    addColumn(row, S::BPMId, tempo_);
    row->Add(5, 30);
    steps_ = makeChoice(StepsCtl, S::StepsId);
    steps_->Enable(module_.getParameter(S::StepsId)->isEditable());
    addColumn(row, S::StepsId, steps_);
    row->Add(5, 30);
    channel_ = makeChoice(ChannelCtl, S::ChannelId);
    addColumn(row, S::ChannelId, channel_);
    row->Add(5, 30);
    sequence_ = makeChoice(SequenceCtl, S::SequenceId);
    addColumn(row, S::SequenceId, sequence_);
    row->Add(5, 30);

    Parameter* mode = module_.getParameter(S::PlaylistModeId);
    playListMode_ = new CheckBox(this, idOf(PlayListModeCtl), wxString::FromUTF8(mode->getName()));
    playListMode_->listener = this;
    playListMode_->SetValue(flagOf(mode));
    // This has to follow the Enable calls above, because playlist mode overrides what isEditable
    // allowed for the tempo and the steps.
    if (flagOf(mode)) {
        tempo_->Disable();
        channel_->Disable();
        steps_->Disable();
    }
    playListMode_->Bind(wxEVT_CHECKBOX, &MIDIStepSequencerGUI::onControl, this);
    row->Add(playListMode_);
    playListButton_ = new KButton(this, idOf(PlayListCtl), _("Edit PlayList"));
    // This button reports as a menu command, which travels up to the panel, so it is bound here by
    // id and not on the button as the bitmap buttons are.
    Bind(wxEVT_MENU, &MIDIStepSequencerGUI::onControl, this, idOf(PlayListCtl));
    row->Add(playListButton_);

    openButton->Bind(wxEVT_BUTTON, &MIDIStepSequencerGUI::onOpen, this);
    saveButton->Bind(wxEVT_BUTTON, &MIDIStepSequencerGUI::onSave, this);
    zoomIn_->Bind(wxEVT_BUTTON, &MIDIStepSequencerGUI::onZoom, this);
    zoomOut_->Bind(wxEVT_BUTTON, &MIDIStepSequencerGUI::onZoom, this);
    play_->Bind(wxEVT_BUTTON, &MIDIStepSequencerGUI::onPlayStop, this);
    stop_->Bind(wxEVT_BUTTON, &MIDIStepSequencerGUI::onPlayStop, this);
    // Zooming in stays off until onZoom has brought the zoom below 32.
    zoomIn_->Disable();
    stop_->Disable();
    // The module may already be playing when the panel opens, so the two buttons are set from its
    // state and not left at the values above.
    showPlayState();

    canvas_ = new SequencerCanvas(this, module_, statusFrame_);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 0, wxLEFT, 5);
    column->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"), 0,
                wxEXPAND);
    column->Add(canvas_, 1, wxEXPAND | wxALL, 2);
    column->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"), 0,
                wxEXPAND);
    SetSizerAndFit(column);
}

MIDIStepSequencerGUI::~MIDIStepSequencerGUI() {
    // The box commits when it loses the focus while the children go.
    tempo_->Unbind(wxEVT_TEXT_ENTER, &MIDIStepSequencerGUI::onControl, this);
    tempo_->Unbind(EVT_TEXTBOX_COMMIT, &MIDIStepSequencerGUI::onControl, this);
    // The editor is a frame of its own, and wxWidgets deletes a destroyed frame later, when this
    // panel is already gone. It therefore has to let go of the panel before Destroy is called.
    if (editorOpen_ && editor_) {
        editor_->forgetPanel();
        editor_->Destroy();
    }
    editor_ = nullptr;
}

void MIDIStepSequencerGUI::onIdle(double elapsedMs) { canvas_->OnIdle(elapsedMs); }

wxBitmapButton* MIDIStepSequencerGUI::makeButton(Control control, const wxBitmap& picture) {
    return new wxBitmapButton(this, idOf(control), picture, wxDefaultPosition, wxSize(30, 30), wxBU_AUTODRAW,
                              wxDefaultValidator, "button");
}

// Stacks a caption with the parameter's name over the control; a missing parameter gives an empty
// caption.
void MIDIStepSequencerGUI::addColumn(wxSizer* row, std::int32_t parameterId, wxWindow* control) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    Parameter* p = module_.getParameter(parameterId);
    column->Add(new ::StaticText(this, wxID_ANY, wxString::FromUTF8(p ? p->getName() : std::string())));
    column->Add(control);
    row->Add(column);
}

// Fills the list with the whole numbers from the parameter's minimum to its maximum. The selection
// is the value less one, which fits a minimum of 1: with a range of 1 to 16, the value 5 selects
// index 4.
Choice* MIDIStepSequencerGUI::makeChoice(Control control, std::int32_t parameterId) {
    auto* choice = new Choice(this, idOf(control), wxSize(55, 20), 0, nullptr);
    Parameter* p = module_.getParameter(parameterId);
    for (int i = static_cast<int>(p->getMin()); i <= static_cast<int>(p->getMax()); ++i)
        choice->Append(wxString::Format("%d", i));
    choice->SetSelection(step_sequencer_gui::wholeOf(p) - 1);
    choice->Bind(wxEVT_CHOICE, &MIDIStepSequencerGUI::onControl, this);
    return choice;
}

// The playlist mode box is the one control here that names this panel as its listener, so other
// ids get null.
Parameter* MIDIStepSequencerGUI::getParameter(int controlId) {
    return controlId == idOf(PlayListModeCtl) ? module_.getParameter(MIDIStepSequencer::PlaylistModeId) : nullptr;
}

// The parameter must hold the new value before applyParameter passes it on. The id has to name an
// existing parameter.
void MIDIStepSequencerGUI::setAndApply(std::int32_t id, double value) {
    Parameter* p = module_.getParameter(id);
    module_.setParameter(p, value);
    applyParameter(&module_, p);
}

// The background is not erased first, which avoids flicker; the painting itself happens later, so
// several calls in a row can merge into one repaint.
void MIDIStepSequencerGUI::redrawCanvas() { canvas_->Refresh(false); }

// One flag drives both buttons, so exactly one of them is enabled at a time. onPlayStop depends on
// this, because it only toggles.
void MIDIStepSequencerGUI::showPlayState() {
    const bool playing = module_.playMirror();
    play_->Enable(!playing);
    stop_->Enable(playing);
}

void MIDIStepSequencerGUI::onControl(wxCommandEvent& event) {
    using namespace step_sequencer_gui;
    const int id = event.GetId();
    if (id == idOf(TempoCtl)) {
        Parameter* bpm = module_.getParameter(S::BPMId);
        double v = 0.0;
        const std::string text = tempo_->GetValue().ToStdString();
        // Text that does not parse or lies outside the user range never reaches the module; the
        // box goes back to the current tempo.
        if (KStringToDouble(text.c_str(), v) && v >= bpm->getUserMin() && v <= bpm->getUserMax())
            setAndApply(S::BPMId, v);
        else
            tempo_->ChangeValue(valueText(module_, S::BPMId));
    } else if (id == idOf(SequenceCtl)) {
        const int s = sequence_->GetSelection();
        // Choosing index 2 sets the parameter to 3 and stores 2 in the grid for the current
        // channel, so coming back to this channel later finds the same sequence.
        setAndApply(S::SequenceId, s + 1);
        module_.grid().setSequenceFor(wholeOf(module_.getParameter(S::ChannelId)) - 1, s);
        redrawCanvas();
    } else if (id == idOf(ChannelCtl)) {
        const int k = channel_->GetSelection();
        setAndApply(S::ChannelId, k + 1);
        // The new channel brings its own sequence with it. If index 2 is chosen and the grid holds
        // 5 for it, the channel becomes 3 and the sequence 6. A stored number above 63 is shown as
        // 63, the last entry the choice is given here.
        const int s = module_.grid().sequenceFor(k);
        Parameter* shown = module_.getParameter(S::SequenceId);
        module_.setParameter(shown, std::min(s, 63) + 1.0);
        module_.fireParameterUpdate(shown, true);
        sequence_->SetSelection(std::min(s, 63));
        redrawCanvas();
    } else if (id == idOf(StepsCtl)) {
        setAndApply(S::StepsId, steps_->GetSelection() + 1);
        redrawCanvas();
    } else if (id == idOf(PlayListModeCtl)) {
        const bool on = playListMode_->GetValue();
        setAndApply(S::PlaylistModeId, on ? 1.0 : 0.0);
        // With a sync source the tempo and steps boxes keep their state, whatever the mode. The
        // channel choice follows the mode in both cases.
        if (!module_.getSyncSource()) {
            tempo_->Enable(!on);
            steps_->Enable(!on);
        }
        channel_->Enable(!on);
    } else if (id == idOf(PlayListCtl)) {
        // While editorOpen_ is set the button does nothing, so editor_ is not overwritten by a
        // second frame that the destructor could not reach.
        if (!editorOpen_) {
            editor_ = new PlayListGridFrame(this, module_);
            editor_->Show();
            editor_->Raise();
        }
    }
}

void MIDIStepSequencerGUI::refreshFromModule(const std::set<int>& changedIds) {
    using namespace step_sequencer_gui;
    // The repaint is gathered over the whole set, so several changes at once cost one request.
    bool redraw = false;
    for (const int id : changedIds) {
        switch (id) {
        case S::BPMId:
            tempo_->ChangeValue(valueText(module_, S::BPMId));
            tempo_->Enable(module_.getParameter(S::BPMId)->isEditable());
            break;
        case S::SequenceId: {
            const int s = wholeOf(module_.getParameter(S::SequenceId)) - 1;
            // A sequence set from elsewhere is recorded for the current channel just like one
            // picked by hand. The clamp below limits what the choice shows and not what the grid
            // stores.
            module_.grid().setSequenceFor(wholeOf(module_.getParameter(S::ChannelId)) - 1, s);
            sequence_->SetSelection(std::clamp(s, 0, 63));
            redraw = true;
            break;
        }
        case S::StepsId:
            steps_->SetSelection(std::clamp(wholeOf(module_.getParameter(S::StepsId)) - 1, 0, 31));
            steps_->Enable(module_.getParameter(S::StepsId)->isEditable());
            redraw = true;
            break;
        case S::ChannelId: {
            const int k = std::clamp(wholeOf(module_.getParameter(S::ChannelId)) - 1, 0, 15);
            channel_->SetSelection(k);
            channel_->Enable(module_.getParameter(S::ChannelId)->isEditable());
            // As with a channel picked by hand, the stored sequence is loaded into the sequence
            // parameter and announced. If that update comes back to this method, the sequence case
            // just stores the number again and fires nothing, so the exchange ends there.
            const int s = std::min(module_.grid().sequenceFor(k), 63);
            Parameter* shown = module_.getParameter(S::SequenceId);
            module_.setParameter(shown, s + 1.0);
            module_.fireParameterUpdate(shown, true);
            sequence_->SetSelection(s);
            redraw = true;
            break;
        }
        case S::PlayId:
            showPlayState();
            break;
        default:
            break;
        }
    }
    if (redraw)
        redrawCanvas();
}

// Zoom moves in steps of 2. From an even value within 14 to 32 it stays in that range: 16 goes
// down to 14, where zooming out is switched off, and 30 goes up to 32, where zooming in is.
void MIDIStepSequencerGUI::onZoom(wxCommandEvent& event) {
    int z = canvas_->zoom();
    if (event.GetId() == idOf(ZoomInCtl)) {
        if (z < 32)
            z += 2;
    } else if (z >= 15) {
        z -= 2;
    }
    canvas_->setZoom(z);
    zoomIn_->Enable(z < 32);
    zoomOut_->Enable(z > 14);
}

void MIDIStepSequencerGUI::onPlayStop(wxCommandEvent&) {
    Parameter* play = module_.getParameter(MIDIStepSequencer::PlayId);
    // Both buttons land here and the parameter is simply flipped. That matches the button pressed
    // as long as the module's play state, which decides which button is enabled, agrees with the
    // parameter.
    const bool on = !step_sequencer_gui::flagOf(play);
    module_.setParameter(play, on);
    applyParameter(&module_, play);
    showPlayState();
}

// The load changes what the canvas has to show, so the repaint comes after it.
void MIDIStepSequencerGUI::openFile(const std::string& path) {
    module_.loadSequenceFile(path);
    redrawCanvas();
}

void MIDIStepSequencerGUI::saveFile(const std::string& path) { module_.saveSequenceFile(path); }

void MIDIStepSequencerGUI::onOpen(wxCommandEvent&) {
    using namespace step_sequencer_gui;
    wxFileDialog dialog(GetParent(), _("Select a file"), startFolder(), wxString(),
                        _("Vorbel MIDISeq files (*.vmsd)|*.vmsd"), wxFD_OPEN, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return;
    // The folder is remembered once the dialog is confirmed; cancelling leaves the earlier one in
    // place.
    writeConfigString(kFolderKey, dialog.GetDirectory().ToStdString());
    // The module is given the path as UTF-8, whatever the locale.
    const std::string path = dialog.GetPath().utf8_string();
    if (!path.empty())
        openFile(path);
}

void MIDIStepSequencerGUI::onSave(wxCommandEvent&) {
    using namespace step_sequencer_gui;
    // The overwrite prompt makes the dialog itself ask about an existing file, so saveFile can
    // write without asking again.
    wxFileDialog dialog(GetParent(), _("Select a file"), startFolder(), wxString(),
                        _("Vorbel MIDISeq files (*.vmsd)|*.vmsd"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return;
    writeConfigString(kFolderKey, dialog.GetDirectory().ToStdString());
    const std::string path = dialog.GetPath().utf8_string();
    if (!path.empty())
        saveFile(path);
}

} // namespace kestro
