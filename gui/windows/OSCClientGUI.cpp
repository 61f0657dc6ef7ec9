/*
 * Edits the client's list of OSC servers, with one form for the selected row. Each row carries its
 * server id as item data, and -1 marks a row not yet added to the client. Selecting a row fills
 * the form, and Apply adds or edits the server through OSCClient. Changes made elsewhere arrive
 * through serverAdded, serverChanged and serverRemoved. selected_ is the row under the form, or
 * -1, and has to follow deletions above it. A normal close only hides the window, which stays
 * registered with the client until it is destroyed.
 */
#include "gui/windows/OSCClientGUI.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/files/MessageBox.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/KButton.h"
#include "gui/controls/TextBox.h"
#include "gui/windows/FrameGeometry.h"
#include "gui/windows/FullScreenExitObserver.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/OSCClient.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kestro {

// The KButton ids come in as menu commands, so Apply, Add and Delete are listed under EVT_MENU.
wxBEGIN_EVENT_TABLE(OSCClientGUI, wxFrame)
    EVT_CLOSE(OSCClientGUI::onClose)
    EVT_MENU(OSCClientGUI::kApplyId, OSCClientGUI::onApply)
    EVT_MENU(OSCClientGUI::kAddId, OSCClientGUI::onAdd)
    EVT_MENU(OSCClientGUI::kDeleteId, OSCClientGUI::onDelete)
    EVT_LIST_ITEM_SELECTED(OSCClientGUI::kListId, OSCClientGUI::onSelected)
    EVT_LIST_ITEM_DESELECTED(OSCClientGUI::kListId, OSCClientGUI::onDeselected)
    EVT_CHECKBOX(OSCClientGUI::kEnableId, OSCClientGUI::onEnable)
    EVT_CHECKBOX(OSCClientGUI::kNormalizeId, OSCClientGUI::onNormalize)
    EVT_CHECKBOX(OSCClientGUI::kUpdateOnLoadId, OSCClientGUI::onUpdateOnLoad)
wxEND_EVENT_TABLE()

namespace oscclientgui {

bool configOn(const std::string& key) {
    std::int32_t value = 0;
    // A missing key and values other than 1 count as off.
    return readConfigInt(key, value) && value == 1;
}

wxString rowText(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// Optional white space and sign, then digits to the end, within 64 bits.
bool parsePort(const std::string& text, long long& value) {
    // " +5000" skips two characters and gives 5000; "", "+", "80 " and "5000x" are refused. "-5"
    // passes here as a number and is caught by the range check in onApply.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i == text.size())
        return false;
    for (std::size_t j = i; j < text.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(text[j])))
            return false;
    // strtoll sets errno only on failure and never clears it, so an older ERANGE would otherwise
    // reject a good number.
    errno = 0;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return errno != ERANGE;
}

} // namespace oscclientgui

using namespace oscclientgui;

OSCClientGUI::OSCClientGUI(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxFrame(parent, wxID_ANY, _("OSC Client Config"), position, size,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN |
                  wxFRAME_NO_TASKBAR | FrameGeometry::floatingStyle(parent != nullptr),
              "OSCClientGUI") {
    buildGUI();
    FrameGeometry geometry(this);
    // Comes after buildGUI, whose fitting would otherwise override the restored size.
    restoreWindowGeometry(geometry);
    OSCClient& client = OSCClient::instance();
    std::vector<std::int32_t> ids;
    client.getServerIds(ids);
    for (const std::int32_t id : ids) {
        std::string name;
        std::string address;
        std::uint32_t port = 0;
        if (!client.getServer(id, name, address, port))
            continue;
        // Each server goes in at the top, so the list starts in the reverse of the client's order;
        // rows added later go to the end. Servers whose lookup fails are left out.
        const long row = list_->InsertItem(0, rowText(name));
        list_->SetItemData(row, id);
    }
    // Registered last, so that reported changes meet a filled list.
    client.registerWindow(this);
}

OSCClientGUI::~OSCClientGUI() {
    // The pointer from get() is tested instead of calling instance(), so the window can be
    // destroyed after the client is gone.
    if (OSCClient* client = ServiceSingleton<OSCClient>::get())
        client->unregisterWindow(this);
    FrameGeometry geometry(this);
    saveWindowGeometry(geometry);
}

void OSCClientGUI::buildGUI() {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);

    list_ = new wxListView(panel, kListId, wxDefaultPosition, wxSize(205, 120), wxLC_REPORT | wxLC_SINGLE_SEL,
                           wxDefaultValidator, "listCtrl");
    list_->AppendColumn(_("Servers"), wxLIST_FORMAT_LEFT, 180);
    row->Add(list_, 0, wxALL, 5);

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    add_ = new KButton(panel, kAddId, _("Add"));
    delete_ = new KButton(panel, kDeleteId, _("Delete"));
    buttons->Add(add_, 0, wxALL, 5);
    buttons->Add(delete_, 0, wxALL, 5);
    row->Add(buttons, 0, wxALL, 5);

    auto* fields = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    name_ = new TextBox(panel, wxID_ANY, wxString(), wxSize(120, -1), wxTE_DONTWRAP);
    address_ = new TextBox(panel, wxID_ANY, wxString(), wxSize(120, -1), 0);
    port_ = new TextBox(panel, wxID_ANY, wxString(), wxSize(120, -1), 0);
    const wxString labels[] = {_("Name"), _("IP Address"), _("Port")};
    wxTextCtrl* boxes[] = {name_, address_, port_};
    for (int i = 0; i < 3; ++i) {
        grid->Add(new wxStaticText(panel, wxID_ANY, labels[i]), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        grid->Add(boxes[i], 1, wxEXPAND | wxALL, 5);
    }
    fields->Add(grid, 0, wxEXPAND | wxALL, 5);
    apply_ = new KButton(panel, kApplyId, _("Apply"));
    fields->AddStretchSpacer();
    fields->Add(apply_, 0, wxALIGN_RIGHT | wxALL, 5);
    row->Add(fields, 1, wxEXPAND | wxALL, 5);
    top->Add(row, 0, wxEXPAND | wxALL, 5);

    enable_ = new CheckBox(panel, kEnableId, _("Enable OSC Client"));
    normalize_ = new CheckBox(panel, kNormalizeId, _("Normalize vorbel parameter values"));
    updateOnLoad_ = new CheckBox(panel, kUpdateOnLoadId, _("Send updated OSC values on file load"));
    enable_->SetValue(configOn(kCfgOSCClient));
    normalize_->SetValue(configOn(kCfgOSCNormalizeParameterValuesOut));
    updateOnLoad_->SetValue(configOn(kCfgOSCUpdateOnLoad));
    for (wxCheckBox* box : {enable_, normalize_, updateOnLoad_})
        top->Add(box, 0, wxALL, 5);

    panel->SetSizer(top);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(frameSizer);
    delete_->Enable(false);
    name_->Enable(false);
    address_->Enable(false);
    port_->Enable(false);
    apply_->Enable(false);
}

long OSCClientGUI::rowOf(std::int32_t id) const {
    // Item data is unsigned, so the cast back to 32 bits is what makes a stored -1 compare equal
    // again. The first match wins.
    for (long row = 0; row < list_->GetItemCount(); ++row)
        if (static_cast<std::int32_t>(list_->GetItemData(row)) == id)
            return row;
    return -1;
}

void OSCClientGUI::appendRow(const wxString& text, std::int32_t id) {
    const long row = list_->InsertItem(list_->GetItemCount(), text);
    list_->SetItemData(row, id);
}

void OSCClientGUI::clearFields() {
    for (wxTextCtrl* box : {name_, address_, port_}) {
        box->ChangeValue(wxString());
        box->Enable(false);
    }
    selected_ = -1;
    delete_->Enable(false);
    apply_->Enable(false);
}

void OSCClientGUI::serverAdded(const std::string& name, std::int32_t id) { appendRow(rowText(name), id); }

void OSCClientGUI::serverChanged(const std::string& name, std::int32_t id) {
    const long row = rowOf(id);
    if (row >= 0)
        list_->SetItemText(row, rowText(name));
}

void OSCClientGUI::serverRemoved(std::int32_t id) {
    const long row = rowOf(id);
    if (row < 0)
        return;
    // With row 3 selected, removing row 1 makes it row 2, removing row 3 empties the form, and
    // removing row 5 changes nothing.
    list_->DeleteItem(row);
    // The row under the fields may have moved or gone.
    if (selected_ == row)
        clearFields();
    else if (selected_ > row)
        --selected_;
}

void OSCClientGUI::onClose(wxCloseEvent& event) {
    // A close that cannot be vetoed goes on to the default handler, which destroys the window.
    // Otherwise the window is hidden with its list and registration intact.
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    event.Veto();
    FullScreenExitObserver::hide(this);
}

void OSCClientGUI::onAdd(wxCommandEvent&) {
    appendRow(_("New OSC Server"), -1);
    const long row = list_->GetItemCount() - 1;
    list_->Select(row);
    // Select can raise the selection events, which fill the form through onSelected. The row is
    // stored again afterwards because deselecting the former row runs clearFields, which puts
    // selected_ to -1.
    selected_ = row;
}

void OSCClientGUI::onSelected(wxListEvent& event) {
    selected_ = event.GetIndex();
    const auto id = static_cast<std::int32_t>(list_->GetItemData(selected_));
    bool fill = false;
    if (id == -1) {
        name_->ChangeValue("New OSC Server");
        address_->ChangeValue("127.0.0.1");
        port_->ChangeValue("5000");
        fill = true;
    } else {
        std::string name;
        std::string address;
        std::uint32_t port = 0;
        // When the client does not know the id, the fields and Apply are left as they are, while
        // Delete is still enabled so that the row can be removed.
        if (OSCClient::instance().getServer(id, name, address, port)) {
            name_->ChangeValue(rowText(name));
            address_->ChangeValue(rowText(address));
            port_->ChangeValue(wxString::Format("%u", port));
            fill = true;
        }
    }
    if (fill) {
        for (wxTextCtrl* box : {name_, address_, port_})
            box->Enable(true);
        apply_->Enable(true);
    }
    delete_->Enable(true);
}

void OSCClientGUI::onDeselected(wxListEvent&) { clearFields(); }

void OSCClientGUI::onApply(wxCommandEvent&) {
    if (selected_ < 0 || selected_ >= list_->GetItemCount())
        return;
    const auto id = static_cast<std::int32_t>(list_->GetItemData(selected_));
    const std::string name = name_->GetValue().utf8_string();
    const std::string address = address_->GetValue().utf8_string();
    long long port = 0;
    // Stops before the client is called; the typed fields stay so they can be corrected.
    if (!parsePort(port_->GetValue().utf8_string(), port)) {
        showMessage(name + "\n" + _("Port is not a number").utf8_string(), kMessageError);
        return;
    }
    // A port outside 1..65535 would wrap when narrowed: the client refuses it.
    const bool inRange = port >= 1 && port <= 65535;
    if (!inRange)
        TraceLog::errorf("OSC client window: port %lld refused, outside 1..65535", port);
    // Port 0 stands in for the refused number. Cast directly, 4294972296 would turn into 5000 and
    // look valid.
    const std::int32_t narrowed = inRange ? static_cast<std::int32_t>(port) : 0;
    OSCClient& client = OSCClient::instance();
    if (id == -1) {
        std::int32_t newId = -1;
        if (!client.addServer(name, address, narrowed, newId, this)) {
            showMessage(name + "\n" + _("Invalid fields, cannot add OSC Server").utf8_string(), kMessageError);
            return;
        }
        // The row takes the new id, so the next Apply edits this server instead of adding a second
        // one.
        list_->SetItemData(selected_, newId);
    } else if (!client.editServer(id, name, address, narrowed, this)) {
        showMessage(name + "\n" + _("Invalid fields, cannot edit OSC Server").utf8_string(), kMessageError);
        return;
    }
    // Reached only after success, so a name the client refused is not put into the list.
    list_->SetItemText(selected_, rowText(name));
}

void OSCClientGUI::onDelete(wxCommandEvent&) {
    if (selected_ < 0 || selected_ >= list_->GetItemCount())
        return;
    // Read before DeleteItem, as the item data goes with the row.
    const auto id = static_cast<std::int32_t>(list_->GetItemData(selected_));
    list_->DeleteItem(selected_);
    // A row still at -1 was never added, so there is nothing to remove at the client.
    if (id != -1)
        OSCClient::instance().removeServer(id, this);
    clearFields();
}

void OSCClientGUI::onEnable(wxCommandEvent&) {
    const bool on = enable_->GetValue();
    // Stored as the 1 that configOn looks for, and also handed to the client so the change does
    // not wait for the setting to be read again.
    writeConfigInt(kCfgOSCClient, on ? 1 : 0);
    OSCClient::instance().setEnabled(on);
}

void OSCClientGUI::onNormalize(wxCommandEvent&) {
    const bool on = normalize_->GetValue();
    writeConfigInt(kCfgOSCNormalizeParameterValuesOut, on ? 1 : 0);
    OSCClient::instance().setNormalize(on);
}

void OSCClientGUI::onUpdateOnLoad(wxCommandEvent&) {
    // Only the setting is stored; unlike the other two boxes, nothing is passed to the client.
    writeConfigInt(kCfgOSCUpdateOnLoad, updateOnLoad_->GetValue() ? 1 : 0);
}

} // namespace kestro
