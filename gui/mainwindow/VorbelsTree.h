#pragma once

#include "engine/factory/FactoryListener.h"
#include "engine/idle/GuiIdleListener.h"

#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class wxNotebook;
class wxPanel;

namespace kestro {

class TreeSearcher;
class VorbelMainWindow;

// Data of a palette tree item: a module leaf's type id, or a branch's
// category path.
class StringTreeData : public wxTreeItemData {
public:
    StringTreeData(std::string text, bool isModule) : text(std::move(text)), isModule(isModule) {}
    std::string text;
    bool isModule;
};

// The module palette: a caption-less frame titled "Palette" standing
// against the editor's top-level window, with the catalogue's types by
// category ("Vorbels") and the types used so far with their counts
// ("History", kept in the toolkit's configuration under "/History").
// Activating a leaf or a history row places the type on the editor's
// canvas; dragging one drags its type id as text.
//
// GUI thread only.
class VorbelsTree : public wxFrame, public FactoryListener, public GuiIdleListener {
public:
    enum Ids { kTreeId = 101, kHistoryId = 102, kUseNextId = 103 };

    // parent: the editor's top-level window (may be null); owner: the main
    // window whose canvas gets the modules; size: the content size.
    VorbelsTree(wxWindow* parent, VorbelMainWindow* owner, const wxSize& size);
    ~VorbelsTree() override;

    // Opens or closes the drawer.
    void toggle();
    bool isOpen() const { return shown_; }
    // Empties the history list (the configuration is the caller's).
    void clearHistory();

    wxTreeCtrl* tree() const { return tree_; }
    TreeSearcher* searcher() const { return searcher_; }
    wxListCtrl* historyList() const { return historyList_; }
    // Module leaves in the tree.
    std::size_t leafCount() const;
    // The history rows as display name and count, in list order.
    std::vector<std::pair<std::string, long>> historyRows() const;
    // Places the type of the leaf or row as activation does.
    bool place(const std::string& typeId);

    // FactoryListener.
    void entriesAdded(std::vector<VorbelInfo>& list) override;
    void entriesRemoved(std::vector<VorbelInfo>& list) override;
    void instanceCreated(std::string& typeId) override;
    // GuiIdleListener.
    void OnIdle(double elapsedMs) override;

private:
    wxTreeItemId addPath(const std::string& path, const VorbelInfo& record);
    void removeItem(wxTreeItemId item);
    void sortBranches();
    void sortHistory();
    void placeBeside();
    long findRow(const std::string& name) const;

    void onClose(wxCloseEvent& event);
    void onUseNext(wxCommandEvent& event);
    void onTreeBeginDrag(wxTreeEvent& event);
    void onHistoryBeginDrag(wxListEvent& event);
    void onTreeItemActivated(wxTreeEvent& event);
    void onHistoryItemActivated(wxListEvent& event);
    void onIdle(wxIdleEvent& event);
    void onTreeKeyDown(wxTreeEvent& event);

    VorbelMainWindow* owner_;
    wxWindow* parentWindow_;
    wxSize contentSize_;
    wxPanel* panel_ = nullptr;
    wxNotebook* notebook_ = nullptr;
    wxTreeCtrl* tree_ = nullptr;
    TreeSearcher* searcher_ = nullptr;
    wxListCtrl* historyList_ = nullptr;
    // Module leaves and categories by path, apart: one path may be both.
    std::map<std::string, wxTreeItemId> pathItems_;
    std::map<std::string, wxTreeItemId> branchItems_;
    // Records listing each module path: its leaf goes with the last.
    std::map<std::string, int> pathRecords_;
    std::map<std::string, VorbelInfo> historyInfos_;
    std::map<void*, wxTreeItemId> branchesToSort_;
    wxFont groupFont_;
    bool shown_ = false;
    bool historyDirty_ = false;
    bool listening_ = false;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
