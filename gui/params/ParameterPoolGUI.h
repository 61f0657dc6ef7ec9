#pragma once

#include "engine/parameters/ParameterPoolWindow.h"

#include <wx/font.h>
#include <wx/frame.h>
#include <wx/treebase.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class StaticText;
class wxListCtrl;
class wxListEvent;
class wxTreeCtrl;
class wxTreeEvent;

namespace kestro {

class KButton;
class NameChangeSupport;
class Parameter;
class ParameterSource;
class Vorbel;

// The Parameters window, the link editor of the whole layout: every
// registered parameter in a source tree and a target tree (by group and
// module, modules in name order, parameters in number order) and one row
// per link. Link joins the selected source to each selected target (two
// modules: their exported parameters pairwise); Unlink and the delete key
// remove the selected rows; the Replace commands move them to the selected
// source or target; "c" copies every link as text; a header click sorts.
// The pool keeps it current while it is hidden; closing hides it. GUI
// thread.
class ParameterPoolGUI : public wxFrame, public ParameterPoolWindow {
public:
    enum Ids : int { kLinkId = 10001, kListId = 10200, kSourceTreeId = 10300, kTargetTreeId = 10400,
                     kUnlinkId = 10500, kReplaceSourceId = 10501, kReplaceTargetId = 10502 };

    struct LinkRecord {
        Parameter* source;
        Parameter* target;
    };
    struct LinkLabels {
        std::string sourceLabel;
        std::string targetLabel;
    };

    ParameterPoolGUI(wxWindow* parent, const wxPoint& position, const wxSize& size);
    ~ParameterPoolGUI() override;

    // The text of a parameter in the list: enclosing groups and the module,
    // outermost first and "."-separated, then " [name]".
    static std::string parameterLinkLabel(const Parameter* parameter);

    // ParameterPoolWindow.
    void addParameterItem(Tree tree, Parameter* parameter, bool sorted) override;
    void removeParameter(Parameter* parameter, bool removeItems) override;
    void removeSource(ParameterSource* source) override;
    void linkAdded(Parameter* source, Parameter* target) override;
    void linkRemoved(Parameter* source, Parameter* target) override;

    // Selects the module's item in the target or the source tree.
    void locate(const std::string& uid, bool inTarget);

    void link();
    void unlink();
    void replaceLinkSource();
    void replaceLinkTarget();
    // The list's copy text: every shown link in the order made.
    std::string copiedText() const;
    void sortByColumn(int column);

    // Rows top to bottom as "source label -> target label".
    std::vector<std::string> rowTexts() const;

    wxTreeCtrl* sourceTree = nullptr;
    wxTreeCtrl* targetTree = nullptr;
    wxListCtrl* linkList = nullptr;
    KButton* unlinkButton = nullptr;
    KButton* replaceSourceButton = nullptr;
    KButton* replaceTargetButton = nullptr;
    ::StaticText* sourcePathLabel = nullptr;
    ::StaticText* targetPathLabel = nullptr;
    std::map<std::string, wxTreeItemId> sourceModuleItems;
    std::map<std::string, wxTreeItemId> targetModuleItems;
    std::map<std::int64_t, LinkRecord> links;
    std::map<std::int64_t, LinkLabels> linkLabels;
    std::map<Parameter*, std::int32_t> linkUseCount;

private:
    friend class NameChangeSupport;

    wxTreeCtrl* treeOf(Tree tree) const { return tree == Tree::Source ? sourceTree : targetTree; }
    std::map<std::string, wxTreeItemId>& itemsOf(wxTreeCtrl* tree) {
        return tree == sourceTree ? sourceModuleItems : targetModuleItems;
    }
    void insertParameter(wxTreeCtrl* tree, Parameter* parameter, bool sorted);
    void addSourceItems(Vorbel* source);
    void removeParameterItem(wxTreeCtrl* tree, Parameter* parameter);
    Parameter* parameterOf(wxTreeCtrl* tree, const wxTreeItemId& item) const;
    // The link rows removed one at a time, the first selected first; the
    // links they showed, in that order.
    std::vector<LinkRecord> removeSelectedRows(const char* errorLine);
    void dropRow(long row);
    void countDown(Parameter* parameter);
    void relabelRow(long row);
    void linkPair(Parameter* source, Parameter* target);
    void disableListButtons();
    void showInTree(wxTreeCtrl* tree, Parameter* parameter);
    std::string pathOf(wxTreeCtrl* tree, const wxTreeItemId& item) const;

    void onClose(wxCloseEvent& event);
    void onCommand(wxCommandEvent& event);
    void onListKeyDown(wxListEvent& event);
    void onColumnClick(wxListEvent& event);
    void onLinkSelectionChanged(wxListEvent& event);
    void onSourceSelectionChanged(wxTreeEvent& event);
    void onTargetSelectionChanged(wxTreeEvent& event);
    void onTreeKeyDown(wxTreeEvent& event);

    wxTreeItemId sourceRoot_;
    wxTreeItemId targetRoot_;
    std::unique_ptr<NameChangeSupport> nameChangeSupport_;
    std::int64_t nextLinkId_ = 0;
    std::map<std::int32_t, bool> sortAscending_{{0, false}, {1, false}};
    std::int32_t sortColumn_ = 0;
    bool building_ = false;
    std::set<std::pair<Parameter*, wxTreeCtrl*>> builtItems_;
    std::set<Vorbel*> addingGroups_;
    std::int32_t poolId_ = 0;
    wxFont groupFont_;
};

} // namespace kestro
