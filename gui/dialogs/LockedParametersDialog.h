#pragma once

#include "gui/dialogs/PanelDialog.h"

#include <wx/treebase.h>

#include <cstdint>
#include <map>
#include <vector>

class wxListCtrl;
class wxListEvent;
class wxTreeCtrl;
class wxTreeEvent;

namespace kestro {

class KButton;
class Parameter;
class ParameterSource;

// Which of a module's parameters keep their values on Randomize and
// Mutate: the unlocked ones in a tree under the module's name, the locked
// ones in a list; entries move between them and the flags are written on
// OK only. The parameters shown are those randomisation visits (id 0 and
// up, not a media-pool shortcut, not text). GUI thread, modal.
class LockedParametersDialog : public PanelDialog {
public:
    enum Ids : int { kListId = 10000, kTreeId = 10001, kAddId = 10002, kAddAllId = 10003, kRemoveId = 10004,
                     kRemoveAllId = 10005 };

    LockedParametersDialog(wxWindow* parent, ParameterSource& module);

    // Whether randomisation and mutation visit the parameter.
    static bool eligible(const Parameter* parameter);

    void addSelected();
    void addAll();
    void removeSelected();
    void removeAll();
    // Unlocks what left the list, then locks what is in it.
    void confirm() override;

    // The tree's entries and the list's rows, in their order.
    std::vector<Parameter*> treeParameters() const;
    std::vector<Parameter*> listParameters() const;

    wxTreeCtrl* tree = nullptr;
    wxListCtrl* list = nullptr;
    KButton* addButton = nullptr;
    KButton* addAllButton = nullptr;
    KButton* removeButton = nullptr;
    KButton* removeAllButton = nullptr;

private:
    void appendRow(Parameter* parameter);
    void moveToList(const wxTreeItemId& item);
    void removeRow(long row);
    void insertOrdered(Parameter* parameter);
    void onCommand(wxCommandEvent& event);
    void onTreeSelection(wxTreeEvent& event);

    ParameterSource& module_;
    wxTreeItemId root_;
    std::map<wxTreeItemId, Parameter*> treeItems_;
    std::map<std::int64_t, Parameter*> listEntries_;
    std::int64_t nextSerial_ = 0;
    std::vector<Parameter*> toLock_;
    std::vector<Parameter*> toUnlock_;
};

} // namespace kestro
