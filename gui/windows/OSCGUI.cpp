/*
 * Mirrors the OSC server's address space in a tree control and drives the server from a few
 * settings. rebuildTree and the listener calls keep three maps beside the tree: containers by key,
 * methods by container key and name, and keys by tree item id, which lead from a clicked item back
 * to the server. Tree and maps must change together. A listener call arriving on another thread
 * reposts itself to the main one, so both are touched from one thread only. Settings are written
 * to the configuration before the server is told.
 */
#include "gui/windows/OSCGUI.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/group/VorbelGroup.h"
#include "platform/log/TraceLog.h"
#include "engine/module/Vorbel.h"
#include "gui/controls/KButton.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/FrameGeometry.h"
#include "gui/windows/FullScreenExitObserver.h"
#include "plugin/app/services/OSCServer.h"

#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kestro {

// Enter in the port box and the Apply button share onApplyPort. The two KButton ids are bound with
// EVT_MENU, so their handlers answer menu events, not wxEVT_BUTTON.
wxBEGIN_EVENT_TABLE(OSCGUI, wxFrame)
    EVT_CLOSE(OSCGUI::onClose)
    EVT_CHECKBOX(OSCGUI::kEnableId, OSCGUI::onEnable)
    EVT_CHECKBOX(OSCGUI::kNormalizeId, OSCGUI::onNormalize)
    EVT_TEXT_ENTER(OSCGUI::kPortId, OSCGUI::onApplyPort)
    EVT_MENU(OSCGUI::kApplyId, OSCGUI::onApplyPort)
    EVT_TREE_SEL_CHANGED(OSCGUI::kTreeId, OSCGUI::onAddressSelected)
    EVT_MENU(OSCGUI::kCopyId, OSCGUI::onCopyToClipboard)
    EVT_TREE_DELETE_ITEM(OSCGUI::kTreeId, OSCGUI::onItemDeleted)
wxEND_EVENT_TABLE()

namespace oscgui {

// The fallback is returned whenever the read fails, whatever the call left in value.
std::int32_t configOr(const std::string& key, std::int32_t fallback) {
    std::int32_t value = fallback;
    return readConfigInt(key, value) ? value : fallback;
}

wxString treeText(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

} // namespace oscgui

using namespace oscgui;

OSCGUI::OSCGUI(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxFrame(parent, wxID_ANY, _("OSC Server"), position, size,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER |
                  wxFRAME_NO_TASKBAR | wxCLIP_CHILDREN | FrameGeometry::floatingStyle(parent != nullptr),
              "OSCGUI") {
    // buildGUI comes first, as rebuildTree needs the tree and its root. The listener is added
    // last, once the root is in containerItems_; without it, a container added under "/" would be
    // dropped for want of a parent.
    buildGUI();
    FrameGeometry geometry(this);
    restoreWindowGeometry(geometry);
    rebuildTree();
    OSCServer::instance().addListener(this);
}

OSCGUI::~OSCGUI() {
    // The pointer is checked because the server may be gone before the window. Leaving the
    // listener list keeps the server from calling a destroyed window.
    if (OSCServer* server = ServiceSingleton<OSCServer>::get())
        server->removeListener(this);
    FrameGeometry geometry(this);
    saveWindowGeometry(geometry);
}

void OSCGUI::buildGUI() {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    SkinLook::applySkinWindowBackground(panel);
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* spaceBox = new wxStaticBoxSizer(wxVERTICAL, panel, _("Address Space"));
    spaceBox->GetStaticBox()->SetName("groupBox");
    tree_ = new wxTreeCtrl(spaceBox->GetStaticBox(), kTreeId, wxDefaultPosition, wxSize(300, 300),
                           wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE, wxDefaultValidator, "treeCtrl");
    tree_->SetIndent(10);
    root_ = tree_->AddRoot(_("Address Space"));
    spaceBox->Add(tree_, 1, wxEXPAND | wxALL, 5);
    top->Add(spaceBox, 1, wxEXPAND | wxALL, 5);

    auto* serverBox = new wxStaticBoxSizer(wxVERTICAL, panel, _("OSC Server"));
    wxWindow* box = serverBox->GetStaticBox();
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    enable_ = new wxCheckBox(box, kEnableId, _("Enable"));
    enable_->SetValue(configOr(kCfgOSCServer, 0) != 0);
    normalize_ = new wxCheckBox(box, kNormalizeId, _("Incoming values are normalized"));
    normalize_->SetValue(configOr(kCfgOSCNormalizeParameterValuesIn, 0) != 0);
    grid->Add(enable_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(normalize_, 0, wxALIGN_CENTER_VERTICAL);
    // Two spacers fill the second row of the two-column grid, which puts the port and Apply side
    // by side on the third.
    grid->AddSpacer(5);
    grid->AddSpacer(5);
    auto* portRow = new wxBoxSizer(wxHORIZONTAL);
    portRow->Add(new wxStaticText(box, wxID_ANY, _("Port")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    port_ = new TextBox(box, kPortId, wxString::Format("%d", configOr(kCfgOSCServerPortPlugin, 3211)),
                        wxSize(80, -1), wxTE_PROCESS_ENTER);
    portRow->Add(port_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(portRow, 0, wxALIGN_CENTER_VERTICAL);
    apply_ = new KButton(box, kApplyId, _("Apply"));
    grid->Add(apply_, 0, wxALIGN_CENTER_VERTICAL);
    serverBox->Add(grid, 0, wxALL, 5);
    top->Add(serverBox, 0, wxEXPAND | wxALL, 5);

    auto* infoBox = new wxStaticBoxSizer(wxVERTICAL, panel, _("OSC Information"));
    box = infoBox->GetStaticBox();
    const wxFont font(wxFontInfo(10).FaceName("DejaVu Sans"));
    infoBox->Add(new wxStaticText(box, wxID_ANY, _("Address")), 0, wxALL, 5);
    address_ = new wxStaticText(box, kAddressId, wxString(), wxDefaultPosition, wxSize(350, 30));
    address_->SetFont(font);
    infoBox->Add(address_, 0, wxEXPAND | wxALL, 5);
    copy_ = new KButton(box, kCopyId, _("Copy to Clipboard"));
    infoBox->Add(copy_, 0, wxALL, 5);
    info_ = new wxStaticText(box, kInfoId, wxString(), wxDefaultPosition, wxSize(350, 90));
    info_->SetFont(font);
    infoBox->Add(info_, 0, wxEXPAND | wxALL, 5);
    top->Add(infoBox, 0, wxEXPAND | wxALL, 5);

    panel->SetSizer(top);
}

wxString OSCGUI::addressText() const { return address_->GetLabel(); }
wxString OSCGUI::infoText() const { return info_->GetLabel(); }

bool OSCGUI::hasMethodItem(const std::string& key, const std::string& name) const {
    const auto found = methodItems_.find(key);
    return found != methodItems_.end() && found->second.count(name) != 0;
}

// Expects an empty tree, since it appends without looking for existing items; onEnable calls
// clearTree first. The root enters the maps before the child containers, because containerAdded
// looks its parent up there. That method also fetches what lies beneath, so looping over the top
// level fills the whole tree.
void OSCGUI::rebuildTree() {
    OSCServer& server = OSCServer::instance();
    std::vector<std::string> names;
    server.getMethodNames("/", names);
    for (const std::string& name : names)
        methodItems_["/"][name] = tree_->AppendItem(root_, treeText(name));
    itemKeys_[root_.GetID()] = "/";
    containerItems_["/"] = root_;
    std::map<std::string, std::string> children;
    server.getChildContainers("/", children);
    for (const auto& [key, name] : children)
        containerAdded("/", key, name);
    if (tree_->ItemHasChildren(root_))
        tree_->Expand(root_);
}

// Finds the first container whose name sorts after the new one, then steps back one sibling,
// because InsertItem as used here inserts after an item. With containers "a" and "c", a new "b"
// stops at "c", steps back to "a" and lands between them; with "c" alone there is no previous
// sibling and "b" is prepended. Names compare by their UTF-8 bytes, so "Z" comes before "a".
void OSCGUI::insertContainer(const wxTreeItemId& parent, const std::string& key, const std::string& name) {
    // Containers sorted by name among containers; methods stay where they are.
    wxTreeItemId before;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree_->GetFirstChild(parent, cookie); child.IsOk();
         child = tree_->GetNextChild(parent, cookie)) {
        if (!tree_->ItemHasChildren(child))
            continue;
        if (tree_->GetItemText(child).utf8_string() > name) {
            before = child;
            break;
        }
    }
    wxTreeItemId item;
    if (before.IsOk()) {
        const wxTreeItemId previous = tree_->GetPrevSibling(before);
        item = previous.IsOk() ? tree_->InsertItem(parent, previous, treeText(name))
                               : tree_->PrependItem(parent, treeText(name));
    } else {
        item = tree_->AppendItem(parent, treeText(name));
    }
    containerItems_[key] = item;
    itemKeys_[item.GetID()] = key;
}

// Adds a container, its methods and then its child containers through this same method. A
// container whose parent is not in the tree is dropped; when that parent is added later, its
// children are asked from the server, so they can still come in that way.
void OSCGUI::containerAdded(const std::string& parentKey, const std::string& key, const std::string& name) {
    if (!wxThread::IsMain()) {
        // The capture copies the strings, as the caller's references may be gone when the main
        // loop runs this. The repeated call is then on the main thread and does the work.
        CallAfter([=, this] { containerAdded(parentKey, key, name); });
        return;
    }
    const auto parent = containerItems_.find(parentKey);
    if (parent == containerItems_.end())
        return;
    insertContainer(parent->second, key, name);
    const wxTreeItemId item = containerItems_[key];
    if (parentKey == "/")
        tree_->Expand(root_);
    OSCServer& server = OSCServer::instance();
    std::vector<std::string> names;
    server.getMethodNames(key, names);
    for (const std::string& method : names)
        methodItems_[key][method] = tree_->AppendItem(item, treeText(method));
    std::map<std::string, std::string> children;
    server.getChildContainers(key, children);
    for (const auto& [childKey, childName] : children)
        containerAdded(key, childKey, childName);
}

void OSCGUI::methodAdded(const std::string& key, const std::string& name) {
    if (!wxThread::IsMain()) {
        CallAfter([=, this] { methodAdded(key, name); });
        return;
    }
    const auto container = containerItems_.find(key);
    if (container == containerItems_.end())
        return;
    methodItems_[key][name] = tree_->AppendItem(container->second, treeText(name));
    if (key == "/")
        tree_->Expand(root_);
}

void OSCGUI::methodRemoved(const std::string& key, const std::string& name) {
    if (!wxThread::IsMain()) {
        CallAfter([=, this] { methodRemoved(key, name); });
        return;
    }
    const auto methods = methodItems_.find(key);
    if (methods == methodItems_.end())
        return;
    const auto method = methods->second.find(name);
    if (method == methods->second.end())
        return;
    const wxTreeItemId item = method->second;
    methods->second.erase(method);
    tree_->Delete(item);
}

void OSCGUI::containerRemoved(const std::string& key) {
    if (!wxThread::IsMain()) {
        CallAfter([=, this] { containerRemoved(key); });
        return;
    }
    // Child containers of a group go first, each through its own call. If the group can no longer
    // be found by its key, onItemDeleted forgets the nested containers as the control deletes
    // them.
    if (Vorbel* module = findVorbelByUID(key)) {
        if (auto* group = dynamic_cast<VorbelGroup*>(module)) {
            std::vector<std::string> children;
            group->getChildIds(children);
            for (const std::string& child : children)
                containerRemoved(child);
        }
    }
    const auto found = containerItems_.find(key);
    if (found == containerItems_.end() || key == "/")
        return;
    const wxTreeItemId item = found->second;
    // Set around Delete only, to tell onItemDeleted that a container is going, and set after the
    // recursive calls because those clear it on their way out. item is a copy, so its id still
    // works as a map key once the tree item is gone.
    removingKey_ = key;
    tree_->Delete(item);
    itemKeys_.erase(item.GetID());
    containerItems_.erase(key);
    methodItems_.erase(key);
    removingKey_.clear();
}

void OSCGUI::containerRenamed(const std::string& key, const std::string& name) {
    if (!wxThread::IsMain()) {
        CallAfter([=, this] { containerRenamed(key, name); });
        return;
    }
    const auto found = containerItems_.find(key);
    if (found != containerItems_.end() && key != "/")
        tree_->SetItemText(found->second, treeText(name));
}

void OSCGUI::methodRenamed(const std::string& key, const std::string& oldName, const std::string& newName) {
    if (!wxThread::IsMain()) {
        CallAfter([=, this] { methodRenamed(key, oldName, newName); });
        return;
    }
    const auto methods = methodItems_.find(key);
    if (methods == methodItems_.end())
        return;
    const auto method = methods->second.find(oldName);
    if (method == methods->second.end())
        return;
    // The entry moves to the new name, so that a later methodRemoved finds it. Erasing before
    // inserting also keeps the item when both names are equal.
    const wxTreeItemId item = method->second;
    methods->second.erase(method);
    methods->second[newName] = item;
    tree_->SetItemText(item, treeText(newName));
}

// The control reports nested items too when it deletes a container. Outside containerRemoved,
// removingKey_ is empty and nothing is done here, as clearTree and methodRemoved tend the maps
// themselves.
void OSCGUI::onItemDeleted(wxTreeEvent& event) {
    if (removingKey_.empty())
        return;
    const auto found = itemKeys_.find(event.GetItem().GetID());
    // Methods have no entry in itemKeys_, and the container named by removingKey_ is left to
    // containerRemoved, which erases it after Delete returns.
    if (found == itemKeys_.end() || found->second == removingKey_)
        return;
    // The deleted item's methods went with it: forget them as well.
    containerItems_.erase(found->second);
    methodItems_.erase(found->second);
    // Last, because the two erases above read the key from this entry.
    itemKeys_.erase(found);
}

// The root item survives but its map entries go too. Until the next rebuildTree, added containers
// and methods therefore find no parent and are dropped, and selecting the root changes no label.
void OSCGUI::clearTree() {
    tree_->DeleteChildren(root_);
    itemKeys_.clear();
    containerItems_.clear();
    methodItems_.clear();
    address_->SetLabel(wxString());
    info_->SetLabel(wxString());
}

void OSCGUI::onClose(wxCloseEvent& event) {
    // A close that cannot be vetoed goes on to the default handler, which destroys the frame. Any
    // other is vetoed, so the window keeps its tree and stays a listener.
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    event.Veto();
    FullScreenExitObserver::hide(this);
}

void OSCGUI::onEnable(wxCommandEvent&) {
    const bool on = enable_->GetValue();
    writeConfigInt(kCfgOSCServer, on ? 1 : 0);
    OSCServer& server = OSCServer::instance();
    if (on && !server.isRunning()) {
        if (!server.start()) {
            // The server logged why; the box shows what runs.
            enable_->SetValue(false);
            writeConfigInt(kCfgOSCServer, 0);
            return;
        }
        // The tree is rebuilt before registerAll, so that containers announced by it find the root
        // in containerItems_.
        clearTree();
        rebuildTree();
        server.registerAll();
    } else if (!on && server.isRunning()) {
        // Cleared before the stop, so removals told while stopping find empty maps and return
        // early.
        clearTree();
        server.stop();
    }
}

void OSCGUI::onNormalize(wxCommandEvent&) {
    const bool on = normalize_->GetValue();
    writeConfigInt(kCfgOSCNormalizeParameterValuesIn, on ? 1 : 0);
    OSCServer::instance().setNormalizeParameterValues(on);
}

// Takes a whole decimal number only: "3211" passes, while "3211x" leaves end on the x and is
// ignored. ERANGE catches a number too big for a long, which strtol would otherwise return as the
// largest long.
void OSCGUI::onApplyPort(wxCommandEvent&) {
    const std::int32_t configured = configOr(kCfgOSCServerPortPlugin, 3211);
    const std::string text = port_->GetValue().utf8_string();
    if (text.empty())
        return;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0')
        return;
    if (value < 1 || value > 65535) {
        // A wider number would wrap to another port when bound.
        TraceLog::error("OSC server: port " + text + " refused, outside 1..65535");
        return;
    }
    // An unchanged port ends here, so pressing Enter again does not restart a running server.
    if (value == configured)
        return;
    writeConfigInt(kCfgOSCServerPortPlugin, static_cast<std::int32_t>(value));
    OSCServer& server = OSCServer::instance();
    if (server.isRunning())
        server.restart();
}

void OSCGUI::onAddressSelected(wxTreeEvent& event) {
    wxTreeItemId container = event.GetItem();
    if (!container.IsOk())
        return;
    std::string method;
    // An item without children is taken for a method and reached through its parent: for "gain"
    // under a container with key K, method becomes "gain" and the key is K. A container leaves
    // method empty. The root is excluded, as it has no parent to step up to.
    if (!tree_->ItemHasChildren(container) && container != root_) {
        method = tree_->GetItemText(container).utf8_string();
        container = tree_->GetItemParent(container);
    }
    const auto key = itemKeys_.find(container.GetID());
    if (key == itemKeys_.end())
        return;
    OSCServer& server = OSCServer::instance();
    std::string address;
    std::string documentation;
    server.getMethodAddress(key->second, method, address);
    server.getDocumentation(key->second, method, documentation);
    address_->SetLabel(treeText(address));
    info_->SetLabel(treeText(documentation));
}

void OSCGUI::onCopyToClipboard(wxCommandEvent&) {
    if (!wxTheClipboard->Open())
        return;
    // The clipboard takes ownership of the data object, so it is not deleted here. Close must
    // follow each successful Open, or other programs stay locked out.
    wxTheClipboard->SetData(new wxTextDataObject(address_->GetLabel()));
    wxTheClipboard->Close();
}

} // namespace kestro
