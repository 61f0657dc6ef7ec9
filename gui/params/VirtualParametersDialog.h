#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <wx/treebase.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class StaticText;
class wxListCtrl;
class wxListEvent;
class wxTreeCtrl;
class wxTreeEvent;

namespace kestro {

class Choice;
class KButton;
class Parameter;
class ParameterSource;
class VorbelGroup;

// One row of the dialog: the child parameter a group exports, under the
// group's id, name and control kind for it.
struct ExportedParameterEntry {
    Parameter* source = nullptr;
    ParameterSource* owner = nullptr;
    std::int32_t id = 0;
    std::string name;
    std::int32_t guiKind = 0;
};

// "Exported group parameters": the parameters a group's children offer (a
// tree) and those the group exports (a list in id order), added, removed,
// moved (renumbering them), renamed and given controls, and the columns of
// the group's window. Nothing reaches the group before OK, which makes its
// exported parameters exactly the rows (apply); Cancel discards. GUI
// thread, modal.
class VirtualParametersDialog : public ModalDialog {
public:
    enum Ids : int { kListId = 10000, kTreeId = 10001, kAddId = 10002, kUpId = 10003, kDownId = 10004,
                     kRemoveId = 10005, kRenameId = 10006, kGuiControlId = 10007, kColumnsId = 10008 };

    VirtualParametersDialog(wxWindow* parent, VorbelGroup& group);
    ~VirtualParametersDialog() override;

    void add();
    void remove();
    void moveUp();
    void moveDown();
    void rename();
    void chooseGUIControl();
    // OK: the group's exported parameters become the rows; ends with wxID_OK.
    void apply();
    void setUseSourceNames(bool sourceNames);

    const std::vector<std::unique_ptr<ExportedParameterEntry>>& entries() const { return entries_; }
    // The parameters the tree offers now.
    std::vector<Parameter*> offered() const;
    bool structureChanged() const { return structureChanged_; }
    bool windowChanged() const { return windowChanged_; }

    wxTreeCtrl* tree = nullptr;
    wxListCtrl* list = nullptr;
    Choice* columns = nullptr;
    ::StaticText* hint = nullptr;
    KButton* addButton = nullptr;
    KButton* removeButton = nullptr;
    KButton* upButton = nullptr;
    KButton* downButton = nullptr;
    KButton* renameButton = nullptr;
    KButton* guiControlButton = nullptr;

private:
    void appendRow(const ExportedParameterEntry& entry);
    void writeRow(long row, const ExportedParameterEntry& entry);
    long firstSelected() const;
    void move(int by);
    void putBack(Parameter* parameter);
    void onCommand(wxCommandEvent& event);
    void onListSelected(wxListEvent& event);
    void onListDeselected(wxListEvent& event);
    void onTreeSelection(wxTreeEvent& event);
    void onTreeKey(wxTreeEvent& event);
    void onListKey(wxListEvent& event);
    bool namingKey(int code);
    void showAgain(bool shown);

    VorbelGroup& group_;
    std::vector<std::unique_ptr<ExportedParameterEntry>> entries_;
    std::map<wxTreeItemId, Parameter*> parameterItems_;
    std::map<ParameterSource*, wxTreeItemId> moduleItems_;
    bool structureChanged_ = false;
    bool windowChanged_ = false;
    bool useSourceNames_ = false;
};

} // namespace kestro
