/*
 * Moves a module's parameters between a tree of unlocked ones and a list of those locked for
 * random, and sets the flags only in confirm. treeItems_ maps tree items to parameters;
 * listEntries_ maps a serial number, kept as the row's item data, to a parameter. toLock_ holds
 * the parameters in the list, and toUnlock_ gathers those taken out of it. moveToList and
 * removeRow keep widgets, maps and both vectors in step, so a new way of moving a parameter should
 * go through them.
 */
#include "gui/dialogs/LockedParametersDialog.h"

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"
#include "gui/controls/KButton.h"

#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include <algorithm>

namespace kestro {

// A parameter refused here shows on neither side, so confirm leaves its flag alone. Ids of 0 and
// up also matter to insertOrdered, which uses -1 for an item it does not know.
bool LockedParametersDialog::eligible(const Parameter* p) {
    return p && p->getId() >= 0 && p->getGuiKind() != GuiMediaPoolShortcut && p->getType() != TypeString;
}

LockedParametersDialog::LockedParametersDialog(wxWindow* parent, ParameterSource& module)
    : PanelDialog(parent, _("Locked Parameters")), module_(module) {
    wxPanel* panel = this->panel();
    tree = new wxTreeCtrl(panel, kTreeId, wxDefaultPosition, wxSize(250, 200),
                          wxTR_HAS_BUTTONS | wxTR_NO_LINES | wxTR_MULTIPLE | wxTR_FULL_ROW_HIGHLIGHT,
                          wxDefaultValidator, "treeCtrl");
    tree->SetIndent(10);
    tree->SetSpacing(10);
    tree->SetFont(*wxSMALL_FONT);
    list = new wxListCtrl(panel, kListId, wxDefaultPosition, wxSize(200, 200), wxLC_REPORT, wxDefaultValidator,
                          "listCtrl");
    list->SetFont(*wxSMALL_FONT);
    list->InsertColumn(0, _("Locked Parameters"), wxLIST_FORMAT_LEFT, 190);
    addButton = new KButton(panel, kAddId, _("Add"));
    addAllButton = new KButton(panel, kAddAllId, _("Add All"));
    removeButton = new KButton(panel, kRemoveId, _("Remove"));
    removeAllButton = new KButton(panel, kRemoveAllId, _("Remove All"));

    // The parameters become direct children of this root, so the walks below need only one level.
    root_ = tree->AddRoot(wxString::FromUTF8(module.getName()));
    ParameterList parameters;
    module.getParameters(parameters);
    for (Parameter* p : parameters) {
        if (!eligible(p))
            continue;
        // A parameter that is locked already enters toLock_ as well, since removeRow unlocks only
        // what it finds there.
        if (p->isLockedForRandom()) {
            appendRow(p);
            toLock_.push_back(p);
        } else {
            treeItems_[tree->AppendItem(root_, wxString::FromUTF8(p->getName()))] = p;
        }
    }
    tree->Expand(root_);

    auto* moves = new wxBoxSizer(wxVERTICAL);
    for (KButton* b : {addButton, addAllButton, removeButton, removeAllButton})
        moves->Add(b, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 3);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(tree, 0, wxALL, 5);
    row->Add(moves, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(list, 0, wxALL, 5);
    layOut(row, false);

    // Nothing is selected yet, so Add and Remove start disabled, while the two All buttons depend
    // on whether their side holds anything.
    addButton->Enable(false);
    removeButton->Enable(false);
    addAllButton->Enable(!treeItems_.empty());
    removeAllButton->Enable(list->GetItemCount() > 0);

    // One binding covers the id range from kAddId to kRemoveAllId, so the ids of the other two
    // buttons have to lie between them.
    Bind(wxEVT_MENU, &LockedParametersDialog::onCommand, this, kAddId, kRemoveAllId);
    Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { removeButton->Enable(true); }, kListId);
    Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { removeButton->Enable(false); }, kListId);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { removeSelected(); }, kListId);
    Bind(wxEVT_TREE_SEL_CHANGED, &LockedParametersDialog::onTreeSelection, this, kTreeId);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent&) { addSelected(); }, kTreeId);
}

void LockedParametersDialog::appendRow(Parameter* p) {
    const long row = list->InsertItem(list->GetItemCount(), wxString::FromUTF8(p->getName()));
    // The row keeps a serial because row numbers shift. If rows 0, 1 and 2 carry 4, 5 and 6,
    // deleting the first leaves row 0 with 5, which still finds its own parameter.
    list->SetItemPtrData(row, static_cast<wxUIntPtr>(nextSerial_));
    listEntries_[nextSerial_] = p;
    ++nextSerial_;
}

void LockedParametersDialog::moveToList(const wxTreeItemId& item) {
    const auto found = treeItems_.find(item);
    // An item that stands for no parameter, such as a selected root, is ignored.
    if (found == treeItems_.end())
        return;
    Parameter* p = found->second;
    appendRow(p);
    // The map entry goes before the tree item, as deleting the item may raise a selection event
    // whose handler reads the map.
    treeItems_.erase(found);
    tree->Delete(item);
    toLock_.push_back(p);
}

void LockedParametersDialog::addSelected() {
    // In tree order, whatever order the selection was made in.
    std::vector<wxTreeItemId> chosen;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(root_, cookie); c.IsOk(); c = tree->GetNextChild(root_, cookie))
        if (tree->IsSelected(c))
            chosen.push_back(c);
    // The walk is finished before the first move, because a move deletes items from the tree being
    // walked.
    for (const wxTreeItemId& item : chosen)
        moveToList(item);
    removeAllButton->Enable(list->GetItemCount() > 0);
    if (tree->GetChildrenCount(root_, false) == 0)
        addAllButton->Enable(false);
}

void LockedParametersDialog::addAll() {
    wxTreeItemIdValue cookie;
    // The first child is fetched anew each round, since moveToList has deleted the previous one.
    // The count test stops at an item missing from the map: moveToList would leave it in place and
    // the loop would never end.
    for (wxTreeItemId c = tree->GetFirstChild(root_, cookie); c.IsOk() && treeItems_.count(c);
         c = tree->GetFirstChild(root_, cookie))
        moveToList(c);
    removeAllButton->Enable(true);
    addAllButton->Enable(false);
    addButton->Enable(false);
}

// Inserts before the first item with a larger id, which keeps a tree in id order. With 1, 4 and 9
// present, 6 goes in after 4, and 0 goes in front.
void LockedParametersDialog::insertOrdered(Parameter* p) {
    const wxString name = wxString::FromUTF8(p->getName());
    wxTreeItemId after;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(root_, cookie); c.IsOk(); c = tree->GetNextChild(root_, cookie)) {
        const auto found = treeItems_.find(c);
        // An item without a map entry counts as -1, which is not larger than an eligible id, so
        // the search passes over it.
        const std::int32_t id = found != treeItems_.end() ? found->second->getId() : -1;
        if (id > p->getId()) {
            // With no smaller item before it, the new one goes to position 0; the cast selects the
            // overload that takes a position.
            const wxTreeItemId made = after.IsOk() ? tree->InsertItem(root_, after, name)
                                                   : tree->InsertItem(root_, static_cast<size_t>(0), name);
            treeItems_[made] = p;
            return;
        }
        after = c;
    }
    // Reached when no id is larger, which includes an empty tree.
    treeItems_[tree->AppendItem(root_, name)] = p;
}

void LockedParametersDialog::removeRow(long row) {
    const auto serial = static_cast<std::int64_t>(list->GetItemData(row));
    const auto found = listEntries_.find(serial);
    if (found != listEntries_.end()) {
        Parameter* p = found->second;
        const auto locked = std::find(toLock_.begin(), toLock_.end(), p);
        // The parameter changes vectors and returns to the tree only if it was waiting to be
        // locked. The module is asked for it again by id, and a null answer adds no tree item.
        if (locked != toLock_.end()) {
            toUnlock_.push_back(p);
            toLock_.erase(locked);
            if (Parameter* again = module_.getParameter(p->getId()))
                insertOrdered(again);
        }
        listEntries_.erase(found);
    }
    // The row goes even when its serial is unknown; otherwise the loops in removeSelected and
    // removeAll would not end.
    list->DeleteItem(row);
}

void LockedParametersDialog::removeSelected() {
    // Searches from the top again after each removal, as the remaining rows have moved up.
    for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        removeRow(row);
    if (list->GetItemCount() == 0)
        removeAllButton->Enable(false);
    if (tree->GetChildrenCount(root_, false) > 0)
        addAllButton->Enable(true);
}

void LockedParametersDialog::removeAll() {
    while (list->GetItemCount() > 0)
        removeRow(0);
    removeButton->Enable(false);
    removeAllButton->Enable(false);
    addAllButton->Enable(true);
}

// The order matters: a parameter removed and then added again is in both vectors, and locking last
// leaves it locked. One that was removed for good is only in toUnlock_ and ends unlocked.
void LockedParametersDialog::confirm() {
    for (Parameter* p : toUnlock_)
        p->setLockedForRandom(false);
    for (Parameter* p : toLock_)
        p->setLockedForRandom(true);
}

// Walks the tree and not the map, so the result has the order shown on screen.
std::vector<Parameter*> LockedParametersDialog::treeParameters() const {
    std::vector<Parameter*> out;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(root_, cookie); c.IsOk(); c = tree->GetNextChild(root_, cookie))
        if (const auto found = treeItems_.find(c); found != treeItems_.end())
            out.push_back(found->second);
    return out;
}

// Goes from the top row down and leaves out a row whose serial has no entry.
std::vector<Parameter*> LockedParametersDialog::listParameters() const {
    std::vector<Parameter*> out;
    for (long row = 0; row < list->GetItemCount(); ++row)
        if (const auto found = listEntries_.find(static_cast<std::int64_t>(list->GetItemData(row)));
            found != listEntries_.end())
            out.push_back(found->second);
    return out;
}

void LockedParametersDialog::onTreeSelection(wxTreeEvent&) {
    // The last selected item in tree order decides: the root comes first.
    bool any = tree->IsSelected(root_);
    bool known = false;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(root_, cookie); c.IsOk(); c = tree->GetNextChild(root_, cookie))
        if (tree->IsSelected(c)) {
            any = true;
            known = treeItems_.count(c) > 0;
        }
    // With nothing selected the button keeps its state. With only the root selected, known is
    // still false and Add is disabled.
    if (any)
        addButton->Enable(known);
}

// Handles the four buttons; a double click in the tree or the list calls addSelected or
// removeSelected directly through its own binding.
void LockedParametersDialog::onCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
    case kAddId:
        addSelected();
        break;
    case kAddAllId:
        addAll();
        break;
    case kRemoveId:
        removeSelected();
        break;
    case kRemoveAllId:
        removeAll();
        break;
    default:
        break;
    }
}

} // namespace kestro
