#pragma once

#include "gui/dialogs/PanelDialog.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class StaticText;
class TextBox;
class wxListCtrl;
class wxListEvent;

namespace kestro {

class CheckBox;
class KButton;
class Parameter;
class Vorbel;

// The properties that shape a module's randomisation, mutation and
// controls, for the parameters selected in a list: the user range within
// the hard range (in dB for gain curves), the mutation factor in percent and
// the lock; the hard range and the step are shown. Apply and Reset act at
// once, their "All Presets" forms rewrite every preset's record too; OK
// applies once more. The fields show the first selected parameter and
// Apply writes them to every selected one. GUI thread, modal.
class ParameterPropertiesDialog : public PanelDialog {
public:
    enum Ids : int { kListId = 1001, kApplyId = 1002, kResetId = 1003, kApplyAllId = 1004, kResetAllId = 1005 };

    ParameterPropertiesDialog(wxWindow* parent, Vorbel& module);

    // Whether the dialog lists the parameter.
    static bool listed(const Parameter* parameter);
    // A range value as the fields show it: dB for curves 4 and 5 (-99999 at
    // 0 or below), else the value; written as KDoubleToString does.
    static std::string displayed(const Parameter& parameter, double value);
    static double shown(const Parameter& parameter, double value);

    void apply();
    // OK applies once more.
    void confirm() override { apply(); }
    void reset();
    void applyToAllPresets();
    void resetAllPresets();

    // The rows' parameters, in row order.
    const std::vector<Parameter*>& parameters() const { return rows_; }
    const std::vector<long>& selectedRows() const { return selected_; }

    wxListCtrl* list = nullptr;
    ::TextBox* minField = nullptr;
    ::TextBox* maxField = nullptr;
    ::TextBox* mutationField = nullptr;
    ::StaticText* hardMinLabel = nullptr;
    ::StaticText* hardMaxLabel = nullptr;
    ::StaticText* incrementLabel = nullptr;
    CheckBox* lockedBox = nullptr;
    KButton* applyButton = nullptr;
    KButton* resetButton = nullptr;
    KButton* applyAllButton = nullptr;
    KButton* resetAllButton = nullptr;

private:
    void onSelected(wxListEvent& event);
    void onDeselected(wxListEvent& event);
    void onCommand(wxCommandEvent& event);
    void enableEditors(bool on);
    void show(const Parameter& parameter);
    // The value put through the module again, within [low, high].
    void settle(Parameter& parameter, double low, double high);

    Vorbel& module_;
    std::vector<Parameter*> rows_;
    std::vector<long> selected_;
    bool allPresets_ = false;
};

} // namespace kestro
