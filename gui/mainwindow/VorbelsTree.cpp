/*
 * Fills a drawer window with a tree of the factory's types and a list of how often each was
 * created, and places a type on the owner's canvas when it is activated or dragged. The
 * constructor loads both views, then registers as factory listener so later additions, removals
 * and creations keep them current. Tree items are found by path through two maps, which must
 * change together with the tree. New counts only mark the list dirty; the next idle call sorts it.
 */
#include "gui/mainwindow/VorbelsTree.h"
#include "gui/controls/KButton.h"
#include "gui/params/TreeSearcher.h"

#include "engine/factory/Factory.h"
#include "engine/idle/HostGUITimer.h"
#include "engine/config/Config.h"
#include "gui/mainwindow/DropSourceEx.h"
#include "gui/mainwindow/ToolkitConfig.h"
#include "gui/mainwindow/VorbelMainWindow.h"
#include "gui/skin/SkinLook.h"

#include <wx/config.h>
#include <wx/dataobj.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>

namespace kestro {

namespace vorbels_tree {

// SortItems hands over the rows' item data, so the list is ordered by the stored count, not by the
// text: 12 against 3 gives -1 and 12 comes first. The values are compared rather than subtracted
// because a wxIntPtr difference may not fit an int.
int wxCALLBACK byCountDescending(wxIntPtr a, wxIntPtr b, wxIntPtr) { return a > b ? -1 : a < b ? 1 : 0; }

} // namespace vorbels_tree

using namespace vorbels_tree;

VorbelsTree::VorbelsTree(wxWindow* parent, VorbelMainWindow* owner, const wxSize& size)
    : wxFrame(parent, wxID_ANY, wxGetTranslation("Palette"), wxDefaultPosition, size,
              wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT | wxBORDER_SIMPLE | wxRESIZE_BORDER, "Palette"),
      owner_(owner), parentWindow_(parent), contentSize_(size) {
    if (parent) {
        // Keeps the drawer 40 pixels shorter than the parent's client area, but never below 100: a
        // wanted height of 600 in a 500 pixel parent becomes 460, in a 120 pixel parent 100. A
        // parent that has no height yet leaves the size alone.
        const int parentHeight = parent->GetClientSize().GetHeight();
        if (parentHeight > 0 && contentSize_.GetHeight() > parentHeight)
            contentSize_.SetHeight(std::max(100, parentHeight - 40));
    }
    panel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    SkinLook::applySkinWindowBackground(panel_);
    auto* column = new wxBoxSizer(wxVERTICAL);
    // No fixed size: the drawer's own size decides, the search bar below.
    notebook_ = new wxNotebook(panel_, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");
    tree_ = new wxTreeCtrl(notebook_, kTreeId, wxDefaultPosition, wxDefaultSize,
                           wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE, wxDefaultValidator, "treeCtrl");
    tree_->SetIndent(10);
    historyList_ = new wxListCtrl(notebook_, kHistoryId, wxDefaultPosition, wxDefaultSize,
                                  wxLC_REPORT | wxLC_SINGLE_SEL, wxDefaultValidator, "listCtrl");
    historyList_->InsertColumn(0, wxGetTranslation("Vorbel"), wxLIST_FORMAT_LEFT, 190);
    historyList_->InsertColumn(1, "#", wxLIST_FORMAT_LEFT, 40);
    for (wxWindow* window : {static_cast<wxWindow*>(notebook_), static_cast<wxWindow*>(tree_),
                             static_cast<wxWindow*>(historyList_)})
        window->SetFont(*wxSMALL_FONT);
    notebook_->AddPage(tree_, wxGetTranslation("Vorbels"));
    notebook_->AddPage(historyList_, wxGetTranslation("History"));
    column->Add(notebook_, 1, wxEXPAND | wxALL, 5);
    panel_->SetSizer(column);
    Bind(wxEVT_MENU, &VorbelsTree::onUseNext, this, kUseNextId);
    // The size given to the frame's constructor includes the borders; here the same size becomes
    // the client area.
    SetClientSize(contentSize_);
    searcher_ = new TreeSearcher(panel_, tree_);
    searcher_->addTool(new KButton(searcher_, kUseNextId, wxGetTranslation("Use Next")));
    // The search bar needs the finished tree, so it joins the sizer last; the Layout call below
    // then gives it its place under the notebook.
    column->Add(searcher_, 0, wxEXPAND);
    panel_->Layout();

    // listening_ records that the registration took place, so the destructor undoes only what was
    // done here.
    if (HostGUITimer::exists()) {
        HostGUITimer::instance().addListener(this);
        listening_ = true;
    }
    tree_->AddRoot(wxGetTranslation("Available Vorbels"));
    // Starts from the tree's font, which is already the small one, so group items keep its size
    // and differ in face and slant. It has to be ready before the first addPath call.
    groupFont_ = tree_->GetFont();
    groupFont_.SetFamily(wxFONTFAMILY_SWISS);
    groupFont_.SetFaceName("Helvetica");
    groupFont_.SetStyle(wxFONTSTYLE_ITALIC);

    Factory* factory = Factory::get();
    wxConfigBase* config = toolkitConfig();
    // Entry enumeration and the relative Read below work on the current config path, so it is set
    // to the history group here and put back to the root after the loop.
    config->SetPath("/History");
    wxString entry;
    long cookie = 0;
    std::vector<VorbelInfo> all;
    if (factory)
        factory->getList(all);
    // Points into the vector above, which must not grow or move while the map is in use. When two
    // records share a type id, the first one is found.
    std::map<std::string, const VorbelInfo*> byId;
    for (const VorbelInfo& info : all)
        byId.emplace(info.typeId, &info);
    for (bool more = config->GetFirstEntry(entry, cookie); more; more = config->GetNextEntry(entry, cookie)) {
        // A stored count whose type the factory doesn't list gets no row; its config entry stays
        // as it is.
        const auto known = byId.find(historyTypeId(std::string(entry.utf8_str())));
        if (known == byId.end())
            continue;
        const VorbelInfo& info = *known->second;
        long count = 0;
        if (!config->Read(entry, &count))
            count = 0;
        const long row = historyList_->InsertItem(historyList_->GetItemCount(),
                                                  wxString::FromUTF8(info.displayName.c_str()));
        historyInfos_[info.displayName] = info;
        // The count is kept twice: as item data for sorting and as text for display. Both have to
        // be updated together.
        historyList_->SetItemData(row, count);
        historyList_->SetItem(row, 1, wxString::Format("%ld", count));
    }
    config->SetPath("/");
    sortHistory();
    for (const VorbelInfo& info : all)
        addPath(info.path, info);
    // Sorting waits until all paths are in, so each changed branch is sorted once instead of after
    // every insertion.
    sortBranches();
    if (factory)
        factory->addListener(this);
    tree_->Expand(tree_->GetRootItem());
}

// The host timer may already be gone at this point, so it is asked for again before use. Likewise
// the factory is only fetched if it was constructed, so that closing the drawer doesn't create
// one.
VorbelsTree::~VorbelsTree() {
    if (listening_ && HostGUITimer::exists())
        HostGUITimer::instance().removeListener(this);
    tree_->DeleteAllItems();
    writeConfigInt("Palette.shown", shown_ ? 1 : 0);
    if (Factory* factory = Factory::getIfConstructed())
        factory->removeListener(this);
}

// Returns the item for a path, creating it and its missing ancestors. With tabs between the parts,
// "A\tB\tC" first asks for "A\tB", which asks for "A", which hangs from the root; then B and C are
// appended on the way back. Only the outermost call has the record's full path and makes a leaf;
// the shorter ones make branches.
wxTreeItemId VorbelsTree::addPath(const std::string& path, const VorbelInfo& record) {
    const bool leaf = path == record.path;
    // A group's display path may name a category ("Groups", "MIDI"): the
    // leaf and the category are two items, or the category's modules would
    // hang under the leaf, or the leaf be lost in the category, and either
    // item's removal would take the other's with it.
    auto& items = leaf ? pathItems_ : branchItems_;
    if (const auto found = items.find(path); found != items.end()) {
        // Another record with the same path adds no item, only to the count that entriesRemoved
        // takes down again. The leaf keeps the type id of the record that created it.
        if (leaf)
            ++pathRecords_[path];
        return found->second;
    }
    // A leaf carries the type id that gets placed, a branch its own path. The tree owns this data
    // and deletes it with the item.
    auto* data = leaf ? new StringTreeData(record.typeId, true) : new StringTreeData(path, false);
    const auto tab = path.rfind('\t');
    wxTreeItemId parent;
    wxTreeItemId item;
    if (tab == std::string::npos) {
        parent = tree_->GetRootItem();
        item = tree_->AppendItem(parent, wxString::FromUTF8(path.c_str()), -1, -1, data);
    } else {
        parent = addPath(path.substr(0, tab), record);
        item = tree_->AppendItem(parent, wxString::FromUTF8(path.substr(tab + 1).c_str()), -1, -1, data);
        // The record is passed up unchanged, so a branch first created for a group below the top
        // level gets the group font too.
        if (record.isGroup)
            tree_->SetItemFont(item, groupFont_);
    }
    // Remembers the parent, not the new item, since it is the parent's children that are now out
    // of order.
    branchesToSort_[parent.GetID()] = parent;
    items[path] = item;
    if (leaf)
        pathRecords_[path] = 1;
    return item;
}

void VorbelsTree::sortBranches() {
    for (auto& [id, branch] : branchesToSort_)
        if (branch.IsOk())
            tree_->SortChildren(branch);
    branchesToSort_.clear();
}

void VorbelsTree::entriesAdded(std::vector<VorbelInfo>& list) {
    for (const VorbelInfo& info : list)
        addPath(info.path, info);
    sortBranches();
}

// Removes an item and then each ancestor left empty, stopping below the root: if C was the only
// leaf under A and B, all three go. The item is taken by value because callers pass the one stored
// in the map, and that entry is erased here before the item is last used.
void VorbelsTree::removeItem(wxTreeItemId item) {
    if (!item.IsOk() || item == tree_->GetRootItem())
        return;
    const wxTreeItemId parent = tree_->GetItemParent(item);
    if (auto* data = dynamic_cast<StringTreeData*>(tree_->GetItemData(item))) {
        // A leaf's data holds its type id: find its path by the item.
        auto& items = data->isModule ? pathItems_ : branchItems_;
        for (auto at = items.begin(); at != items.end(); ++at)
            if (at->second == item) {
                if (data->isModule)
                    pathRecords_.erase(at->first);
                items.erase(at);
                break;
            }
    }
    // A deleted item must not stay queued, or sortBranches would sort through a stale id.
    branchesToSort_.erase(item.GetID());
    tree_->Delete(item);
    // Counts direct children only, which is enough: a branch with any child left must stay.
    if (parent.IsOk() && parent != tree_->GetRootItem() && tree_->GetChildrenCount(parent, false) == 0)
        removeItem(parent);
}

void VorbelsTree::entriesRemoved(std::vector<VorbelInfo>& list) {
    for (const VorbelInfo& info : list) {
        const auto found = pathItems_.find(info.path);
        if (found == pathItems_.end())
            continue;
        // Two records may share a path: the leaf goes with the last of them.
        if (--pathRecords_[info.path] > 0)
            continue;
        removeItem(found->second);
    }
}

// Matches the first column from the top; a negative result means there is no such row.
long VorbelsTree::findRow(const std::string& name) const {
    return historyList_->FindItem(-1, wxString::FromUTF8(name.c_str()));
}

// Counts one creation of a type. The stored count is written and flushed first, so it is kept even
// when the factory or the type's record can't be found and no row can be shown. A type without an
// entry starts from 0 and is stored as 1.
void VorbelsTree::instanceCreated(std::string& typeId) {
    if (typeId.empty())
        return;
    wxConfigBase* config = toolkitConfig();
    const wxString key = "/History/" + wxString::FromUTF8(historyKey(typeId).c_str());
    const long count = config->ReadLong(key, 0) + 1;
    config->Write(key, count);
    config->Flush();
    Factory* factory = Factory::get();
    if (!factory)
        return;
    std::vector<VorbelInfo> all;
    factory->getList(all);
    const auto info = std::find_if(all.begin(), all.end(), [&](const VorbelInfo& i) { return i.typeId == typeId; });
    if (info == all.end())
        return;
    long row = findRow(info->displayName);
    if (row < 0) {
        row = historyList_->InsertItem(historyList_->GetItemCount(), wxString::FromUTF8(info->displayName.c_str()));
        historyInfos_[info->displayName] = *info;
        historyList_->SetItem(row, 1, "1");
        historyList_->SetItemData(row, 1);
    } else {
        historyList_->SetItem(row, 1, wxString::Format("%ld", count));
        historyList_->SetItemData(row, count);
    }
    // New rows go to the end and changed ones stay where they are until OnIdle sorts, so a burst
    // of creations costs one sort.
    historyDirty_ = true;
}

void VorbelsTree::sortHistory() { historyList_->SortItems(byCountDescending, 0); }

// Reached from both the host timer and the toolkit's idle event; whichever comes first does the
// sort and the flag makes the other a no-op.
void VorbelsTree::OnIdle(double) {
    if (historyDirty_) {
        sortHistory();
        historyDirty_ = false;
    }
}

void VorbelsTree::onIdle(wxIdleEvent& event) {
    OnIdle(0.0);
    event.Skip();
}

// Rows and records are cleared together, since a row's name is the key by which its record is
// looked up.
void VorbelsTree::clearHistory() {
    historyList_->DeleteAllItems();
    historyInfos_.clear();
}

// Counts paths, not records: two records sharing a path are one leaf.
std::size_t VorbelsTree::leafCount() const {
    std::size_t count = 0;
    for (const auto& [path, item] : pathItems_)
        if (auto* data = dynamic_cast<StringTreeData*>(tree_->GetItemData(item)); data && data->isModule)
            ++count;
    return count;
}

// Gives the rows in their displayed order, with the count parsed back from the second column's
// text.
std::vector<std::pair<std::string, long>> VorbelsTree::historyRows() const {
    std::vector<std::pair<std::string, long>> rows;
    for (long row = 0; row < historyList_->GetItemCount(); ++row)
        rows.emplace_back(std::string(historyList_->GetItemText(row, 0).utf8_str()),
                          std::strtol(historyList_->GetItemText(row, 1).utf8_str(), nullptr, 10));
    return rows;
}

void VorbelsTree::placeBeside() {
    wxWindow* top = parentWindow_;
    if (!top)
        return;
    const wxRect frame = top->GetScreenRect();
    const int width = GetSize().GetWidth();
    // Leaves 20 pixels free above and below the window when the content is taller, but keeps at
    // least 100: a frame 500 high limits 600 to 460.
    const int height = std::max(100, std::min(contentSize_.GetHeight(), frame.height - 40));
    // Prefers the left side and goes to the right when that would start off the screen: with a
    // width of 250, a frame at 300 gives 50, while one at 200 gives -50 and so the right edge.
    // GetRight is the last pixel inside, hence the 1.
    int x = frame.x - width;
    if (x < 0)
        x = frame.GetRight() + 1;
    SetSize(x, frame.y + 20, width, height);
}

void VorbelsTree::toggle() {
    if (!shown_) {
        placeBeside();
        // Laid out before the toolkit first sizes the notebook.
        panel_->Layout();
        Show(true);
        Raise();
        tree_->SetFocus();
    } else {
        Hide();
    }
    // The flag, not the window's visibility, decides the next toggle, and the destructor saves it.
    shown_ = !shown_;
}

// Puts a module of the type near the canvas's top left corner. False when there is no owner or
// canvas, or when the canvas doesn't add it.
bool VorbelsTree::place(const std::string& typeId) {
    EditorCanvas* canvas = owner_ ? owner_->canvas() : nullptr;
    return canvas && canvas->addModule(typeId, 20, 20);
}

void VorbelsTree::onClose(wxCloseEvent& event) {
    // A drawer is closed by its command, not by the window manager; the
    // process going down still destroys it.
    if (!event.CanVeto())
        Destroy();
}

void VorbelsTree::onUseNext(wxCommandEvent&) {
    // The found item as if it were activated: a module type is placed.
    searcher_->findNext();
    // The type is taken from the tree's selection after the search; a selected branch, or no
    // selection, places nothing.
    const wxTreeItemId item = tree_->GetSelection();
    auto* data = item.IsOk() ? dynamic_cast<StringTreeData*>(tree_->GetItemData(item)) : nullptr;
    if (data && data->isModule)
        place(data->text);
}

void VorbelsTree::onTreeItemActivated(wxTreeEvent& event) {
    // The root was added without data, so the cast gives null there and activating it does
    // nothing.
    auto* data = dynamic_cast<StringTreeData*>(tree_->GetItemData(event.GetItem()));
    if (data && data->isModule)
        place(data->text);
}

void VorbelsTree::onHistoryItemActivated(wxListEvent& event) {
    // The row's text is the display name, which leads to the record and its type id.
    const auto found = historyInfos_.find(std::string(historyList_->GetItemText(event.GetIndex()).utf8_str()));
    if (found != historyInfos_.end())
        place(found->second.typeId);
}

void VorbelsTree::onTreeBeginDrag(wxTreeEvent& event) {
    const wxTreeItemId item = event.GetItem();
    // Only leaves can be dragged. The event isn't allowed either, so the tree starts no item drag
    // of its own and the text drag below takes its place.
    if (!item.IsOk() || tree_->ItemHasChildren(item))
        return;
    auto* data = dynamic_cast<StringTreeData*>(tree_->GetItemData(item));
    if (!data || !data->isModule)
        return;
    // The dragged text is the type id, while the item's label only goes to the drop source.
    // DoDragDrop returns when the drag has ended, so both objects can live on the stack.
    wxTextDataObject text(wxString::FromUTF8(data->text.c_str()));
    DropSourceEx source(tree_, std::string(tree_->GetItemText(item).utf8_str()));
    source.SetData(text);
    source.DoDragDrop(wxDrag_AllowMove);
}

void VorbelsTree::onHistoryBeginDrag(wxListEvent& event) {
    if (event.GetIndex() < 0)
        return;
    const auto found = historyInfos_.find(std::string(historyList_->GetItemText(event.GetIndex()).utf8_str()));
    if (found == historyInfos_.end())
        return;
    // Carries the type id, as a drag from the tree does, so a drop target gets the same text from
    // either view.
    wxTextDataObject text(wxString::FromUTF8(found->second.typeId.c_str()));
    wxDropSource source(text, historyList_);
    source.DoDragDrop(wxDrag_AllowMove);
}

void VorbelsTree::onTreeKeyDown(wxTreeEvent& event) {
    // Shift+Home folds the tree back to its top level. Collapsing the root's children also closes
    // the root, so it is expanded again. Without Skip the key goes no further; other keys keep
    // their usual effect.
    if (event.GetKeyCode() == WXK_HOME && event.GetKeyEvent().ShiftDown()) {
        const wxTreeItemId root = tree_->GetRootItem();
        tree_->SelectItem(root);
        tree_->CollapseAllChildren(root);
        tree_->Expand(root);
        tree_->EnsureVisible(root);
        return;
    }
    event.Skip();
}

// clang-format off
wxBEGIN_EVENT_TABLE(VorbelsTree, wxFrame)
    EVT_CLOSE(VorbelsTree::onClose)
    EVT_TREE_BEGIN_DRAG(VorbelsTree::kTreeId, VorbelsTree::onTreeBeginDrag)
    EVT_LIST_BEGIN_DRAG(VorbelsTree::kHistoryId, VorbelsTree::onHistoryBeginDrag)
    EVT_TREE_ITEM_ACTIVATED(VorbelsTree::kTreeId, VorbelsTree::onTreeItemActivated)
    EVT_LIST_ITEM_ACTIVATED(VorbelsTree::kHistoryId, VorbelsTree::onHistoryItemActivated)
    EVT_IDLE(VorbelsTree::onIdle)
    EVT_TREE_KEY_DOWN(VorbelsTree::kTreeId, VorbelsTree::onTreeKeyDown)
wxEND_EVENT_TABLE()
// clang-format on

} // namespace kestro
