/*
 * Edits an impulse table whose file, length and fade are parameters with fixed ids, apart from the
 * points counted from 0. The slider and the text box are two views of the same length, so a change
 * through one is shown in the other. onCommand carries user input to the module and
 * refreshFromModule brings the module's changes back to the controls. The file choice is kept in
 * step by the static helpers of GraphGUI, so both panels treat names alike.
 */
#include "gui/panels/GraphGUI2.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/actions/ParameterContextActions.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/panels/BaseGraphCanvas2.h"
#include "gui/panels/GraphGUI.h"
#include "gui/panels/MediaPoolDropTargetLookupTable.h"
#include "gui/skin/SkinLook.h"

#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kestro {

namespace {
namespace graph_gui2 {

std::string nameOf(Parameter* p) { return p ? p->getName() : std::string(); }

// Gives an empty text for a null parameter, so the length box then starts empty.
std::string valueTextOf(Parameter* p) {
    std::string text;
    if (p)
        p->getValueText(text);
    return text;
}

} // namespace graph_gui2
} // namespace

GraphGUI2::GraphGUI2(wxWindow* parent, Vorbel& module, wxFrame* statusFrame, int firstId, int pointCount)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      statusFrame_(statusFrame),
      firstId_(firstId),
      pointCount_(pointCount),
      pointName_(_("Point").utf8_str().data()) {
    using namespace graph_gui2;
    SkinLook::applySkinWindowBackground(this);
    Parameter* file = module_.getParameter(kFileId);
    Parameter* length = module_.getParameter(kLengthId);
    Parameter* fade = module_.getParameter(kFadeId);
    auto* row = new wxFlexGridSizer(6, 0, 0);
    // Each call fills the next grid cell, so the order of the calls below is the layout. The six
    // columns take file label, choice, button, length label, slider and text box; the fade label
    // and check box wrap to a second row. Columns 1 and 4, which grow, are therefore the file
    // choice and the slider.
    auto label = [&](Parameter* p, int border) {
        row->Add(new StaticText(this, wxID_ANY, wxString::FromUTF8(nameOf(p))), 0,
                 wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL | wxLEFT, border);
    };
    label(file, 5);
    std::vector<wxString> items;
    if (file)
        for (const std::string& item : file->getChoices())
            items.push_back(wxString::FromUTF8(item));
    file_ = new Choice(this, firstId_, wxDefaultSize, static_cast<int>(items.size()), items.data());
    file_->listener = this;
    if (file)
        GraphGUI::selectText(file_, file->getStringValue());
    row->Add(file_, 1, wxEXPAND);
    row->Add(new KButton(this, firstId_ + 1, _("Select file(s)")), 0, wxLEFT, 5);
    label(length, 5);
    // The normalized value 0..1 is spread over 256 positions and cut to a whole one: 0.5 becomes
    // 127. onCommand divides by 255 to go back.
    slider_ = new Slider(this, firstId_ + 2, length ? static_cast<int>(length->valueToNormalized() * 255.0) : 0, 255,
                         wxSize(120, -1), wxSL_HORIZONTAL);
    slider_->listener = this;
    row->Add(slider_, 1, wxEXPAND);
    lengthBox_ = new TextBox(this, firstId_ + 3, wxString::FromUTF8(valueTextOf(length)), wxSize(60, -1),
                             wxTE_PROCESS_ENTER);
    row->Add(lengthBox_, 1, wxEXPAND);
    label(fade, 5);
    fade_ = new CheckBox(this, firstId_ + 4, "");
    fade_->listener = this;
    bool fadeOn = false;
    if (fade)
        fade->getValue(fadeOn);
    fade_->SetValue(fadeOn);
    row->Add(fade_, 0, wxALIGN_CENTRE);
    row->AddGrowableCol(1);
    row->AddGrowableCol(4);

    Bind(wxEVT_CHOICE, &GraphGUI2::onCommand, this, firstId_);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &GraphGUI2::onCommand, this, firstId_ + 1);
    Bind(wxEVT_SLIDER, &GraphGUI2::onCommand, this, firstId_ + 2);
    Bind(wxEVT_TEXT_ENTER, &GraphGUI2::onCommand, this, firstId_ + 3);
    // Enter and the box's own commit event share one handler. Running applyLengthText twice on the
    // same text does no more than set the same value again.
    Bind(EVT_TEXTBOX_COMMIT, &GraphGUI2::onCommand, this, firstId_ + 3);
    Bind(wxEVT_CHECKBOX, &GraphGUI2::onCommand, this, firstId_ + 4);

    canvas_ = new BaseGraphCanvas2(this, *this, module_, statusFrame_, pointCount_);
    // Two separate targets, because each window deletes its own.
    canvas_->SetDropTarget(new MediaPoolDropTargetLookupTable(module_, kFileId));
    SetDropTarget(new MediaPoolDropTargetLookupTable(module_, kFileId));
    auto* column = new wxFlexGridSizer(1, 0, 0);
    column->Add(row, 0, wxEXPAND);
    column->Add(canvas_, 1, wxEXPAND | wxALL, 5);
    column->AddGrowableRow(1);
    column->AddGrowableCol(0);
    // Comes after file_ is created, as the pool's callbacks append to it and delete from it.
    watchAudioFiles(this, true);
    SetSizerAndFit(column);
}

GraphGUI2::~GraphGUI2() { watchAudioFiles(this, false); }

Parameter* GraphGUI2::getParameter(int controlId) {
    if (controlId == firstId_)
        return module_.getParameter(kFileId);
    // Slider and text box both stand for the length, so either id leads to the same parameter.
    if (controlId == firstId_ + 2 || controlId == firstId_ + 3)
        return module_.getParameter(kLengthId);
    return nullptr;
}

// Neither SetValue on the slider nor ChangeValue on the box sends an event, so showing a length
// does not come back through onCommand as user input.
void GraphGUI2::showLength() {
    Parameter* length = module_.getParameter(kLengthId);
    if (!length)
        return;
    slider_->SetValue(static_cast<int>(length->valueToNormalized() * 255.0));
    lengthBox_->ChangeValue(wxString::FromUTF8(graph_gui2::valueTextOf(length)));
}

// Takes the typed length only if the text is a whole decimal number within the parameter's limits,
// both included. Anything else, such as "12a", an empty box or a number out of range, is replaced
// by the text of the current value. An accepted text stays as typed and the slider follows it.
void GraphGUI2::applyLengthText() {
    Parameter* length = module_.getParameter(kLengthId);
    if (!length)
        return;
    const std::string text = lengthBox_->GetValue().utf8_str().data();
    // strtol sets errno on overflow but never resets it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // For an empty text strtol returns 0 with end at the terminator, which would pass for a
    // number; hence the separate test.
    const bool whole = !text.empty() && *end == '\0' && errno == 0;
    if (whole && v >= length->getUserMin() && v <= length->getUserMax()) {
        length->setValue(static_cast<std::int32_t>(v));
        slider_->SetValue(static_cast<int>(length->valueToNormalized() * 255.0));
        applyParameter(&module_, length);
    } else {
        lengthBox_->ChangeValue(wxString::FromUTF8(graph_gui2::valueTextOf(length)));
    }
}

void GraphGUI2::onCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == firstId_) {
        if (Parameter* p = module_.getParameter(kFileId)) {
            // The file is stored by its name, so entries may be appended or deleted without
            // changing what is stored.
            p->setValue(std::string(file_->GetStringSelection().utf8_str().data()));
            applyParameter(&module_, p);
        }
    } else if (id == firstId_ + 1) {
        chooseMediaFiles(this, kMediaAudio);
    } else if (id == firstId_ + 2) {
        Parameter* length = module_.getParameter(kLengthId);
        // Passes the position as a fraction, 0 giving 0.0 and 255 giving 1.0. Only the box is
        // rewritten afterwards, so the slider stays where the user put it and is not moved by
        // rounding.
        controlChanged(&module_, length, statusFrame_, slider_->GetValue() / 255.0);
        lengthBox_->ChangeValue(wxString::FromUTF8(graph_gui2::valueTextOf(length)));
    } else if (id == firstId_ + 3) {
        applyLengthText();
    } else if (id == firstId_ + 4) {
        if (Parameter* p = module_.getParameter(kFadeId)) {
            p->setValue(fade_->GetValue());
            applyParameter(&module_, p);
        }
    }
}

// Points are tested first, so pointCount_ must not exceed kFileId, or the ids of the file, length
// and fade would be taken for points. The ids come in ascending order, which makes lastPoint the
// highest changed point, the one named in the status line.
void GraphGUI2::refreshFromModule(const std::set<int>& changedIds) {
    int lastPoint = -1;
    for (int id : changedIds) {
        if (id >= 0 && id < pointCount_) {
            canvas_->pointChanged(id);
            lastPoint = id;
        } else if (id == kFadeId) {
            bool on = false;
            if (Parameter* p = module_.getParameter(id))
                p->getValue(on);
            // A missing parameter shows as unchecked.
            fade_->SetValue(on);
        } else if (id == kLengthId) {
            showLength();
        } else if (id == kFileId) {
            GraphGUI::syncFileChoice(file_, module_.getParameter(id));
        }
    }
    // Changes to file, length or fade alone end here, without a new status text or a canvas
    // refresh.
    if (lastPoint < 0)
        return;
    std::string text;
    module_.getValueText(module_.getParameter(lastPoint), text);
    if (statusFrame_)
        statusFrame_->SetStatusText(
            wxString::FromUTF8((pointName_ + " " + std::to_string(lastPoint) + ": " + text).substr(0, 30)), 0);
    canvas_->Refresh(false);
}

void GraphGUI2::mediaFileAdded(const std::string&, const std::string& shortcut, int) {
    file_->Append(wxString::FromUTF8(shortcut));
}

// Goes through the shared helper, which ignores case and does nothing when the name is not listed.
void GraphGUI2::mediaFileRemoved(const std::string&, const std::string& shortcut, int) {
    GraphGUI::removeText(file_, shortcut);
}

} // namespace kestro
