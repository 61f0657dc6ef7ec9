#pragma once

#include "gui/controls/KToolBar.h"

#include <wx/treebase.h>

class TextBox;
class wxTreeCtrl;

namespace kestro {

class KButton;

// A search bar over a tree: "Find Next" (the button, Ctrl+F or Return)
// selects and reveals the next item after the selection, in top-down order,
// whose label holds the typed text whatever its case; collapsed branches
// count. Past the last item the search goes on from the root; without a
// match the root is selected. GUI thread.
class TreeSearcher : public KToolBar {
public:
    static constexpr int kFindNextId = 10000;

    TreeSearcher(wxWindow* parent, wxTreeCtrl* tree);

    void findNext();

    wxTreeCtrl* searchedTree;
    ::TextBox* searchText = nullptr;
    KButton* findNextButton = nullptr;

private:
    wxTreeItemId searchSubtree(const wxTreeItemId& item, const wxString& text);
    wxTreeItemId nextAfterAncestor(const wxTreeItemId& item) const;
    void reveal(const wxTreeItemId& item);

    wxTreeItemId currentItem_;
};

} // namespace kestro
