/*
 * Edits a lookup table held by a module, with parameter ids laid out as points first, then
 * interpolation, then file. User actions arrive in onCommand, which sets a parameter's value and
 * then hands it to applyParameter. Changes in the module come back through refreshFromModule,
 * which updates the controls, the canvas and the status line. File names also arrive from the
 * media pool, between the watchAudioFiles calls in the constructor and the destructor. The
 * clipboard methods carry the points as text through graph_fill.
 */
#include "gui/panels/GraphGUI.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/actions/ParameterContextActions.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"
#include "gui/editing/WxClipboard.h"
#include "gui/panels/BaseGraphCanvas.h"
#include "gui/panels/GraphFill.h"
#include "gui/panels/MediaPoolDropTargetLookupTable.h"
#include "gui/skin/SkinLook.h"

#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <vector>

namespace kestro {

namespace {
namespace graph_gui {

wxString wide(const std::string& text) { return wxString::FromUTF8(text); }

// Builds the entries in the order of the parameter's choices, so for interpolation the selected
// index can serve as the value. A null parameter gives an empty control.
Choice* choiceOf(wxWindow* parent, int id, Parameter* p) {
    std::vector<wxString> items;
    if (p)
        for (const std::string& item : p->getChoices())
            items.push_back(wide(item));
    return new Choice(parent, id, wxDefaultSize, static_cast<int>(items.size()), items.data());
}

std::string nameOf(Parameter* p) { return p ? p->getName() : std::string(); }

} // namespace graph_gui
} // namespace

GraphGUI::GraphGUI(wxWindow* parent, Vorbel& module, wxFrame* statusFrame, int firstId, int pointCount,
                   KToolBar* toolBar)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      statusFrame_(statusFrame),
      firstId_(firstId),
      pointCount_(pointCount),
      pointName_(_("Point").utf8_str().data()) {
    using namespace graph_gui;
    SkinLook::applySkinWindowBackground(this);
    if (toolBar) {
        toolBar->addTool(new KButton(toolBar, firstId_ + 4, _("From Clipboard")));
        toolBar->addTool(new KButton(toolBar, firstId_ + 3, _("To Clipboard")));
        toolBar->Layout();
        // The buttons are children of the tool bar, so their events travel up through it and not
        // through this panel; the handler has to be bound there.
        toolBar->Bind(wxEVT_COMMAND_MENU_SELECTED, &GraphGUI::onCommand, this, firstId_ + 3, firstId_ + 4);
    }
    Parameter* interpolation = module_.getParameter(pointCount_);
    Parameter* file = module_.getParameter(pointCount_ + 1);
    auto* row = new wxFlexGridSizer(5, 0, 0);
    row->Add(new StaticText(this, wxID_ANY, wide(nameOf(interpolation)), wxDefaultPosition, wxDefaultSize),
             0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 5);
    interpolation_ = choiceOf(this, firstId_, interpolation);
    interpolation_->listener = this;
    row->Add(interpolation_, 1, wxEXPAND | wxLEFT, 5);
    row->Add(new StaticText(this, wxID_ANY, wide(nameOf(file)), wxDefaultPosition, wxDefaultSize), 0,
             wxALIGN_CENTRE_VERTICAL | wxLEFT, 5);
    file_ = choiceOf(this, firstId_ + 1, file);
    file_->listener = this;
    row->Add(file_, 1, wxEXPAND | wxLEFT, 5);
    row->Add(new KButton(this, firstId_ + 2, _("Select file(s)")), 0, wxLEFT, 5);
    row->AddGrowableCol(1);
    row->AddGrowableCol(3);
    if (interpolation) {
        std::int32_t mode = 0;
        interpolation->getValue(mode);
        // wxWidgets asserts on an index outside the list, so such a value leaves the selection as
        // it is.
        if (mode >= 0 && mode < static_cast<std::int32_t>(interpolation_->GetCount()))
            interpolation_->SetSelection(mode);
    }
    if (file) {
        selectText(file_, file->getStringValue());
    }
    Bind(wxEVT_CHOICE, &GraphGUI::onCommand, this, firstId_, firstId_ + 1);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &GraphGUI::onCommand, this, firstId_ + 2);

    canvas_ = new BaseGraphCanvas(this, *this, module_, statusFrame_, pointCount_);
    // A window owns and deletes the drop target it is given, so the canvas and the panel each need
    // their own object.
    canvas_->SetDropTarget(new MediaPoolDropTargetLookupTable(module_, pointCount_ + 1));
    SetDropTarget(new MediaPoolDropTargetLookupTable(module_, pointCount_ + 1));

    auto* column = new wxFlexGridSizer(1, 0, 0);
    column->Add(row, 0, wxEXPAND);
    column->Add(canvas_, 1, wxEXPAND | wxALL, 5);
    column->AddGrowableRow(1);
    column->AddGrowableCol(0);
    // Watching starts after file_ exists, because mediaFileAdded and mediaFileRemoved use it
    // without a check.
    watchAudioFiles(this, true);
    SetSizerAndFit(column);
}

GraphGUI::~GraphGUI() {
    // Must match the call in the constructor, or the pool would keep a pointer to a destroyed
    // panel.
    watchAudioFiles(this, false);
}

// Maps a control id to its parameter; ids other than those of the two choices give null.
Parameter* GraphGUI::getParameter(int controlId) {
    if (controlId == firstId_)
        return module_.getParameter(pointCount_);
    if (controlId == firstId_ + 1)
        return module_.getParameter(pointCount_ + 1);
    return nullptr;
}

// Interpolation is stored as the selected index, the file as the shown name. The name keeps the
// stored value independent of the order of the entries, which may differ from the parameter's
// list.
void GraphGUI::onCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == firstId_) {
        if (Parameter* p = module_.getParameter(pointCount_)) {
            p->setValue(static_cast<std::int32_t>(interpolation_->GetSelection()));
            applyParameter(&module_, p);
        }
    } else if (id == firstId_ + 1) {
        if (Parameter* p = module_.getParameter(pointCount_ + 1)) {
            p->setValue(std::string(file_->GetStringSelection().utf8_str().data()));
            applyParameter(&module_, p);
        }
    } else if (id == firstId_ + 2) {
        chooseMediaFiles(this, kMediaAudio);
    } else if (id == firstId_ + 3) {
        copyToClipboard();
    } else if (id == firstId_ + 4) {
        pasteFromClipboard();
    }
}

void GraphGUI::copyToClipboard() {
    // A point without a parameter stays 0.0 instead of being left out, since a number's position
    // in the text is its index.
    std::vector<double> values(static_cast<std::size_t>(pointCount_), 0.0);
    for (int i = 0; i < pointCount_; ++i)
        if (Parameter* p = module_.getParameter(i))
            p->getValue(values[static_cast<std::size_t>(i)]);
    WxClipboard().setText(graph_fill::tableText(values));
}

// The text is read before the clipboard is emptied, and the emptying happens even when there was
// no text to paste. Points the text does not set keep their values.
void GraphGUI::pasteFromClipboard() {
    WxClipboard clipboard;
    std::string text;
    const bool hadText = clipboard.getText(text);
    // Owning the selection for a moment lets clearing empty it whoever held it.
    clipboard.setText(std::string());
    clipboard.clear();
    if (!hadText)
        return;
    for (const graph_fill::PointValue& point : graph_fill::parseTableText(text, pointCount_)) {
        Parameter* p = module_.getParameter(point.index);
        // Only a value that setParameter reports as accepted is passed on.
        if (p && module_.setParameter(p, point.value))
            applyParameter(&module_, p);
    }
}

// The set is ordered, so lastPoint ends as the highest changed point: for points 3 and 7 the
// status line shows 7. The canvas hears of each point but is refreshed once, after the loop;
// without a changed point neither it nor the status line is touched here.
void GraphGUI::refreshFromModule(const std::set<int>& changedIds) {
    int lastPoint = -1;
    for (int id : changedIds) {
        if (id >= 0 && id < pointCount_) {
            canvas_->pointChanged(id);
            lastPoint = id;
        } else if (id == pointCount_) {
            if (Parameter* p = module_.getParameter(id)) {
                std::int32_t mode = 0;
                p->getValue(mode);
                if (mode >= 0 && mode < static_cast<std::int32_t>(interpolation_->GetCount()))
                    interpolation_->SetSelection(mode);
            }
        } else if (id == pointCount_ + 1) {
            syncFileChoice(file_, module_.getParameter(id));
        }
    }
    if (lastPoint < 0)
        return;
    std::string text;
    module_.getValueText(module_.getParameter(lastPoint), text);
    if (statusFrame_)
        statusFrame_->SetStatusText(
            wxString::FromUTF8((pointName_ + " " + std::to_string(lastPoint) + ": " + text).substr(0, 62)), 0);
    canvas_->Refresh(false);
}

void GraphGUI::selectText(wxChoice* choice, const std::string& text) {
    // A name that is not found gives wxNOT_FOUND, and selecting that clears the selection.
    const int at = choice->FindString(wxString::FromUTF8(text), false);
    choice->SetSelection(at);
}

void GraphGUI::removeText(wxChoice* choice, const std::string& text) {
    const int at = choice->FindString(wxString::FromUTF8(text), false);
    if (at != wxNOT_FOUND)
        choice->Delete(static_cast<unsigned>(at));
}

// The two counts decide the direction: a shorter control gets the missing names, a longer one
// loses those the parameter no longer lists, and with equal counts only the selection is renewed.
// With a and b shown and a, b and c listed, c is appended. Additions go to the end whatever their
// place in the parameter's list.
void GraphGUI::syncFileChoice(wxChoice* choice, Parameter* file) {
    if (!choice || !file)
        return;
    const auto& list = file->getChoices();
    const auto count = static_cast<std::size_t>(choice->GetCount());
    if (count < list.size()) {
        for (const std::string& item : list)
            if (choice->FindString(wxString::FromUTF8(item), false) == wxNOT_FOUND)
                choice->Append(wxString::FromUTF8(item));
    } else if (count > list.size()) {
        // Going backwards keeps a deletion from shifting the entries still to be visited.
        for (int i = static_cast<int>(choice->GetCount()) - 1; i >= 0; --i) {
            const std::string item = choice->GetString(static_cast<unsigned>(i)).utf8_str().data();
            if (std::find(list.begin(), list.end(), item) == list.end())
                choice->Delete(static_cast<unsigned>(i));
        }
    }
    // Runs last, since the wanted name may have been added just above.
    selectText(choice, file->getStringValue());
}

void GraphGUI::mediaFileAdded(const std::string&, const std::string& shortcut, int) {
    file_->Append(wxString::FromUTF8(shortcut));
}

void GraphGUI::mediaFileRemoved(const std::string&, const std::string& shortcut, int) { removeText(file_, shortcut); }

} // namespace kestro
