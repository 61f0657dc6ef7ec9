/*
 * Declares a frame that is both a wxWidgets window and a listener, so user input and news of
 * server changes reach the same list. Control events come in through the private handlers, while
 * the listener calls come from outside. Both sides meet in list_, where a row can be looked up by
 * its server's id.
 */
#pragma once

#include "plugin/app/services/OSCClientListener.h"

#include <wx/frame.h>
#include <wx/listctrl.h>

#include <cstdint>
#include <string>

// Only pointers to these two appear below, so a file that calls their members includes the wx
// headers itself.
class wxCheckBox;
class wxTextCtrl;

namespace kestro {

// The "OSC Client Config" window: the OSC client's destination servers and
// its switches. Rows carry their server's id, -1 for a row added and not yet
// applied. Told of changes made elsewhere; closing hides it. GUI thread.
class OSCClientGUI : public wxFrame, public OSCClientListener {
public:
    enum Ids {
        kListId = 10001,
        kAddId = 10002,
        kDeleteId = 10003,
        kApplyId = 10004,
        kEnableId = 10005,
        kNormalizeId = 10006,
        kUpdateOnLoadId = 10007
    };

    OSCClientGUI(wxWindow* parent, const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(330, 200));
    ~OSCClientGUI() override;

    // OSCClientListener.
    void serverAdded(const std::string& name, std::int32_t id) override;
    void serverChanged(const std::string& name, std::int32_t id) override;
    void serverRemoved(std::int32_t id) override;

    // Tests.
    wxListView* list() const { return list_; }
    wxTextCtrl* nameBox() const { return name_; }
    wxTextCtrl* addressBox() const { return address_; }
    wxTextCtrl* portBox() const { return port_; }
    wxWindow* addButton() const { return add_; }
    wxWindow* deleteButton() const { return delete_; }
    wxWindow* applyButton() const { return apply_; }
    wxCheckBox* enableBox() const { return enable_; }
    wxCheckBox* normalizeBox() const { return normalize_; }
    wxCheckBox* updateOnLoadBox() const { return updateOnLoad_; }
    long selectedRow() const { return selected_; }

private:
    void buildGUI();
    // An id stays with its server, while a row index shifts when a row above it is deleted, so an
    // index is good only until the list changes.
    long rowOf(std::int32_t id) const;
    void appendRow(const wxString& text, std::int32_t id);
    void clearFields();
    void onClose(wxCloseEvent& event);
    void onAdd(wxCommandEvent& event);
    void onDelete(wxCommandEvent& event);
    void onApply(wxCommandEvent& event);
    void onSelected(wxListEvent& event);
    void onDeselected(wxListEvent& event);
    void onEnable(wxCommandEvent& event);
    void onNormalize(wxCommandEvent& event);
    void onUpdateOnLoad(wxCommandEvent& event);

    // The controls are child windows, which wxWidgets deletes with their parent; these pointers do
    // not own them.
    wxListView* list_ = nullptr;
    wxWindow* add_ = nullptr;
    wxWindow* delete_ = nullptr;
    wxWindow* apply_ = nullptr;
    wxTextCtrl* name_ = nullptr;
    wxTextCtrl* address_ = nullptr;
    wxTextCtrl* port_ = nullptr;
    wxCheckBox* enable_ = nullptr;
    wxCheckBox* normalize_ = nullptr;
    wxCheckBox* updateOnLoad_ = nullptr;
    // A list row index counted from 0, so -1 stands for no row.
    long selected_ = -1;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
