#pragma once

#include "engine/parameters/ParameterSource.h"
#include "gui/dialogs/ModalDialog.h"

#include <wx/button.h>
#include <wx/listctrl.h>

namespace kestro {

// The links touching one parameter, one row each ("Owner.Name->Owner.Name"),
// removed one at a time from the pool. Rows carry their link's index as
// item data, so a row addresses the same link after others went.
class ParameterLinksManagementDialog : public ModalDialog {
public:
    static constexpr int kListId = 6666;
    static constexpr int kRemoveId = 6667;

    ParameterLinksManagementDialog(wxWindow* parent, const ParameterLinkList& links);

    // The row's text for a link.
    static wxString rowText(const ParameterLinkPair& link);
    // Removes the link of the first selected row, then the row.
    void removeSelected();

    ParameterLinkList links;
    wxListCtrl* listCtrl = nullptr;
    wxButton* removeButton = nullptr;

private:
    void onSelected(wxListEvent& event);
    void onDeselected(wxListEvent& event);
    void onRemove(wxCommandEvent& event);
};

} // namespace kestro
