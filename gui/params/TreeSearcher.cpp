/*
 * Steps through a tree's labels from top to bottom. findNext picks a starting item from the
 * current selection and hands one branch after another to searchSubtree, which goes through it
 * depth first; nextAfterAncestor tells where to go on once a row of siblings is used up. A hit is
 * selected by reveal, so the tree's own selection carries the position from one call to the next.
 */
#include "gui/params/TreeSearcher.h"

#include "gui/controls/KButton.h"
#include "gui/controls/TextBox.h"

#include <wx/accel.h>
#include <wx/intl.h>
#include <wx/treectrl.h>

namespace kestro {

TreeSearcher::TreeSearcher(wxWindow* parent, wxTreeCtrl* tree)
    : KToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, true), searchedTree(tree) {
    wxAcceleratorEntry keys[2];
    keys[0].Set(wxACCEL_CMD, 'f', kFindNextId);
    keys[1].Set(wxACCEL_NORMAL, WXK_RETURN, kFindNextId);
    SetAcceleratorTable(wxAcceleratorTable(2, keys));
    // Narrow enough for the palette's width with two buttons beside it.
    searchText = new ::TextBox(this, wxID_ANY, "", wxSize(80, -1), wxTE_DONTWRAP);
    searchText->SetFont(wxFont(wxFontInfo(9).FaceName("DejaVu Sans")));
    // Comes after SetFont, since the best height depends on the font. The width stays unlimited
    // and the limit on the height is at least 15: a best height of 12 gives 15, one of 22 gives
    // 22.
    searchText->SetMaxSize(wxSize(-1, std::max(15, searchText->GetBestSize().y)));
    GetSizer()->Add(5, 5);
    GetSizer()->Add(searchText, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    Fit();
    GetSizer()->Add(5, 5);
    findNextButton = new KButton(this, kFindNextId, _("Find Next"));
    addTool(findNextButton);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { findNext(); }, kFindNextId);
}

wxTreeItemId TreeSearcher::searchSubtree(const wxTreeItemId& item, const wxString& text) {
    // The item is tested before its children, so a parent is found ahead of a matching child. The
    // text must already be in lower case.
    if (searchedTree->GetItemText(item).Lower().Contains(text)) {
        currentItem_ = item;
        return item;
    }
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = searchedTree->GetFirstChild(item, cookie); c.IsOk();
         c = searchedTree->GetNextChild(item, cookie))
        if (const wxTreeItemId found = searchSubtree(c, text); found.IsOk())
            return found;
    return {};
}

wxTreeItemId TreeSearcher::nextAfterAncestor(const wxTreeItemId& item) const {
    const wxTreeItemId parent = searchedTree->GetItemParent(item);
    if (!parent.IsOk())
        return {};
    // For the last child of A, where B follows A, this gives B. If A is a last child too, the
    // climb goes on until the root ends it with an invalid item.
    if (const wxTreeItemId next = searchedTree->GetNextSibling(parent); next.IsOk())
        return next;
    return parent == searchedTree->GetRootItem() ? wxTreeItemId() : nextAfterAncestor(parent);
}

void TreeSearcher::reveal(const wxTreeItemId& item) {
    searchedTree->EnsureVisible(item);
    searchedTree->SelectItem(item);
}

void TreeSearcher::findNext() {
    const wxTreeItemId root = searchedTree->GetRootItem();
    if (!root.IsOk())
        return;
    const wxString text = searchText->GetValue().Lower();
    // A single-selection tree keeps its current item after an unselect.
    const wxTreeItemId selection = searchedTree->GetSelection();
    currentItem_ = selection.IsOk() && searchedTree->IsSelected(selection) ? selection : root;
    wxTreeItemId start;
    if (currentItem_ == root) {
        start = root;
    } else {
        wxTreeItemIdValue cookie;
        // Below the root the selected item itself is passed over, so that repeated calls move on.
        start = searchedTree->ItemHasChildren(currentItem_) ? searchedTree->GetFirstChild(currentItem_, cookie)
                                                             : searchedTree->GetNextSibling(currentItem_);
        if (!start.IsOk())
            start = nextAfterAncestor(currentItem_);
        if (!start.IsOk())
            start = root;
    }
    while (start.IsOk()) {
        if (const wxTreeItemId found = searchSubtree(start, text); found.IsOk()) {
            reveal(found);
            return;
        }
        const wxTreeItemId next = searchedTree->GetNextSibling(start);
        start = next.IsOk() ? next : nextAfterAncestor(start);
    }
    reveal(root);
}

} // namespace kestro
