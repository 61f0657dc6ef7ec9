/*
 * Edits the range, mutation factor and lock of the parameters selected in a list. Selection events
 * keep selected_, whose entries index rows_, and the first selection fills the fields. Apply reads
 * the fields back, converts decibels to factors, writes the bounds and then passes the current
 * value through the module again; Reset does the same with the hard range. The "All Presets"
 * actions run the same two methods with allPresets_ raised. Changes reach the parameters at once,
 * so Cancel does not take back what Apply or Reset did.
 */
#include "gui/dialogs/ParameterPropertiesDialog.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"

#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>
#include <cmath>

namespace kestro {

namespace {
namespace parameter_properties {

// Both directions of the conversion, shown() for display and apply() for input, depend on this
// test. A curve added here also needs its top in apply(), where anything but CurveCubeGain gets
// 100 dB.
bool inDecibels(const Parameter& p) { return p.getCurve() == CurveCubeGain || p.getCurve() == CurveDecibel; }

std::string number(double v) {
    std::string text;
    KDoubleToString(text, false, v);
    return text;
}

// The field's number, or nothing.
bool read(::TextBox* field, double& out) {
    double v = 0.0;
    if (!KStringToDouble(field->GetValue().utf8_str(), v))
        return false;
    // Written only on success, so a default the caller put in out survives text that is not a
    // number.
    out = v;
    return true;
}

} // namespace parameter_properties
} // namespace

bool ParameterPropertiesDialog::listed(const Parameter* p) {
    // The null test comes first because the others read the parameter. Nameless parameters are
    // left out as well, since a name is the only thing a row shows.
    return p && p->getId() >= 0 && p->getType() != TypeString && p->getGuiKind() != GuiMediaPoolShortcut &&
           !p->getName().empty();
}

double ParameterPropertiesDialog::shown(const Parameter& p, double value) {
    using namespace parameter_properties;
    if (!inDecibels(p))
        return value;
    // A factor of 1 shows as 0 dB and 0.5 as about -6.02 dB. Zero and below have no finite
    // logarithm, so they get a fixed number that can still be typed and read back.
    return value > 0.0 ? 20.0 * std::log10(value) : -99999.0;
}

std::string ParameterPropertiesDialog::displayed(const Parameter& p, double value) {
    return parameter_properties::number(shown(p, value));
}

ParameterPropertiesDialog::ParameterPropertiesDialog(wxWindow* parent, Vorbel& module)
    : PanelDialog(parent, _("Parameters properties")), module_(module) {
    wxPanel* panel = this->panel();
    auto* parameters = new wxStaticBoxSizer(wxVERTICAL, panel, _("Parameters"));
    list = new wxListCtrl(parameters->GetStaticBox(), kListId, wxDefaultPosition, wxSize(205, 320),
                          wxLC_REPORT | wxSUNKEN_BORDER, wxDefaultValidator, "listCtrl");
    list->SetFont(*wxSMALL_FONT);
    list->InsertColumn(0, _("Name"), wxLIST_FORMAT_LEFT, 200);
    ParameterList all;
    module.getParameters(all);
    for (Parameter* p : all) {
        if (!listed(p))
            continue;
        // Parameters that are not listed take no row, so the next row number is the size of rows_
        // and not the position in the full list. Row and index must stay equal: sorting or
        // deleting rows in the control alone would make edits reach the wrong parameter.
        const long row = list->InsertItem(static_cast<long>(rows_.size()), wxString::FromUTF8(p->getName()));
        list->SetItemData(row, row);
        rows_.push_back(p);
    }
    parameters->Add(list, 1, wxEXPAND | wxALL, 5);

    auto* properties = new wxStaticBoxSizer(wxVERTICAL, panel, _("Properties"));
    wxWindow* box = properties->GetStaticBox();
    // Three columns: the name, the editor or value, and a note such as the hard bound. Cells fill
    // in the order they are added.
    auto* grid = new wxFlexGridSizer(0, 3, 5, 5);
    auto label = [&](const wxString& text) { grid->Add(new ::StaticText(box, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL); };
    auto field = [&] {
        auto* f = new ::TextBox(box, wxID_ANY, "0", wxSize(90, -1), 0);
        grid->Add(f, 0);
        return f;
    };
    label(_("Min Value"));
    minField = field();
    hardMinLabel = new ::StaticText(box, wxID_ANY, "");
    grid->Add(hardMinLabel, 0, wxALIGN_CENTER_VERTICAL);
    label(_("Max Value"));
    maxField = field();
    hardMaxLabel = new ::StaticText(box, wxID_ANY, "");
    grid->Add(hardMaxLabel, 0, wxALIGN_CENTER_VERTICAL);
    label(_("Mutation Factor"));
    mutationField = field();
    grid->Add(new ::StaticText(box, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL);
    label(_("Locked"));
    lockedBox = new CheckBox(box, wxID_ANY, "");
    grid->Add(lockedBox, 0);
    // Fills the third cell; without it the next label would move up into this row.
    grid->AddSpacer(0);
    label(_("Increment"));
    incrementLabel = new ::StaticText(box, wxID_ANY, "");
    grid->Add(incrementLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->AddSpacer(0);
    properties->Add(grid, 0, wxALL, 5);
    auto* actions = new wxFlexGridSizer(0, 2, 3, 3);
    resetButton = new KButton(box, kResetId, _("Reset"));
    applyButton = new KButton(box, kApplyId, _("Apply"));
    resetAllButton = new KButton(box, kResetAllId, _("Reset All Presets"));
    applyAllButton = new KButton(box, kApplyAllId, _("Apply to All Presets"));
    for (KButton* b : {resetButton, applyButton, resetAllButton, applyAllButton})
        actions->Add(b, 0);
    properties->Add(actions, 0, wxALL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(parameters, 0, wxEXPAND | wxALL, 5);
    row->Add(properties, 0, wxEXPAND | wxALL, 5);
    layOut(row, false);
    // No row is selected yet, so there is nothing the editors could act on.
    enableEditors(false);

    Bind(wxEVT_LIST_ITEM_SELECTED, &ParameterPropertiesDialog::onSelected, this, kListId);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &ParameterPropertiesDialog::onDeselected, this, kListId);
    // One binding covers the ids from kApplyId to kResetAllId, 1002 to 1005. The four action ids
    // must stay contiguous, and a new button id outside that span needs its own binding.
    Bind(wxEVT_MENU, &ParameterPropertiesDialog::onCommand, this, kApplyId, kResetAllId);
}

void ParameterPropertiesDialog::enableEditors(bool on) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{minField, maxField, mutationField, hardMinLabel, hardMaxLabel,
                                                        lockedBox, applyButton, resetButton})
        w->Enable(on);
    // The forms for all presets also need a bank that is not empty, even while a parameter is
    // selected.
    const bool presets = on && !module_.getPresets().empty();
    applyAllButton->Enable(presets);
    resetAllButton->Enable(presets);
}

void ParameterPropertiesDialog::show(const Parameter& p) {
    using namespace parameter_properties;
    minField->ChangeValue(wxString::FromUTF8(displayed(p, p.getUserMin())));
    hardMinLabel->SetLabel(wxString::FromUTF8(displayed(p, p.getMin())));
    maxField->ChangeValue(wxString::FromUTF8(displayed(p, p.getUserMax())));
    hardMaxLabel->SetLabel(wxString::FromUTF8(displayed(p, p.getMax())));
    // The factor is stored as a fraction and edited in percent, so 0.25 shows as 25.
    mutationField->ChangeValue(wxString::FromUTF8(number(p.getMutationFactor() * 100.0)));
    lockedBox->SetValue(p.isLockedForRandom());
    incrementLabel->SetLabel(wxString::FromUTF8(number(p.getStep())));
}

void ParameterPropertiesDialog::onSelected(wxListEvent& event) {
    // Entries stay in the order of selection. If row 3 is selected and then row 5, the fields are
    // filled from row 3 alone, and Apply goes through 3 and then 5.
    selected_.push_back(event.GetIndex());
    if (selected_.size() != 1)
        return;
    enableEditors(true);
    if (event.GetIndex() >= 0 && static_cast<std::size_t>(event.GetIndex()) < rows_.size())
        show(*rows_[static_cast<std::size_t>(event.GetIndex())]);
}

void ParameterPropertiesDialog::onDeselected(wxListEvent& event) {
    const auto found = std::find(selected_.begin(), selected_.end(), event.GetIndex());
    if (found != selected_.end())
        selected_.erase(found);
    // While other rows remain selected the fields keep their contents, typed text included; they
    // are cleared only when the last one goes.
    if (!selected_.empty())
        return;
    minField->ChangeValue("0");
    maxField->ChangeValue("0");
    mutationField->ChangeValue("0");
    hardMinLabel->SetLabel(" ");
    hardMaxLabel->SetLabel(" ");
    incrementLabel->SetLabel(" ");
    lockedBox->SetValue(false);
    enableEditors(false);
}

// Callers set the user bounds first, so a value outside them is mapped to its normalised form and
// back with the new range in place. If the mapping fails, the value stays as it was. The module
// gets the value and the update is fired even when it already lay within the range.
void ParameterPropertiesDialog::settle(Parameter& p, double low, double high) {
    double value = 0.0;
    p.getValue(value);
    if (value < low || value > high) {
        double mapped = value;
        if (p.normalizedToValue(mapped, p.valueToNormalized()))
            value = mapped;
    }
    module_.setParameter(&p, value);
    module_.fireParameterUpdate(&p, true);
}

void ParameterPropertiesDialog::apply() {
    using namespace parameter_properties;
    for (const long row : selected_) {
        if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
            continue;
        Parameter& p = *rows_[static_cast<std::size_t>(row)];
        const bool db = inDecibels(p);
        double low = p.getUserMin(), high = p.getUserMax();
        const bool lowRead = read(minField, low), highRead = read(maxField, high);
        // The fallback is the current bound in the form the field would show, because the decibel
        // conversion below runs on it too: a factor of 0.5 goes in as about -6.02 and comes out as
        // 0.5 again.
        if (!lowRead)
            low = shown(p, p.getUserMin());
        if (!highRead)
            high = shown(p, p.getUserMax());
        double percent = p.getMutationFactor() * 100.0;
        read(mutationField, percent);
        // NaN compares false with everything and would pass through std::min, so it is tested
        // first and becomes 0. Otherwise -5 gives 0 and 150 gives 100.
        percent = std::isnan(percent) || percent < 0.0 ? 0.0 : std::min(percent, 100.0);
        p.setMutationFactor(percent * 0.01);
        // Bounds typed the wrong way round are exchanged: 8 and 2 mean 2 to 8. This comes before
        // the conversion, which keeps their order.
        if (low > high)
            std::swap(low, high);
        if (db) {
            // Above the curve's top the bound keeps its value.
            const double top = p.getCurve() == CurveCubeGain ? 10.0 : 100.0;
            // The inverse of shown(): -20 gives 0.1 and 0 gives 1. The -99999 shown for silence
            // underflows to exactly 0, so an untouched field does not raise the bound.
            low = low > top ? p.getUserMin() : std::pow(10.0, low * 0.05);
            high = high > top ? p.getUserMax() : std::pow(10.0, high * 0.05);
        }
        // Only the outer side of each bound is trimmed: with a hard range of 0 to 10, typing -5
        // and 20 gives 0 to 10.
        low = std::max(low, p.getMin());
        high = std::min(high, p.getMax());
        // A range wholly above the current one takes its maximum first.
        if (low > p.getUserMax()) {
            // Going from 0 to 1 up to 5 to 8, a minimum of 5 set first would stand above the old
            // maximum of 1.
            p.setUserMax(high);
            p.setUserMin(low);
        } else {
            // This order suits a move downwards: from 5 to 8 down to 0 to 1, the minimum drops to
            // 0 before the maximum follows to 1.
            p.setUserMin(low);
            p.setUserMax(high);
        }
        settle(p, low, high);
        minField->ChangeValue(wxString::FromUTF8(displayed(p, low)));
        maxField->ChangeValue(wxString::FromUTF8(displayed(p, high)));
        mutationField->ChangeValue(wxString::FromUTF8(number(percent)));
        const bool locked = lockedBox->GetValue();
        p.setLockedForRandom(locked);
        // The presets take the range the parameter took: a bound it refused
        // (both typed beyond one end of the hard range) would store an empty
        // range outside the hard one.
        if (allPresets_)
            module_.setParameterRangeInAllPresets(p.getId(), locked, p.getUserMin(), p.getUserMax(), percent * 0.01);
    }
}

void ParameterPropertiesDialog::reset() {
    for (const long row : selected_) {
        if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
            continue;
        Parameter& p = *rows_[static_cast<std::size_t>(row)];
        // No choice of order is needed as in apply(): with the user range inside the hard one,
        // widening it cannot make the bounds cross.
        p.setUserMin(p.getMin());
        p.setUserMax(p.getMax());
        settle(p, p.getMin(), p.getMax());
        minField->ChangeValue(wxString::FromUTF8(displayed(p, p.getMin())));
        maxField->ChangeValue(wxString::FromUTF8(displayed(p, p.getMax())));
        // The factor Reset gives, 0.1, appears again as the text "10.0" and in the call for the
        // presets below; the three must change together.
        p.setMutationFactor(0.1);
        mutationField->ChangeValue("10.0");
        p.setLockedForRandom(false);
        lockedBox->SetValue(false);
        if (allPresets_)
            module_.setParameterRangeInAllPresets(p.getId(), false, p.getMin(), p.getMax(), 0.1);
    }
}

void ParameterPropertiesDialog::applyToAllPresets() {
    // Raised only for this call. OK runs apply() through confirm(), and with the flag left up it
    // would rewrite the presets too.
    allPresets_ = true;
    apply();
    allPresets_ = false;
}

void ParameterPropertiesDialog::resetAllPresets() {
    allPresets_ = true;
    reset();
    allPresets_ = false;
}

void ParameterPropertiesDialog::onCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
    case kApplyId:
        apply();
        break;
    case kResetId:
        reset();
        break;
    case kApplyAllId:
        applyToAllPresets();
        break;
    case kResetAllId:
        resetAllPresets();
        break;
    default:
        break;
    }
}

} // namespace kestro
