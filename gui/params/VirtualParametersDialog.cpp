/*
 * Lets the user choose which parameters of a group's direct children the group exports, and under
 * what name, order and GUI control. The tree offers the parameters not yet exported, and the list
 * shows the exported ones, with row n standing for entries_[n]; each edit has to keep the two in
 * step. add moves parameters from the tree to the list, and remove sends them back through
 * putBack. Edits touch only the entries and the controls, not the group, until OK calls apply. The
 * buttons and shortcut keys meet in onCommand, while the selection handlers decide which buttons
 * are enabled.
 */
#include "gui/params/VirtualParametersDialog.h"

#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/VirtualParameter.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/dialogs/RenameDialog.h"
#include "gui/dialogs/SingleChoiceDialog.h"
#include "gui/params/GUIControlKinds.h"
#include "gui/skin/SkinLook.h"
#include "platform/log/TraceLog.h"

#include <wx/accel.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <functional>

namespace kestro {

namespace {
namespace virtual_parameters_dialog {

// Ties a tree item to its parameter. The tree owns this object and deletes it together with the
// item; the parameter is only pointed to. Module items and the root carry no such data, which is
// how the loops over the tree tell them apart.
class ParamItemData : public wxTreeItemData {
public:
    explicit ParamItemData(Parameter* parameter) : parameter(parameter) {}
    Parameter* parameter;
};

// Names are held as UTF-8; FromUTF8 gives an empty string for bytes that are not valid UTF-8.
wxString text(const std::string& s) { return wxString::FromUTF8(s); }

// Gives an empty name for a null parameter or one without an owner, so that writeRow can call it
// unchecked.
std::string moduleName(const Parameter* p) { return p && p->getOwner() ? p->getOwner()->getName() : std::string(); }

} // namespace virtual_parameters_dialog
} // namespace


// Builds the controls, then fills the list before the tree, because the tree leaves out what the
// list already shows. The event handlers are bound last, after the initial filling.
VirtualParametersDialog::VirtualParametersDialog(wxWindow* parent, VorbelGroup& group)
    : ModalDialog(parent, _("Exported group parameters"), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER), group_(group) {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    SkinLook::applySkinWindowBackground(panel);
    tree = new wxTreeCtrl(panel, kTreeId, wxDefaultPosition, wxSize(200, 300),
                          wxTR_HAS_BUTTONS | wxTR_NO_LINES | wxTR_MULTIPLE | wxTR_FULL_ROW_HIGHLIGHT);
    tree->SetIndent(10);
    tree->SetFont(*wxSMALL_FONT);
    list = new wxListCtrl(panel, kListId, wxDefaultPosition, wxSize(450, 300), wxLC_REPORT);
    list->SetFont(*wxSMALL_FONT);
    list->InsertColumn(0, _("Source"), wxLIST_FORMAT_LEFT, 120);
    list->InsertColumn(1, _("Parameter"), wxLIST_FORMAT_LEFT, 120);
    list->InsertColumn(2, _("GUI Control"), wxLIST_FORMAT_LEFT, 110);
    list->InsertColumn(3, _("Original Name"), wxLIST_FORMAT_LEFT, 120);
    addButton = new KButton(panel, kAddId, _("Add"));
    removeButton = new KButton(panel, kRemoveId, _("Remove"));
    upButton = new KButton(panel, kUpId, _("Up"));
    downButton = new KButton(panel, kDownId, _("Down"));
    renameButton = new KButton(panel, kRenameId, _("Rename"));
    guiControlButton = new KButton(panel, kGuiControlId, _("GUI Control"));
    // Nothing is selected yet; the selection handlers enable the buttons later.
    for (KButton* b : {addButton, removeButton, upButton, downButton, renameButton, guiControlButton})
        b->Enable(false);
    wxString numbers[32];
    for (int i = 0; i < 32; ++i)
        numbers[i] = wxString::Format("%d", i + 1);
    columns = new Choice(panel, kColumnsId, wxSize(50, 20), 32, numbers);
    std::int32_t count = 1;
    if (Parameter* p = group.getParameter(ParamNumColumns))
        p->getValue(count);
    // The choice counts from 0 and the parameter from 1, so 4 columns select index 3. Values
    // outside the range go to the nearest end: 0 selects index 0 and 40 selects index 31. Without
    // the parameter, count stays 1.
    columns->SetSelection(std::clamp(count - 1, 0, 31));
    hint = new ::StaticText(panel, wxID_ANY, _("Defaults to parameter names, press s for source names"));

    // The exported parameters in id order.
    ParameterList own;
    group.getParameters(own);
    std::vector<Parameter*> exported;
    for (Parameter* p : own) {
        // Parameters of the group that are not virtual, or have no target, are no exports and get
        // no row.
        auto* v = dynamic_cast<VirtualParameter*>(p);
        if (!v || !v->getTarget())
            continue;
        // The entry is a working copy of the id, name and control kind, so edits leave the virtual
        // parameter as it is.
        auto entry = std::make_unique<ExportedParameterEntry>(
            ExportedParameterEntry{v->getTarget(), &group, v->getId(), v->getName(), v->getGuiKind()});
        appendRow(*entry);
        exported.push_back(v->getTarget());
        entries_.push_back(std::move(entry));
    }
    const wxTreeItemId root = tree->AddRoot(virtual_parameters_dialog::text(group.getName()));
    std::vector<std::string> children;
    group.getChildIds(children);
    for (const std::string& uid : children) {
        Vorbel* module = findVorbelByUID(uid);
        if (!module)
            continue;
        const wxTreeItemId item = tree->AppendItem(root, virtual_parameters_dialog::text(module->getName()));
        // Remembered so that putBack can find the branch a removed parameter belongs to.
        moduleItems_[module] = item;
        ParameterList offer;
        module->getParametersFlagB(offer);
        for (Parameter* p : offer) {
            // Null and unnamed parameters are not offered, nor are those that already have a row
            // in the list.
            if (!p || p->getName().empty() || std::find(exported.begin(), exported.end(), p) != exported.end())
                continue;
            // The map holds parameter items only, which lets onTreeSelection tell them from
            // modules and the root.
            parameterItems_[tree->AppendItem(item, virtual_parameters_dialog::text(p->getName()), -1, -1, new virtual_parameters_dialog::ParamItemData(p))] = p;
        }
        tree->Expand(item);
    }
    tree->Expand(root);

    // Four columns: the tree, Add and Remove, the list, and the remaining controls. Extra space
    // goes to the tree and the list; the hint falls into the second row, under the tree.
    auto* grid = new wxFlexGridSizer(0, 4, 5, 5);
    grid->AddGrowableRow(0);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(2);
    grid->Add(tree, 1, wxEXPAND);
    auto* moves = new wxBoxSizer(wxVERTICAL);
    moves->Add(addButton, 0, wxALL, 3);
    moves->Add(removeButton, 0, wxALL, 3);
    grid->Add(moves, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(list, 1, wxEXPAND);
    auto* side = new wxBoxSizer(wxVERTICAL);
    side->Add(upButton, 0, wxALL, 3);
    side->Add(downButton, 0, wxALL, 3);
    side->AddSpacer(30);
    side->Add(renameButton, 0, wxALL, 3);
    side->Add(guiControlButton, 0, wxALL, 3);
    side->Add(new ::StaticText(panel, wxID_ANY, _("Columns")), 0, wxALL, 3);
    side->Add(columns, 0, wxALL, 3);
    grid->Add(side, 0);
    grid->Add(hint, 0, wxALL, 3);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new KButton(panel, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
    buttons->Add(new KButton(panel, wxID_OK, _("OK")), 0, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(grid, 1, wxEXPAND | wxALL, 5);
    column->Add(new wxStaticLine(panel), 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    column->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
    panel->SetSizer(column);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(outer);
    // The fitted size becomes the smallest one, so the resizable border can only enlarge the
    // dialog from here.
    SetMinSize(GetSize());
    CentreOnParent();
    keepBelowMenuStrip();

    // F2 and Control+G act while the list has the focus.
    wxAcceleratorEntry keys[2];
    keys[0].Set(wxACCEL_NORMAL, WXK_F2, kRenameId);
    // wxACCEL_RAW_CTRL means the Control key on macOS as well, where the plain Ctrl flag would
    // mean Command.
    keys[1].Set(wxACCEL_RAW_CTRL, 'G', kGuiControlId);
    list->SetAcceleratorTable(wxAcceleratorTable(2, keys));
    // Covers the whole span of ids from kListId to kColumnsId, so a new command has to lie within
    // it or be bound on its own, as OK and Cancel are.
    Bind(wxEVT_MENU, &VirtualParametersDialog::onCommand, this, kListId, kColumnsId);
    Bind(wxEVT_MENU, &VirtualParametersDialog::onCommand, this, wxID_OK);
    Bind(wxEVT_MENU, &VirtualParametersDialog::onCommand, this, wxID_CANCEL);
    Bind(wxEVT_LIST_ITEM_SELECTED, &VirtualParametersDialog::onListSelected, this, kListId);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &VirtualParametersDialog::onListDeselected, this, kListId);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { remove(); }, kListId);
    Bind(wxEVT_LIST_KEY_DOWN, &VirtualParametersDialog::onListKey, this, kListId);
    Bind(wxEVT_TREE_SEL_CHANGED, &VirtualParametersDialog::onTreeSelection, this, kTreeId);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent&) { add(); }, kTreeId);
    Bind(wxEVT_TREE_KEY_DOWN, &VirtualParametersDialog::onTreeKey, this, kTreeId);
    // Return in the tree adds and in the list removes, before it would press OK.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
            // The focus may sit in an inner window of the tree or list, so the parents are checked
            // up to the dialog. Returning without Skip uses up the key, which then reaches neither
            // the default button nor the control's own activation.
            for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
                if (w == tree) {
                    add();
                    return;
                }
                if (w == list) {
                    remove();
                    return;
                }
                if (w == this)
                    break;
            }
        }
        event.Skip();
    });
}

VirtualParametersDialog::~VirtualParametersDialog() = default;

// Rewrites all four columns of a row that must already exist. An entry without a source leaves the
// module and original name columns empty.
void VirtualParametersDialog::writeRow(long row, const ExportedParameterEntry& e) {
    list->SetItem(row, 0, virtual_parameters_dialog::text(virtual_parameters_dialog::moduleName(e.source)));
    list->SetItem(row, 1, virtual_parameters_dialog::text(e.name));
    list->SetItem(row, 2, virtual_parameters_dialog::text(guiControlKindName(e.guiKind)));
    list->SetItem(row, 3, virtual_parameters_dialog::text(e.source ? e.source->getName() : std::string()));
}

// Only adds the row. The caller must also append the entry to entries_, or later row numbers will
// point at the wrong entries.
void VirtualParametersDialog::appendRow(const ExportedParameterEntry& e) {
    writeRow(list->InsertItem(list->GetItemCount(), ""), e);
}

// Gives -1 when no row is selected, which callers have to check before using it as an index.
long VirtualParametersDialog::firstSelected() const {
    return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

// Reads the tree itself rather than a separate record, so the result follows each add and remove.
std::vector<Parameter*> VirtualParametersDialog::offered() const {
    std::vector<Parameter*> out;
    for (const auto& [module, item] : moduleItems_) {
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
            if (auto* data = dynamic_cast<virtual_parameters_dialog::ParamItemData*>(tree->GetItemData(c)))
                out.push_back(data->parameter);
    }
    return out;
}

// Turns the selected parameter items into new entries at the end of the list. The items are
// collected first and deleted afterwards, since deleting during the walk would upset the
// iteration.
void VirtualParametersDialog::add() {
    // In tree order, whatever order the selection was made in.
    std::vector<wxTreeItemId> chosen;
    std::vector<wxTreeItemId> stack{tree->GetRootItem()};
    std::vector<wxTreeItemId> order;
    std::function<void(const wxTreeItemId&)> walk = [&](const wxTreeItemId& item) {
        order.push_back(item);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
            walk(c);
    };
    walk(tree->GetRootItem());
    for (const wxTreeItemId& item : order)
        if (tree->IsSelected(item))
            chosen.push_back(item);
    for (const wxTreeItemId& item : chosen) {
        // The map key must go while the item still exists. For a module or the root there is
        // nothing to erase, and the missing data skips the item below.
        parameterItems_.erase(item);
        auto* data = dynamic_cast<virtual_parameters_dialog::ParamItemData*>(tree->GetItemData(item));
        if (!data)
            continue;
        Parameter* p = data->parameter;
        ParameterSource* m = p->getOwner();
        std::int32_t own = 0;
        if (m) {
            ParameterList all;
            m->getParameters(all);
            // Counts the owner's parameters with an id of 0 or more; negative ids don't count.
            // With ids -1 and 0 the count is 1 and the export takes the owner's name. With ids 0
            // and 1 it is 2, and the parameter's own name is used unless source names are switched
            // on.
            for (Parameter* q : all)
                own += q && q->getId() >= 0;
        }
        const std::string name = m && (own == 1 || useSourceNames_) ? m->getName() : p->getName();
        std::int32_t id = 0;
        // One above the highest id in use: ids 0, 1 and 4 give 5, and an empty list gives 0. Gaps
        // are not filled, so the new entry's id is higher than those of the rows before it.
        for (const auto& e : entries_)
            id = std::max(id, e->id + 1);
        auto entry = std::make_unique<ExportedParameterEntry>(ExportedParameterEntry{p, &group_, id, name, p->getGuiKind()});
        appendRow(*entry);
        entries_.push_back(std::move(entry));
        tree->Delete(item);
        // An added, removed or moved entry counts as a change of structure, which takes the place
        // of a change noted in windowChanged_.
        structureChanged_ = true;
        windowChanged_ = false;
    }
}

// Offers a removed parameter in the tree again, at its place by parameter id. A null parameter
// ends at the lookup, since moduleItems_ has no null key.
void VirtualParametersDialog::putBack(Parameter* p) {
    Vorbel* module = p ? p->getOwnerModule() : nullptr;
    const auto found = moduleItems_.find(module);
    // Not a direct child's: it is no longer offered.
    if (found == moduleItems_.end())
        return;
    const wxTreeItemId item = found->second;
    wxTreeItemId before;
    bool placed = false;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie)) {
        auto* data = dynamic_cast<virtual_parameters_dialog::ParamItemData*>(tree->GetItemData(c));
        // The new item goes in front of the first one with a higher id. With ids 1, 4 and 7, id 5
        // stops at 7 and is inserted after 4; id 0 stops at 1 with nothing before it and goes to
        // index 0; id 9 finds no higher one and is appended below.
        if (data && data->parameter->getId() > p->getId()) {
            const wxTreeItemId made = before.IsOk()
                                          ? tree->InsertItem(item, before, virtual_parameters_dialog::text(p->getName()), -1, -1, new virtual_parameters_dialog::ParamItemData(p))
                                          : tree->InsertItem(item, static_cast<size_t>(0), virtual_parameters_dialog::text(p->getName()), -1, -1,
                                                             new virtual_parameters_dialog::ParamItemData(p));
            parameterItems_[made] = p;
            placed = true;
            // The tree has just changed under the cookie, so the iteration must not go on.
            break;
        }
        before = c;
    }
    if (!placed)
        parameterItems_[tree->AppendItem(item, virtual_parameters_dialog::text(p->getName()), -1, -1, new virtual_parameters_dialog::ParamItemData(p))] = p;
}

void VirtualParametersDialog::remove() {
    // Looks for the first selected row afresh each time, because a deletion moves the later rows
    // up. With rows 1 and 3 selected, row 1 goes, the old row 3 becomes row 2 and is found next.
    for (long row = firstSelected(); row != -1; row = firstSelected()) {
        list->DeleteItem(row);
        if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) {
            TraceLog::error("VirtualParametersDialog::remove - invalid ID!");
            return;
        }
        // Taken out of the vector before the erase, so that the entry lives until putBack has read
        // its source.
        std::unique_ptr<ExportedParameterEntry> entry = std::move(entries_[static_cast<std::size_t>(row)]);
        entries_.erase(entries_.begin() + row);
        putBack(entry->source);
        structureChanged_ = true;
        windowChanged_ = false;
    }
}

// Swaps the first selected row with its neighbour, by being -1 for up and 1 for down. Does nothing
// without a selection or when the neighbour would lie outside the list.
void VirtualParametersDialog::move(int by) {
    const long r = firstSelected();
    const long other = r + by;
    if (r < 0 || other < 0 || other >= static_cast<long>(entries_.size()))
        return;
    // Only one row moves, so any other selected rows are deselected first.
    for (long row = 0; row < list->GetItemCount(); ++row)
        if (row != r)
            list->SetItemState(row, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    std::swap(entries_[static_cast<std::size_t>(r)], entries_[static_cast<std::size_t>(other)]);
    // Swapping the ids back keeps them tied to the position, not the entry. If A has id 0 and B
    // has id 3, the rows afterwards are B with id 0 and A with id 3, so the ids still rise down
    // the list.
    std::swap(entries_[static_cast<std::size_t>(r)]->id, entries_[static_cast<std::size_t>(other)]->id);
    writeRow(r, *entries_[static_cast<std::size_t>(r)]);
    writeRow(other, *entries_[static_cast<std::size_t>(other)]);
    // The selection follows the moved entry. Deselecting comes first, because its handler disables
    // the buttons and the handler for the new selection then enables those that fit the new row.
    list->SetItemState(r, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list->SetItemState(other, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    structureChanged_ = true;
    windowChanged_ = false;
}

void VirtualParametersDialog::moveUp() { move(-1); }
void VirtualParametersDialog::moveDown() { move(1); }

// Starts from the name of the first selected row and gives the new name to each selected row. A
// cancelled dialog changes nothing.
void VirtualParametersDialog::rename() {
    const long r = firstSelected();
    if (r < 0 || static_cast<std::size_t>(r) >= entries_.size())
        return;
    RenameDialog dialog(this, virtual_parameters_dialog::text(entries_[static_cast<std::size_t>(r)]->name));
    if (dialog.ShowModal() != wxID_OK)
        return;
    const std::string name(dialog.value.utf8_str());
    for (long row = r; row != -1; row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (static_cast<std::size_t>(row) >= entries_.size())
            break;
        entries_[static_cast<std::size_t>(row)]->name = name;
        list->SetItem(row, 1, virtual_parameters_dialog::text(name));
    }
    // A change of structure already noted is not joined by a window change here.
    if (!structureChanged_)
        windowChanged_ = true;
}

// Asks once, naming the first selected row in the prompt, and sets the chosen kind on each
// selected row.
void VirtualParametersDialog::chooseGUIControl() {
    const long r = firstSelected();
    if (r < 0)
        return;
    SingleChoiceDialog dialog(this, _("GUI Control Selection"),
                              _("Select GUI Control for ") + list->GetItemText(r, 1), guiControlChooserLabels());
    // The selection is an index into kChooserKinds, so the chooser labels must be in the same
    // order as that table. Cancel, no choice and an index past the table all leave the entries
    // alone.
    if (dialog.ShowModal() != wxID_OK || dialog.selection < 0 ||
        dialog.selection >= static_cast<std::int32_t>(kChooserKinds.size()))
        return;
    const std::int32_t kind = kChooserKinds[static_cast<std::size_t>(dialog.selection)];
    for (long row = r; row != -1; row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (static_cast<std::size_t>(row) >= entries_.size())
            break;
        entries_[static_cast<std::size_t>(row)]->guiKind = kind;
        list->SetItem(row, 2, virtual_parameters_dialog::text(guiControlKindName(kind)));
    }
    windowChanged_ = true;
}

// Affects the names that add gives from now on; entries already in the list keep theirs.
void VirtualParametersDialog::setUseSourceNames(bool sourceNames) {
    useSourceNames_ = sourceNames;
    hint->SetLabel(sourceNames ? _("Defaults to source names, press p for parameter names")
                               : _("Defaults to parameter names, press s for source names"));
}

// Returns whether the key was one of the naming keys, in either case; other keys leave the setting
// unchanged.
bool VirtualParametersDialog::namingKey(int code) {
    if (code == 'S' || code == 's')
        setUseSourceNames(true);
    else if (code == 'P' || code == 'p')
        setUseSourceNames(false);
    else
        return false;
    return true;
}

void VirtualParametersDialog::onListSelected(wxListEvent&) {
    const long r = firstSelected();
    if (r < 0)
        return;
    // Up needs a row above and Down a row below. Of three rows, the first enables Down, the last
    // enables Up and the middle one both. Buttons are only enabled here; onListDeselected disables
    // them.
    if (r != 0)
        upButton->Enable(true);
    if (r != list->GetItemCount() - 1)
        downButton->Enable(true);
    for (KButton* b : {renameButton, removeButton, guiControlButton})
        b->Enable(true);
}

void VirtualParametersDialog::onListDeselected(wxListEvent&) {
    for (KButton* b : {upButton, downButton, renameButton, guiControlButton, removeButton})
        b->Enable(false);
}

void VirtualParametersDialog::onTreeSelection(wxTreeEvent&) {
    wxArrayTreeItemIds selected;
    if (tree->GetSelections(selected) == 0)
        return;
    // A module or the root has no key in parameterItems_, so selecting one by itself disables Add.
    for (const wxTreeItemId& item : selected)
        addButton->Enable(parameterItems_.count(item) > 0);
}

void VirtualParametersDialog::onTreeKey(wxTreeEvent& event) {
    namingKey(event.GetKeyCode());
    // Shift+Home folds the tree back to the list of modules. The collapse closes the root too, so
    // it has to be expanded again afterwards. Without Skip, the tree's own handling of Home is
    // left out.
    if (event.GetKeyCode() == WXK_HOME && event.GetKeyEvent().ShiftDown()) {
        tree->SelectItem(tree->GetRootItem());
        tree->CollapseAllChildren(tree->GetRootItem());
        tree->Expand(tree->GetRootItem());
        return;
    }
    event.Skip();
}

void VirtualParametersDialog::onListKey(wxListEvent& event) {
    namingKey(event.GetKeyCode());
    event.Skip();
}

// The buttons' commands and the list's F2 and Control+G arrive here with the same ids, so both
// routes run the same method. Ids in the bound span without a case, such as that of the columns
// choice, are ignored.
void VirtualParametersDialog::onCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
    case kAddId: add(); break;
    case kRemoveId: remove(); break;
    case kUpId: moveUp(); break;
    case kDownId: moveDown(); break;
    case kRenameId: rename(); break;
    case kGuiControlId: chooseGUIControl(); break;
    case wxID_OK: apply(); break;
    case wxID_CANCEL: EndModal(wxID_CANCEL); break;
    default: break;
    }
}

} // namespace kestro
