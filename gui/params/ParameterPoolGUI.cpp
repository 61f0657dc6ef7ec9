/*
 * Shows the registered parameters in a source and a target tree, with the links between them as
 * rows of a list, and lets the user link, unlink and redirect them. User actions go to the
 * ParameterPool first, and a new row appears only when the pool accepts the link. Each row carries
 * a link id as its item data; links and linkLabels are keyed by that id and linkUseCount by
 * parameter, so rows and maps have to change together. Tree items are found through one map per
 * tree, from the owner's uid to its item.
 */
#include "gui/params/ParameterPoolGUI.h"

#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/names/NameChangeBroadcaster.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/params/NameChangeSupport.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/FrameGeometry.h"
#include "platform/log/TraceLog.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/treectrl.h>

#include <algorithm>

namespace kestro {

namespace {
namespace parameter_pool_gui {

// Marks a tree item as a parameter's.
class ParameterTreeItemData : public wxTreeItemData {
public:
    // The tree owns this object and deletes it with the item, while the parameter is merely
    // pointed to. Module and group items carry no such data, which is how parameterOf tells them
    // apart.
    explicit ParameterTreeItemData(Parameter* parameter) : parameter(parameter) {}
    Parameter* parameter;
};

std::string translated(const char* text) { return std::string(wxGetTranslation(text).utf8_str()); }

wxString text(const std::string& s) { return wxString::FromUTF8(s); }

// The sort's window: the callback only gets a number.
ParameterPoolGUI* sorting = nullptr;

// Rows arrive as link ids, and their texts come from linkLabels rather than from the list. An id
// without labels counts as an empty text and so comes first in ascending order. The comparison is
// by bytes, so "Z" sorts before "a".
int wxCALLBACK compareLinkRows(wxIntPtr a, wxIntPtr b, wxIntPtr column) {
    if (!sorting)
        return 0;
    auto label = [&](wxIntPtr id) {
        const auto found = sorting->linkLabels.find(static_cast<std::int64_t>(id));
        if (found == sorting->linkLabels.end())
            return std::string();
        return column != 0 ? found->second.targetLabel : found->second.sourceLabel;
    };
    const std::string x = label(a), y = label(b);
    return x == y ? 0 : (x < y ? -1 : 1);
}

} // namespace parameter_pool_gui
} // namespace


// Builds the path from the inside out, putting each named group in front: Pitch of module Osc in
// group Voice reads "Voice.Osc [Pitch]". Groups with an empty name are left out, an owner that is
// no module gives just its own name, and null gives an empty text.
std::string ParameterPoolGUI::parameterLinkLabel(const Parameter* p) {
    if (!p)
        return {};
    Vorbel* module = p->getOwnerModule();
    if (!module)
        return (p->getOwner() ? p->getOwner()->getName() : std::string()) + " [" + p->getName() + "]";
    std::string path = module->getName();
    for (Vorbel* g = module->getParentGroup(); g; g = g->getParentGroup())
        if (!g->getName().empty())
            path = g->getName() + "." + path;
    return path + " [" + p->getName() + "]";
}

ParameterPoolGUI::ParameterPoolGUI(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxFrame(parent, wxID_ANY, _("Parameters"), position, size,
              wxDEFAULT_FRAME_STYLE | wxFRAME_NO_TASKBAR | FrameGeometry::floatingStyle(parent != nullptr),
              "ParameterPoolGUI") {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    SkinLook::applySkinWindowBackground(panel);
    sourceTree = new wxTreeCtrl(panel, kSourceTreeId, wxDefaultPosition, wxSize(200, 200),
                                wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT, wxDefaultValidator, "treeCtrl");
    targetTree = new wxTreeCtrl(panel, kTargetTreeId, wxDefaultPosition, wxSize(200, 200),
                                wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE, wxDefaultValidator, "treeCtrl");
    for (wxTreeCtrl* tree : {sourceTree, targetTree}) {
        tree->SetIndent(10);
        tree->SetSpacing(10);
        tree->SetFont(*wxSMALL_FONT);
    }
    // Taken after the trees got their small font, so group items keep that size and differ by
    // family and slant.
    groupFont_ = sourceTree->GetFont();
    groupFont_.SetFamily(wxFONTFAMILY_SWISS);
    groupFont_.SetStyle(wxFONTSTYLE_ITALIC);
    auto* trees = new wxFlexGridSizer(2, 2, 0, 0);
    trees->AddGrowableCol(0);
    trees->AddGrowableCol(1);
    // Row 1 holds the trees; the captions in row 0 keep their height when the window grows.
    trees->AddGrowableRow(1);
    trees->Add(new ::StaticText(panel, wxID_ANY, _("Source")), 0, wxALL, 5);
    trees->Add(new ::StaticText(panel, wxID_ANY, _("Target")), 0, wxALL, 5);
    trees->Add(sourceTree, 1, wxEXPAND | wxALL, 5);
    trees->Add(targetTree, 1, wxEXPAND | wxALL, 5);
    auto* linkButton = new KButton(panel, kLinkId, _("Link"));
    sourcePathLabel = new ::StaticText(panel, wxID_ANY, "", wxDefaultPosition, wxSize(500, 20));
    targetPathLabel = new ::StaticText(panel, wxID_ANY, "", wxDefaultPosition, wxSize(500, 20));
    linkList = new wxListCtrl(panel, kListId, wxDefaultPosition, wxSize(500, 120), wxLC_REPORT | wxLC_SORT_ASCENDING,
                              wxDefaultValidator, "listCtrl");
    linkList->SetFont(*wxSMALL_FONT);
    linkList->InsertColumn(0, "Source", wxLIST_FORMAT_LEFT, 250);
    linkList->InsertColumn(1, "Target", wxLIST_FORMAT_LEFT, 250);
    unlinkButton = new KButton(panel, kUnlinkId, _("Unlink"));
    replaceSourceButton = new KButton(panel, kReplaceSourceId, _("Replace Link Source"));
    replaceTargetButton = new KButton(panel, kReplaceTargetId, _("Replace Link Target"));
    // No row is selected yet, and these three buttons act on selected rows.
    disableListButtons();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    for (KButton* b : {unlinkButton, replaceSourceButton, replaceTargetButton})
        buttons->Add(b, 0, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(trees, 1, wxEXPAND);
    column->Add(linkButton, 0, wxALIGN_CENTER | wxALL, 5);
    column->Add(new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"), 0,
                wxEXPAND | wxALL, 5);
    column->Add(sourcePathLabel, 0, wxEXPAND | wxALL, 2);
    column->Add(targetPathLabel, 0, wxEXPAND | wxALL, 2);
    column->Add(linkList, 1, wxEXPAND | wxALL, 5);
    column->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
    panel->SetSizer(column);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel, 1, wxEXPAND);
    SetSizer(outer);
    Layout();
    FrameGeometry geometry(this);
    restoreWindowGeometry(geometry);

    Bind(wxEVT_CLOSE_WINDOW, &ParameterPoolGUI::onClose, this);
    Bind(wxEVT_MENU, &ParameterPoolGUI::onCommand, this, kLinkId);
    // A range of ids: kReplaceSourceId has no binding of its own and must lie between these two.
    Bind(wxEVT_MENU, &ParameterPoolGUI::onCommand, this, kUnlinkId, kReplaceTargetId);
    Bind(wxEVT_LIST_KEY_DOWN, &ParameterPoolGUI::onListKeyDown, this, kListId);
    Bind(wxEVT_LIST_COL_CLICK, &ParameterPoolGUI::onColumnClick, this, kListId);
    Bind(wxEVT_LIST_ITEM_SELECTED, &ParameterPoolGUI::onLinkSelectionChanged, this, kListId);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &ParameterPoolGUI::onLinkSelectionChanged, this, kListId);
    Bind(wxEVT_TREE_SEL_CHANGED, &ParameterPoolGUI::onSourceSelectionChanged, this, kSourceTreeId);
    Bind(wxEVT_TREE_SEL_CHANGED, &ParameterPoolGUI::onTargetSelectionChanged, this, kTargetTreeId);
    Bind(wxEVT_TREE_KEY_DOWN, &ParameterPoolGUI::onTreeKeyDown, this, kSourceTreeId);
    Bind(wxEVT_TREE_KEY_DOWN, &ParameterPoolGUI::onTreeKeyDown, this, kTargetTreeId);

    // The pool shows every link at once, so the list fills before the trees.
    poolId_ = ParameterPool::instance().addGUI(this);
    sourceRoot_ = sourceTree->AddRoot(_("Source Parameters"));
    targetRoot_ = targetTree->AddRoot(_("Target Parameters"));
    // While this is set, insertParameter remembers each parameter and tree it has filled.
    // Inserting a module from a nested group can pull in the whole group early, and the loop then
    // meets the same parameters again.
    building_ = true;
    ParameterList registered;
    ParameterPool::instance().getRegisteredParameters(registered);
    for (Parameter* p : registered) {
        insertParameter(sourceTree, p, false);
        insertParameter(targetTree, p, false);
    }
    building_ = false;
    // Needed only during the build; later insertions do not consult it.
    builtItems_.clear();
    sourceTree->Expand(sourceRoot_);
    targetTree->Expand(targetRoot_);
    // Comes last, so that a rename finds both trees and their maps filled.
    nameChangeSupport_ = std::make_unique<NameChangeSupport>(*this);
    NameChangeBroadcaster::instance().addListener(nameChangeSupport_.get());
}

ParameterPoolGUI::~ParameterPoolGUI() {
    FrameGeometry geometry(this);
    saveWindowGeometry(geometry);
    // Ends the listening before the maps it reads are emptied.
    nameChangeSupport_.reset();
    links.clear();
    linkLabels.clear();
    linkUseCount.clear();
    // The pool may be gone before the window, so it is asked for only while it exists.
    if (ParameterPool::exists())
        ParameterPool::instance().removeGUI(this);
}

// --- trees ---------------------------------------------------------------------------------------

Parameter* ParameterPoolGUI::parameterOf(wxTreeCtrl* tree, const wxTreeItemId& item) const {
    if (!item.IsOk())
        return nullptr;
    // Gives null for the root, modules and groups, so callers can use the result to tell
    // parameters from the other items.
    auto* data = dynamic_cast<parameter_pool_gui::ParameterTreeItemData*>(tree->GetItemData(item));
    return data ? data->parameter : nullptr;
}

void ParameterPoolGUI::addParameterItem(Tree tree, Parameter* parameter, bool sorted) {
    insertParameter(treeOf(tree), parameter, sorted);
}

// Works in two stages: it finds or makes the item of the parameter's owner, then puts the
// parameter below it. With sorted set, parameters go in by id and an id already there is not added
// again; otherwise they go to the end in the order of the calls. A parameter without an owner has
// no place in the tree and is ignored.
void ParameterPoolGUI::insertParameter(wxTreeCtrl* tree, Parameter* parameter, bool sorted) {
    if (!parameter || !parameter->getOwner())
        return;
    std::map<std::string, wxTreeItemId>& items = itemsOf(tree);
    const wxTreeItemId root = tree == sourceTree ? sourceRoot_ : targetRoot_;
    ParameterSource* owner = parameter->getOwner();
    const std::string uid = owner->getUID();
    if (!items.count(uid)) {
        wxTreeItemId parent = root;
        Vorbel* module = parameter->getOwnerModule();
        Vorbel* group = module ? module->getParentGroup() : nullptr;
        // Only a group that itself lies in a group can be a parent item. Modules directly in the
        // outermost group hang below the root.
        if (group && group->getParentGroup()) {
            // One attempt per insertion: a group without exports of its own gets no item.
            if (!items.count(group->getUID()) && !addingGroups_.count(group)) {
                // addSourceItems also visits the group's children, which come back here looking
                // for the same group; the mark stops that from recursing without end.
                addingGroups_.insert(group);
                addSourceItems(group);
                addingGroups_.erase(group);
            }
            const auto found = items.find(group->getUID());
            if (found != items.end())
                parent = found->second;
        }
        // Asked again because adding the group above may have brought in this owner along with its
        // siblings.
        if (!items.count(uid)) {
            const std::string name = owner->getName();
            wxTreeItemId after;
            bool first = true;
            wxTreeItemIdValue cookie;
            // Finds the place by name among the modules and groups. Between "Bass" and "Lead", a
            // new "Drums" stops at "Lead" with after on "Bass". Parameter items are stepped over,
            // so a group's own parameters that stand first stay in front of its modules.
            for (wxTreeItemId c = tree->GetFirstChild(parent, cookie); c.IsOk(); c = tree->GetNextChild(parent, cookie)) {
                if (!parameterOf(tree, c) && std::string(tree->GetItemText(c).utf8_str()) > name)
                    break;
                after = c;
                first = false;
            }
            wxTreeItemId made;
            // No item to insert after, yet there are children: the new name sorts before the first
            // of them and takes position 0. An empty parent falls through to the append.
            if (first && tree->GetChildrenCount(parent, false) > 0)
                made = tree->InsertItem(parent, static_cast<size_t>(0), parameter_pool_gui::text(name));
            else if (after.IsOk())
                made = tree->InsertItem(parent, after, parameter_pool_gui::text(name));
            else
                made = tree->AppendItem(parent, parameter_pool_gui::text(name));
            // Marks groups by font; for an owner that is no module the cast gives null and the
            // font stays.
            if (dynamic_cast<VorbelGroup*>(module))
                tree->SetItemFont(made, groupFont_);
            items[uid] = made;
        }
    }
    // Exists on every path by now: found at the start, added with the group, or made just above.
    const wxTreeItemId moduleItem = items[uid];
    if (building_) {
        if (builtItems_.count({parameter, tree}))
            return;
        builtItems_.insert({parameter, tree});
    }
    const wxString label = parameter_pool_gui::text(parameter->getName());
    // Without children there is nothing to compare with, so a first parameter is appended either
    // way.
    if (!sorted || tree->GetChildrenCount(moduleItem, false) == 0) {
        tree->AppendItem(moduleItem, label, -1, -1, new parameter_pool_gui::ParameterTreeItemData(parameter));
        return;
    }
    wxTreeItemId after;
    wxTreeItemIdValue cookie;
    // Keeps the ids ascending: with 1 and 4 present, 3 stops at 4 and goes in after 1, while 0
    // stops at 1 with no predecessor and takes position 0. An equal id ends the insertion. Modules
    // nested below a group have no id here and are merely passed.
    for (wxTreeItemId c = tree->GetFirstChild(moduleItem, cookie); c.IsOk(); c = tree->GetNextChild(moduleItem, cookie)) {
        Parameter* other = parameterOf(tree, c);
        if (other && other->getId() == parameter->getId())
            return;
        if (other && other->getId() > parameter->getId()) {
            if (after.IsOk())
                tree->InsertItem(moduleItem, after, label, -1, -1, new parameter_pool_gui::ParameterTreeItemData(parameter));
            else
                tree->InsertItem(moduleItem, static_cast<size_t>(0), label, -1, -1, new parameter_pool_gui::ParameterTreeItemData(parameter));
            return;
        }
        after = c;
    }
    tree->AppendItem(moduleItem, label, -1, -1, new parameter_pool_gui::ParameterTreeItemData(parameter));
}

// Adds a module's exported parameters to both trees, then does the same for the children of a
// group, at any depth. The group's own exports go first, since they create the item that the
// children look for as their parent. A child uid that finds no module gives null and is dropped by
// the check at the top.
void ParameterPoolGUI::addSourceItems(Vorbel* source) {
    if (!source)
        return;
    ParameterList exported;
    source->getExportedParameters(exported);
    for (Parameter* p : exported) {
        insertParameter(sourceTree, p, false);
        insertParameter(targetTree, p, false);
    }
    if (auto* group = dynamic_cast<VorbelGroup*>(source)) {
        std::vector<std::string> children;
        group->getChildIds(children);
        for (const std::string& uid : children)
            addSourceItems(findVorbelByUID(uid));
    }
}

void ParameterPoolGUI::removeParameterItem(wxTreeCtrl* tree, Parameter* parameter) {
    const auto found = itemsOf(tree).find(parameter->getOwner()->getUID());
    if (found == itemsOf(tree).end())
        return;
    // Matches are collected first and deleted afterwards, because a deletion in the middle of the
    // walk could upset the tree's child cookie. The caller has already checked that the parameter
    // has an owner.
    std::vector<wxTreeItemId> gone;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(found->second, cookie); c.IsOk();
         c = tree->GetNextChild(found->second, cookie))
        if (parameterOf(tree, c) == parameter)
            gone.push_back(c);
    for (const wxTreeItemId& c : gone)
        tree->Delete(c);
}

// Drops a parameter's rows and, when asked, its items in both trees. removeSource passes false,
// since it deletes the owner's whole item itself. Only the window's records change here; the pool
// is not called.
void ParameterPoolGUI::removeParameter(Parameter* parameter, bool removeItems) {
    if (!parameter || !parameter->getOwner())
        return;
    if (removeItems) {
        removeParameterItem(sourceTree, parameter);
        removeParameterItem(targetTree, parameter);
    }
    if (!linkUseCount.count(parameter))
        return;
    // The index advances only past rows that stay: after row 2 is dropped, the former row 3 is the
    // new row 2 and must be looked at too.
    for (long row = 0; row < linkList->GetItemCount();) {
        const auto found = links.find(static_cast<std::int64_t>(linkList->GetItemData(row)));
        if (found != links.end() && (found->second.source == parameter || found->second.target == parameter))
            dropRow(row);
        else
            ++row;
    }
}

// Takes a module out of the window, a group's children before the group itself. The rows go
// through removeParameter, the items are then deleted once per owner and tree. Sources that are
// not modules are left alone.
void ParameterPoolGUI::removeSource(ParameterSource* source) {
    auto* module = dynamic_cast<Vorbel*>(source);
    if (!module)
        return;
    if (auto* group = dynamic_cast<VorbelGroup*>(module)) {
        std::vector<std::string> children;
        group->getChildIds(children);
        for (const std::string& uid : children)
            removeSource(findVorbelByUID(uid));
    }
    ParameterList exported;
    module->getExportedParameters(exported);
    // Items are keyed by the parameter's owner, so the uids come from there and not from the
    // module.
    std::set<std::string> owners;
    for (Parameter* p : exported) {
        if (p->getOwner())
            owners.insert(p->getOwner()->getUID());
        removeParameter(p, false);
    }
    for (wxTreeCtrl* tree : {sourceTree, targetTree}) {
        std::map<std::string, wxTreeItemId>& items = itemsOf(tree);
        const wxTreeItemId root = tree == sourceTree ? sourceRoot_ : targetRoot_;
        for (const std::string& uid : owners) {
            const auto found = items.find(uid);
            if (found == items.end())
                continue;
            // An item whose parent went already went with it.
            const wxTreeItemId parent = tree->GetItemParent(found->second);
            // The parent is still there if it is the root or the item of another entry in the map;
            // an entry that was erased together with its item no longer counts.
            const bool known = parent == root || std::any_of(items.begin(), items.end(), [&](const auto& e) {
                                   return e.first != uid && e.second == parent;
                               });
            if (known)
                tree->Delete(found->second);
            // Erased whether or not the item was deleted here, so that a later insertion makes a
            // fresh item instead of using a dead one.
            items.erase(found);
        }
    }
}

// Selects and opens a module's item in one of the trees; for a uid without an item the selection
// stays as it is.
void ParameterPoolGUI::locate(const std::string& uid, bool inTarget) {
    wxTreeCtrl* tree = inTarget ? targetTree : sourceTree;
    const auto found = itemsOf(tree).find(uid);
    if (found == itemsOf(tree).end())
        return;
    // The target tree allows several selected items, so the old ones have to be cleared
    // explicitly.
    tree->UnselectAll();
    tree->EnsureVisible(found->second);
    tree->SelectItem(found->second);
    tree->Expand(found->second);
}

// Climbs from the item and puts each text in front, giving for example "/Voice/Osc/Pitch". The
// root is not part of the path, so a selected root or an invalid item gives an empty text.
std::string ParameterPoolGUI::pathOf(wxTreeCtrl* tree, const wxTreeItemId& item) const {
    std::string path;
    const wxTreeItemId root = tree == sourceTree ? sourceRoot_ : targetRoot_;
    for (wxTreeItemId i = item; i.IsOk() && i != root; i = tree->GetItemParent(i))
        path = "/" + std::string(tree->GetItemText(i).utf8_str()) + path;
    return path;
}

void ParameterPoolGUI::onSourceSelectionChanged(wxTreeEvent&) {
    sourcePathLabel->SetLabel(parameter_pool_gui::text(parameter_pool_gui::translated("Source: ") + pathOf(sourceTree, sourceTree->GetSelection())));
}

void ParameterPoolGUI::onTargetSelectionChanged(wxTreeEvent&) {
    wxArrayTreeItemIds selected;
    targetTree->GetSelections(selected);
    std::string paths;
    for (const wxTreeItemId& item : selected) {
        const std::string path = pathOf(targetTree, item);
        // A selected root has no path; skipping it avoids a stray comma, as in "/A/x,/B/y".
        if (path.empty())
            continue;
        paths += (paths.empty() ? "" : ",") + path;
    }
    targetPathLabel->SetLabel(parameter_pool_gui::text(parameter_pool_gui::translated("Target: ") + paths));
}

void ParameterPoolGUI::onTreeKeyDown(wxTreeEvent& event) {
    auto* tree = dynamic_cast<wxTreeCtrl*>(event.GetEventObject());
    // Shift+Home folds the tree; other keys are passed on, so that the tree's own keyboard
    // handling still works.
    if (!tree || event.GetKeyCode() != WXK_HOME || !event.GetKeyEvent().ShiftDown()) {
        event.Skip();
        return;
    }
    const wxTreeItemId root = tree == sourceTree ? sourceRoot_ : targetRoot_;
    tree->SelectItem(root);
    tree->CollapseAllChildren(root);
    // Folding closes the root as well; opening it again leaves the first level in view.
    tree->Expand(root);
}

// --- link rows -----------------------------------------------------------------------------------

void ParameterPoolGUI::linkAdded(Parameter* source, Parameter* target) {
    LinkLabels labels{parameterLinkLabel(source), parameterLinkLabel(target)};
    // The returned index is used from here on, because a list with the sorting style may place the
    // row elsewhere than at the end.
    const long row = linkList->InsertItem(linkList->GetItemCount(), parameter_pool_gui::text(labels.sourceLabel));
    linkList->SetItem(row, 1, parameter_pool_gui::text(labels.targetLabel));
    links[nextLinkId_] = {source, target};
    linkLabels[nextLinkId_] = labels;
    // The id travels with the row, whereas row numbers change with each sort and deletion.
    linkList->SetItemData(row, static_cast<long>(nextLinkId_));
    ++linkUseCount[source];
    ++linkUseCount[target];
    ++nextLinkId_;
}

// Erases the entry at zero, so that a plain count() on the map answers whether a parameter is in a
// link: 2 becomes 1 and stays, 1 becomes 0 and goes.
void ParameterPoolGUI::countDown(Parameter* parameter) {
    const auto found = linkUseCount.find(parameter);
    if (found != linkUseCount.end() && --found->second <= 0)
        linkUseCount.erase(found);
}

void ParameterPoolGUI::dropRow(long row) {
    // Read before the row is deleted, since afterwards the index names another row or none.
    const auto id = static_cast<std::int64_t>(linkList->GetItemData(row));
    linkLabels.erase(id);
    linkList->DeleteItem(row);
    const auto found = links.find(id);
    if (found == links.end())
        return;
    // Both ends are read from the record, so it has to be erased after them.
    countDown(found->second.source);
    countDown(found->second.target);
    links.erase(found);
}

void ParameterPoolGUI::linkRemoved(Parameter* source, Parameter* target) {
    for (long row = 0; row < linkList->GetItemCount(); ++row) {
        const auto found = links.find(static_cast<std::int64_t>(linkList->GetItemData(row)));
        if (found != links.end() && found->second.source == source && found->second.target == target) {
            dropRow(row);
            break;
        }
    }
    // An empty list has no selection for the buttons to act on.
    if (linkList->GetItemCount() == 0)
        disableListButtons();
}

// Writes the current names into the row without moving it. linkLabels is renewed too, because
// sorting and copying read the texts from there.
void ParameterPoolGUI::relabelRow(long row) {
    const auto id = static_cast<std::int64_t>(linkList->GetItemData(row));
    const auto found = links.find(id);
    if (found == links.end())
        return;
    LinkLabels labels{parameterLinkLabel(found->second.source), parameterLinkLabel(found->second.target)};
    linkList->SetItem(row, 0, parameter_pool_gui::text(labels.sourceLabel));
    linkList->SetItem(row, 1, parameter_pool_gui::text(labels.targetLabel));
    linkLabels[id] = labels;
}

// Unlinks the selected rows in the pool, deletes them and returns their links, which the replace
// methods need to build the new ones. The search restarts at -1 each time because a deletion
// shifts the rows; it ends because each pass removes one selected row.
std::vector<ParameterPoolGUI::LinkRecord> ParameterPoolGUI::removeSelectedRows(const char* errorLine) {
    std::vector<LinkRecord> removed;
    for (long row = linkList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = linkList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        const auto id = static_cast<std::int64_t>(linkList->GetItemData(row));
        const auto found = links.find(id);
        if (found == links.end()) {
            TraceLog::error(errorLine);
            // Even a row without a record has to go, or the next search would find it again and
            // the loop would not end.
            linkList->DeleteItem(row);
            continue;
        }
        // A copy, because the record is erased before its two ends are counted down.
        const LinkRecord link = found->second;
        linkLabels.erase(id);
        // The iterator found is used again after this call, so the pool must not answer by calling
        // linkRemoved on this window for the same link.
        ParameterPool::instance().unlinkParameters(link.source, link.target, this);
        links.erase(found);
        countDown(link.source);
        countDown(link.target);
        linkList->DeleteItem(row);
        removed.push_back(link);
    }
    return removed;
}

// The row follows the pool's answer: a refused pair leaves the list as it was, without a message.
void ParameterPoolGUI::linkPair(Parameter* source, Parameter* target) {
    if (ParameterPool::instance().linkParameters(source, target, this, false))
        linkAdded(source, target);
}

void ParameterPoolGUI::disableListButtons() {
    for (KButton* b : {unlinkButton, replaceSourceButton, replaceTargetButton})
        b->Enable(false);
}

// Handles each selected target on its own against the one selected source. Two parameters are
// linked directly, two different modules pair their exported parameters, and a mix of both brings
// a message. With no target selected, nothing happens.
void ParameterPoolGUI::link() {
    wxArrayTreeItemIds targets;
    targetTree->GetSelections(targets);
    const wxTreeItemId sourceItem = sourceTree->GetSelection();
    // Looks up the map in reverse, from item to uid; the result is empty for an item that belongs
    // to no module.
    auto moduleUid = [](const std::map<std::string, wxTreeItemId>& items, const wxTreeItemId& item) {
        for (const auto& [uid, i] : items)
            if (i == item)
                return uid;
        return std::string();
    };
    for (const wxTreeItemId& targetItem : targets) {
        if (!sourceItem.IsOk() || sourceItem == sourceRoot_) {
            showMessage(parameter_pool_gui::translated("Please select a source parameter"), kMessageError);
            continue;
        }
        if (!targetItem.IsOk() || targetItem == targetRoot_) {
            showMessage(parameter_pool_gui::translated("Please select a target parameter"), kMessageError);
            continue;
        }
        Parameter* source = parameterOf(sourceTree, sourceItem);
        Parameter* target = parameterOf(targetTree, targetItem);
        if (source && target) {
            linkPair(source, target);
            continue;
        }
        const std::string from = source ? std::string() : moduleUid(sourceModuleItems, sourceItem);
        const std::string to = target ? std::string() : moduleUid(targetModuleItems, targetItem);
        // A selected parameter leaves its side's uid empty, so this holds only for two module
        // items, and not for a module with itself.
        if (!from.empty() && !to.empty() && from != to) {
            Vorbel* a = findVorbelByUID(from);
            Vorbel* b = findVorbelByUID(to);
            if (!a || !b)
                continue;
            ParameterList outs, ins;
            a->getExportedParameters(outs);
            b->getExportedParameters(ins);
            // Pairs by position up to the shorter list: 3 parameters against 5 make 3 links, and
            // the last two targets stay free. A refused pair does not stop the others.
            for (std::size_t i = 0; i < std::min(outs.size(), ins.size()); ++i)
                linkPair(outs[i], ins[i]);
            continue;
        }
        // If the source is a parameter, the target was the module, so the message asks for the
        // other side. With modules on both sides it asks for a source.
        showMessage(parameter_pool_gui::translated(source ? "Please select a target parameter" : "Please select a source parameter"),
                    kMessageError);
    }
}

void ParameterPoolGUI::unlink() {
    removeSelectedRows("Unlink can't find item data!");
    // The selection went away with the rows.
    disableListButtons();
}

void ParameterPoolGUI::replaceLinkSource() {
    Parameter* newSource = parameterOf(sourceTree, sourceTree->GetSelection());
    // Checked before any row is removed, so a wrong selection leaves the links untouched.
    if (!newSource) {
        showMessage(parameter_pool_gui::translated("Please select a source parameter"), kMessageError);
        return;
    }
    // All selected links are removed before the first new one is made. With A -> X and B -> X
    // selected and C as the new source, the first becomes C -> X; the second would repeat that
    // pair, is refused, and returns as B -> X.
    for (const LinkRecord& old : removeSelectedRows("ReplaceLinkSource can't find item data")) {
        if (ParameterPool::instance().linkParameters(newSource, old.target, this, false)) {
            linkAdded(newSource, old.target);
        } else if (ParameterPool::instance().linkParameters(old.source, old.target, this, true)) {
            // Refused (a cycle, a pair there already): the old link comes back.
            linkAdded(old.source, old.target);
        }
    }
    disableListButtons();
}

void ParameterPoolGUI::replaceLinkTarget() {
    wxArrayTreeItemIds selected;
    targetTree->GetSelections(selected);
    // The target tree can have several items selected; the first one counts, and it has to be a
    // parameter rather than a module.
    Parameter* newTarget = selected.empty() ? nullptr : parameterOf(targetTree, selected[0]);
    if (!newTarget) {
        showMessage(parameter_pool_gui::translated("Please select a target parameter"), kMessageError);
        return;
    }
    for (const LinkRecord& old : removeSelectedRows("ReplaceLinkTarget can't find item data")) {
        // Works as in replaceLinkSource: try the new pair, and bring back the old one if the pool
        // refuses.
        if (ParameterPool::instance().linkParameters(old.source, newTarget, this, false)) {
            linkAdded(old.source, newTarget);
        } else if (ParameterPool::instance().linkParameters(old.source, old.target, this, true)) {
            linkAdded(old.source, old.target);
        }
    }
    disableListButtons();
}

// Takes in every link, whether its row is selected or not, in the order of linkLabels and not in
// that of the list.
std::string ParameterPoolGUI::copiedText() const {
    std::string out;
    for (const auto& [id, labels] : linkLabels)
        out += labels.sourceLabel + " -> " + labels.targetLabel + "\n";
    return out;
}

// Reads the texts shown in the list, from top to bottom, so unlike copiedText it reflects the
// current sorting.
std::vector<std::string> ParameterPoolGUI::rowTexts() const {
    std::vector<std::string> out;
    for (long row = 0; row < linkList->GetItemCount(); ++row)
        out.push_back(std::string(linkList->GetItemText(row, 0).utf8_str()) + " -> " +
                      std::string(linkList->GetItemText(row, 1).utf8_str()));
    return out;
}

void ParameterPoolGUI::sortByColumn(int column) {
    sortColumn_ = column;
    const bool ascending = sortAscending_[column];
    // Has to be set for the whole sort and cleared after it; while it is null, the comparison
    // calls all rows equal.
    parameter_pool_gui::sorting = this;
    // The callback compares ascending; the flag flips its sign.
    struct Signed {
        // SortItems takes a plain function pointer, so the direction is chosen between two static
        // functions instead of being captured.
        static int wxCALLBACK up(wxIntPtr a, wxIntPtr b, wxIntPtr c) { return parameter_pool_gui::compareLinkRows(a, b, c); }
        static int wxCALLBACK down(wxIntPtr a, wxIntPtr b, wxIntPtr c) { return -parameter_pool_gui::compareLinkRows(a, b, c); }
    };
    linkList->SortItems(ascending ? &Signed::up : &Signed::down, column);
    parameter_pool_gui::sorting = nullptr;
    // Turned over only after use: the next click on this column sorts the other way, while the
    // other column keeps its own direction.
    sortAscending_[column] = !ascending;
}

// --- events --------------------------------------------------------------------------------------

void ParameterPoolGUI::onClose(wxCloseEvent&) { Hide(); }

void ParameterPoolGUI::onCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
    case kLinkId: link(); break;
    case kUnlinkId: unlink(); break;
    case kReplaceSourceId: replaceLinkSource(); break;
    case kReplaceTargetId: replaceLinkTarget(); break;
    default: break;
    }
}

void ParameterPoolGUI::onListKeyDown(wxListEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_BACK || key == WXK_DELETE) {
        // Does the same as the Unlink button; the returned links are not needed here.
        removeSelectedRows("delete key can't find item data");
        return;
    }
    // No modifier key is checked, so C copies with or without Ctrl.
    if (key == 'C' || key == 'c') {
        // Opening fails while another program holds the clipboard, and then nothing is copied.
        if (wxTheClipboard->Open()) {
            // The clipboard takes ownership of the data object, so it must not be deleted here.
            wxTheClipboard->SetData(new wxTextDataObject(parameter_pool_gui::text(copiedText())));
            wxTheClipboard->Close();
        }
    }
}

void ParameterPoolGUI::onColumnClick(wxListEvent& event) { sortByColumn(event.GetColumn()); }

// Opens the owner's item, then looks for the parameter among its children and selects it. If the
// owner is not in the tree, nothing changes; if just the parameter is missing, the owner is left
// open with no item selected.
void ParameterPoolGUI::showInTree(wxTreeCtrl* tree, Parameter* parameter) {
    if (!parameter || !parameter->getOwner())
        return;
    const auto found = itemsOf(tree).find(parameter->getOwner()->getUID());
    if (found == itemsOf(tree).end())
        return;
    tree->UnselectAll();
    tree->EnsureVisible(found->second);
    tree->Expand(found->second);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(found->second, cookie); c.IsOk();
         c = tree->GetNextChild(found->second, cookie))
        if (parameterOf(tree, c) == parameter) {
            tree->EnsureVisible(c);
            tree->SelectItem(c);
            return;
        }
}

// Serves both the select and the deselect event, told apart by the event type, which also decides
// whether the row buttons are enabled.
void ParameterPoolGUI::onLinkSelectionChanged(wxListEvent& event) {
    const bool selected = event.GetEventType() == wxEVT_LIST_ITEM_SELECTED;
    for (KButton* b : {unlinkButton, replaceSourceButton, replaceTargetButton})
        b->Enable(selected);
    // The trees follow a single selected row only, as the source tree can show just one source at
    // a time. This also makes sure that the search below finds a row and does not return -1.
    if (!selected || linkList->GetSelectedItemCount() != 1)
        return;
    const long row = linkList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const auto found = links.find(static_cast<std::int64_t>(linkList->GetItemData(row)));
    if (found == links.end())
        return;
    showInTree(sourceTree, found->second.source);
    showInTree(targetTree, found->second.target);
}

} // namespace kestro
