#pragma once

#include "plugin/app/services/OSCServerListener.h"

#include <wx/frame.h>
#include <wx/treectrl.h>

#include <map>
#include <string>

class wxStaticText;
class wxCheckBox;
class wxTextCtrl;

namespace kestro {

// The "OSC Server" window: switches the server, its port and normalised
// input, and shows its address space as a tree with the full address and
// documentation of the selected method. One of the server's listeners while
// it exists; closing hides it. GUI thread; a change of the tree told on
// another thread (a rename made by a received message) is taken over to it.
class OSCGUI : public wxFrame, public OSCServerListener {
public:
    enum Ids {
        kTreeId = 10300,
        kEnableId = 10301,
        kPortId = 10302,
        kAddressId = 10303,
        kInfoId = 10304,
        kApplyId = 10305,
        kCopyId = 10306,
        kNormalizeId = 10307
    };

    OSCGUI(wxWindow* parent, const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(430, 600));
    ~OSCGUI() override;

    void rebuildTree();

    // OSCServerListener.
    void containerAdded(const std::string& parentKey, const std::string& key, const std::string& name) override;
    void methodAdded(const std::string& key, const std::string& name) override;
    void containerRemoved(const std::string& key) override;
    void methodRemoved(const std::string& key, const std::string& name) override;
    void containerRenamed(const std::string& key, const std::string& name) override;
    void methodRenamed(const std::string& key, const std::string& oldName, const std::string& newName) override;

    // Tests.
    wxTreeCtrl* tree() const { return tree_; }
    wxTreeItemId rootItem() const { return root_; }
    wxCheckBox* enableBox() const { return enable_; }
    wxCheckBox* normalizeBox() const { return normalize_; }
    wxTextCtrl* portBox() const { return port_; }
    wxWindow* applyButton() const { return apply_; }
    wxWindow* copyButton() const { return copy_; }
    wxString addressText() const;
    wxString infoText() const;
    std::size_t containerCount() const { return containerItems_.size(); }
    std::size_t itemKeyCount() const { return itemKeys_.size(); }
    bool hasMethodItem(const std::string& key, const std::string& name) const;

private:
    void buildGUI();
    void clearTree();
    void insertContainer(const wxTreeItemId& parent, const std::string& key, const std::string& name);
    void onClose(wxCloseEvent& event);
    void onEnable(wxCommandEvent& event);
    void onNormalize(wxCommandEvent& event);
    void onApplyPort(wxCommandEvent& event);
    void onAddressSelected(wxTreeEvent& event);
    void onCopyToClipboard(wxCommandEvent& event);
    void onItemDeleted(wxTreeEvent& event);

    wxTreeCtrl* tree_ = nullptr;
    wxTreeItemId root_;
    wxCheckBox* enable_ = nullptr;
    wxCheckBox* normalize_ = nullptr;
    wxTextCtrl* port_ = nullptr;
    wxWindow* apply_ = nullptr;
    wxWindow* copy_ = nullptr;
    wxStaticText* address_ = nullptr;
    wxStaticText* info_ = nullptr;

    std::map<void*, std::string> itemKeys_; // by wxTreeItemId::GetID()
    std::map<std::string, wxTreeItemId> containerItems_;
    std::map<std::string, std::map<std::string, wxTreeItemId>> methodItems_;
    std::string removingKey_;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
