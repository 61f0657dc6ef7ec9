// The Group Manager's window: its controls, the two lists, selection, and
// fetching and setting the remote catalogue. Downloads and removal are in
// CatalogGUIDownload.cpp.

#include "gui/groups/CatalogGUI.h"

#include "engine/config/Config.h"
#include "engine/factory/Factory.h"
#include "engine/files/MessageBox.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/dialogs/SelectedTextEntryDialog.h"
#include "gui/skin/SkinLook.h"
#include "gui/windows/FrameGeometry.h"
#include "gui/windows/FullScreenExitObserver.h"
#include "persistence/SerializerBase.h"
#include "persistence/groups/CatalogSerializer.h"
#include "persistence/groups/GroupFactory.h"
#include "plugin/app/AppGlobals.h"
#include "platform/log/TraceLog.h"

#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <cstdio>

namespace kestro {

namespace catalog_gui {

// One set of hooks shared by all windows. An empty hook means the real dialog is shown.
CatalogGUI::Askers& askers() {
    static CatalogGUI::Askers installed;
    return installed;
}

std::string tr(const char* text) { return std::string(wxGetTranslation(text).utf8_str()); }
// Catalogue texts are the bytes read: UTF-8, or the ISO-8859-1 the format
// declares, which the toolkit would show as nothing.
std::string readable(const std::string& bytes) {
    std::string text;
    SerializerBase::fromLatin1(text, bytes);
    return text;
}
// The way from catalogue bytes to a control: converted to UTF-8 first, then to the toolkit's
// string.
wxString shown(const std::string& bytes) { return wxString::FromUTF8(readable(bytes).c_str()); }

std::string version(const CatalogEntry& entry) {
    // Two ten-digit numbers, the dot and the terminator take 22 bytes, so 32 are enough for 32-bit
    // parts.
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u", entry.versionMajor, entry.versionMinor);
    return text;
}

// Without a library the answer is a static empty catalogue, so callers compare and loop without a
// null test. Being a reference to shared data, it must be copied to outlast a change of the
// library.
const Catalog& libraryCatalog() {
    static const Catalog none;
    GroupFactory* library = GroupFactory::get();
    return library ? library->catalog() : none;
}

// Makes a report-style list whose headings are translated here; each pair is a column's
// untranslated heading and its width in pixels.
wxListCtrl* makeList(wxWindow* parent, int id, const wxSize& size,
                     const std::vector<std::pair<const char*, int>>& columns) {
    auto* list = new wxListCtrl(parent, id, wxDefaultPosition, size, wxLC_REPORT);
    list->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Smaller());
    for (std::size_t i = 0; i < columns.size(); ++i)
        list->InsertColumn(static_cast<long>(i), wxGetTranslation(columns[i].first), wxLIST_FORMAT_LEFT,
                           columns[i].second);
    return list;
}

} // namespace catalog_gui

using namespace catalog_gui;

// Replaces all hooks at once; passing a default-made set brings the real dialogs back.
void CatalogGUI::setAskersForTests(Askers replacement) { askers() = std::move(replacement); }

CatalogGUI::CatalogGUI(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, wxGetTranslation("Group Manager"), wxDefaultPosition, wxSize(700, 600),
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER |
                  wxCLIP_CHILDREN | wxFRAME_NO_TASKBAR | (noFloatingWindows ? 0 : wxFRAME_TOOL_WINDOW),
              "CatalogGUI") {
    // The lists must exist before refreshLists fills them. Registering as a listener comes last,
    // so a notification finds a complete window.
    buildControls();
    FrameGeometry geometry(this);
    restoreWindowGeometry(geometry);
    refreshLists();
    // Asks for the factory only if it already exists, so that opening this window does not
    // construct it.
    if (Factory* factory = Factory::getIfConstructed())
        factory->addListener(this);
}

CatalogGUI::~CatalogGUI() {
    // Comes before the rest of the teardown: a factory still holding this pointer would call into
    // a destroyed window.
    if (Factory* factory = Factory::getIfConstructed())
        factory->removeListener(this);
    FrameGeometry geometry(this);
    saveWindowGeometry(geometry);
}

void CatalogGUI::buildControls() {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    SkinLook::applySkinWindowBackground(panel);
    CreateStatusBar(2, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");

    remoteList_ = makeList(panel, kRemoteList, wxSize(205, 120), {{"Name", 125}, {"Version", 75}});
    localList_ = makeList(panel, kLocalList, wxSize(550, 120), {{"Name", 200}, {"Version", 50}, {"Author", 200}});
    description_ = new ::StaticText(panel, wxID_ANY, "", wxDefaultPosition, wxSize(180, 160));
    description_->SetFont(wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "DejaVu Sans"));

    auto* remote = new wxStaticBoxSizer(wxVERTICAL, panel, wxGetTranslation("Remote"));
    remote->Add(remoteList_, 1, wxEXPAND);
    auto* about = new wxStaticBoxSizer(wxVERTICAL, panel, wxGetTranslation("Description"));
    about->Add(description_, 1, wxEXPAND);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(remote, 0, wxEXPAND);
    top->AddSpacer(10);
    top->Add(about, 1, wxEXPAND);
    auto* local = new wxStaticBoxSizer(wxVERTICAL, panel, wxGetTranslation("Local"));
    local->Add(localList_, 1, wxEXPAND);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // These ids tie each button to its handler in the event table. Upgrade and Download share
    // onDownload there, and button() finds the controls again by the same ids.
    const std::pair<ControlId, const char*> labels[] = {
        {kSetRemote, "Set remote catalog"}, {kGetRemote, "Get remote catalog"}, {kUpgrade, "Upgrade"},
        {kDownload, "Download"},           {kRemove, "Remove"},                {kClose, "Close"}};
    for (const auto& [id, label] : labels) {
        auto* button = new KButton(panel, id, wxGetTranslation(label));
        buttons->Add(button, 0, wxALL, 2);
        // These three act on selected rows, so they start disabled; onSelect and onDeselect switch
        // them.
        if (id == kUpgrade || id == kDownload || id == kRemove)
            button->Enable(false);
    }
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(top, 1, wxEXPAND | wxALL, 5);
    column->Add(local, 1, wxEXPAND | wxALL, 5);
    column->Add(new wxStaticLine(panel), 0, wxEXPAND | wxALL, 5);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    panel->SetSizer(column);
}

// Searches the window's descendants by id and gives null when none is a KButton. Callers here use
// the result unchecked, so an id passed in must be one of those buildControls creates.
KButton* CatalogGUI::button(ControlId id) const { return dynamic_cast<KButton*>(FindWindow(id)); }

void CatalogGUI::status(const std::string& text) { SetStatusText(shown(text), 0); }

// The configured address wins. An empty one counts as unset, which is how the prompt in
// onSetRemoteCatalog lets the user return to the default host.
std::string CatalogGUI::catalogAddress() {
    std::string url;
    readConfigString("Catalog.URL", url);
    if (!url.empty())
        return url;
    char path[64];
    std::snprintf(path, sizeof path, "/catalog/%d.%d/catalog.xml", 0, 9766);
    return std::string("https://") + kDefaultCatalogHost + path;
}

// Rebuilds both lists from remote_ and the current library. The vectors are replaced as well, so
// entry pointers obtained from remoteEntry before the call must not be used after it.
void CatalogGUI::refreshLists() {
    upgradable_.clear();
    added_.clear();
    const Catalog& library = libraryCatalog();
    compareCatalogs(library, remote_.begin(), remote_.end(), upgradable_, added_);
    if (added_.size() > static_cast<std::size_t>(kUpgradableBase)) {
        // Row data above the limit would name upgradable entries.
        TraceLog::errorf("Group Manager: %zu new groups, the first %ld listed", added_.size(), kUpgradableBase);
        added_.resize(static_cast<std::size_t>(kUpgradableBase));
    }
    remoteList_->DeleteAllItems();
    localList_->DeleteAllItems();
    for (std::size_t i = 0; i < added_.size(); ++i) {
        const long row = remoteList_->InsertItem(static_cast<long>(i), shown(added_[i].name));
        remoteList_->SetItem(row, 1, shown(version(added_[i])));
        // Plain indexes mark rows of added_; values from kUpgradableBase upward mark rows of
        // upgradable_. The item data therefore says both which vector a row belongs to and where
        // in it.
        remoteList_->SetItemData(row, static_cast<long>(i));
    }
    for (std::size_t i = 0; i < upgradable_.size(); ++i) {
        // Inserting from position 0 pushes the new groups down. With two upgradable and three new
        // ones, rows 0 and 1 carry kUpgradableBase and kUpgradableBase + 1, and rows 2 to 4 carry
        // 0 to 2. Row numbers therefore do not index the vectors; the item data does.
        const long row = remoteList_->InsertItem(static_cast<long>(i), shown(upgradable_[i].name));
        remoteList_->SetItem(row, 1, shown(version(upgradable_[i])));
        remoteList_->SetItemData(row, kUpgradableBase + static_cast<long>(i));
    }
    // Taken together with the rows, whose item data are indexes in this same order.
    localShown_ = library;
    for (std::size_t i = 0; i < library.size(); ++i) {
        const long row = localList_->InsertItem(static_cast<long>(i), shown(library[i].name));
        localList_->SetItem(row, 1, shown(version(library[i])));
        localList_->SetItem(row, 2, shown(library[i].author));
        localList_->SetItemData(row, static_cast<long>(i));
    }
}

// Resolves a remote row through its item data: kUpgradableBase + 1 gives upgradable_[1], plain 1
// gives added_[1]. A row or index out of range gives null. The pointer leads into the vectors and
// is good until they are next changed.
const CatalogEntry* CatalogGUI::remoteEntry(long row) const {
    if (row < 0 || row >= remoteList_->GetItemCount())
        return nullptr;
    const long data = static_cast<long>(remoteList_->GetItemData(row));
    if (data >= kUpgradableBase) {
        const auto index = static_cast<std::size_t>(data - kUpgradableBase);
        return index < upgradable_.size() ? &upgradable_[index] : nullptr;
    }
    return data >= 0 && static_cast<std::size_t>(data) < added_.size() ? &added_[static_cast<std::size_t>(data)]
                                                                        : nullptr;
}

void CatalogGUI::describeEntry(const CatalogEntry& entry) {
    // Each field is converted before joining, because one entry may mix encodings: a single
    // ISO-8859-1 field would spoil the UTF-8 of the whole text.
    description_->SetLabel(shown(readable(entry.name) + "\n" + tr("By ") + readable(entry.author) + " <" +
                                 readable(entry.email) + ">\n\n" + readable(entry.description)));
}

void CatalogGUI::onSelect(wxListEvent& event) {
    if (event.GetId() == kLocalList) {
        button(kRemove)->Enable(true);
        return;
    }
    // Several rows can be selected, so the topmost selected one, not the row of the event, decides
    // the buttons and the description. As upgradable rows are listed first, a mixed selection
    // enables Upgrade and disables Download.
    const long first = remoteList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (first < 0)
        return;
    const bool upgradable = static_cast<long>(remoteList_->GetItemData(first)) >= kUpgradableBase;
    button(kUpgrade)->Enable(upgradable);
    button(kDownload)->Enable(!upgradable);
    button(kRemove)->Enable(false);
    if (const CatalogEntry* entry = remoteEntry(first))
        describeEntry(*entry);
}

void CatalogGUI::onDeselect(wxListEvent& event) {
    if (event.GetId() == kLocalList) {
        // Deselecting one of several rows changes nothing; the button goes off with the last one.
        if (localList_->GetSelectedItemCount() == 0)
            button(kRemove)->Enable(false);
        return;
    }
    // With rows still selected, the buttons and the description stay as the last selection set
    // them.
    if (remoteList_->GetSelectedItemCount() == 0) {
        button(kDownload)->Enable(false);
        button(kUpgrade)->Enable(false);
        description_->SetLabel("");
    }
}

void CatalogGUI::onListKey(wxListEvent&) {}

void CatalogGUI::onGetRemoteCatalog(wxCommandEvent&) {
    status(tr("Fetching remote catalog"));
    const std::string address = catalogAddress();
    // Keeps the address up to its last slash, so "dir/catalog.xml" gives "dir/". An address
    // without a slash is kept whole and gets one appended.
    const auto slash = address.rfind('/');
    base_ = (slash == std::string::npos ? address : address.substr(0, slash)) + "/";
    upgradable_.clear();
    added_.clear();
    // Emptied before loading, so a failed fetch does not go on offering entries of the previous
    // catalogue.
    remote_.clear();
    try {
        CatalogSerializer::load(address, remote_, true);
    } catch (const std::exception& failure) {
        // The status line is cleared and the lists are rebuilt on this path too; otherwise they
        // would still show rows whose entries were cleared above.
        showMessage(failure.what(), kMessageError);
        status("");
        refreshLists();
        return;
    }
    // refreshLists compares again, but the message below needs the result before the lists are
    // rebuilt.
    compareCatalogs(libraryCatalog(), remote_.begin(), remote_.end(), upgradable_, added_);
    status(tr("Remote catalog fetched"));
    if (upgradable_.empty() && added_.empty())
        showMessage(tr("Everything is up to date"), kMessageInformation);
    refreshLists();
}

void CatalogGUI::onSetRemoteCatalog(wxCommandEvent&) {
    std::string url;
    readConfigString("Catalog.URL", url);
    bool entered = false;
    // A test hook stands in for the dialog. Both branches leave the text to store in url and tell
    // through entered whether it was accepted.
    if (askers().enterUrl) {
        entered = askers().enterUrl(this, url);
    } else {
        SelectedTextEntryDialog dialog(this, wxGetTranslation("New URL (set to an empty string to use the default catalog):"),
                                       wxGetTranslation("Change Catalog URL"), shown(url));
        entered = dialog.ShowModal() == wxID_OK;
        if (entered)
            url = std::string(dialog.value.utf8_str());
    }
    // Cancel leaves the stored address alone.
    if (!entered)
        return;
    // The new address is used at the next fetch; the catalogue already loaded and its rows stay as
    // they are.
    writeConfigString("Catalog.URL", url);
    flushConfig();
}

// Gives true for OK and false for Cancel or a closed box, unless a test hook answers instead.
bool CatalogGUI::confirm(const std::string& text, const std::string& caption) {
    if (askers().confirm)
        return askers().confirm(this, text, caption);
    wxMessageDialog dialog(this, shown(text), shown(caption), wxOK | wxCANCEL | wxCENTRE);
    return dialog.ShowModal() == wxID_OK;
}

void CatalogGUI::factoryChanged(const std::vector<VorbelInfo>& list) {
    // While busy_ is set, changes are passed over: a refresh would replace the vectors and rows
    // under whoever is working with them. Whoever sets it has to refresh afterwards for the lists
    // to catch up.
    if (busy_ || list.empty())
        return;
    // Lists only groups, so a change without one cannot alter what is shown.
    if (std::any_of(list.begin(), list.end(), [](const VorbelInfo& info) { return info.isGroup; }))
        refreshLists();
}

// Additions and removals are handled alike, since the lists are rebuilt whole rather than patched;
// the passed list is only read.
void CatalogGUI::entriesAdded(std::vector<VorbelInfo>& list) { factoryChanged(list); }
void CatalogGUI::entriesRemoved(std::vector<VorbelInfo>& list) { factoryChanged(list); }

void CatalogGUI::onClose(wxCloseEvent& event) {
    // The toolkit's own shutdown cannot be refused: let the window go then.
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    // The window is hidden rather than destroyed, so the fetched catalogue and the factory
    // registration survive until it is shown again.
    event.Veto();
    FullScreenExitObserver::hide(this);
}

// Hides directly instead of going through Close, so there is no close event to veto.
void CatalogGUI::onCloseButton(wxCommandEvent&) { FullScreenExitObserver::hide(this); }

// clang-format off
wxBEGIN_EVENT_TABLE(CatalogGUI, wxFrame)
    EVT_CLOSE(CatalogGUI::onClose)
    EVT_MENU(CatalogGUI::kClose, CatalogGUI::onCloseButton)
    EVT_MENU(CatalogGUI::kDownload, CatalogGUI::onDownload)
    EVT_MENU(CatalogGUI::kUpgrade, CatalogGUI::onDownload)
    EVT_MENU(CatalogGUI::kRemove, CatalogGUI::onDelete)
    EVT_MENU(CatalogGUI::kGetRemote, CatalogGUI::onGetRemoteCatalog)
    EVT_MENU(CatalogGUI::kSetRemote, CatalogGUI::onSetRemoteCatalog)
    EVT_LIST_ITEM_SELECTED(CatalogGUI::kRemoteList, CatalogGUI::onSelect)
    EVT_LIST_ITEM_SELECTED(CatalogGUI::kLocalList, CatalogGUI::onSelect)
    EVT_LIST_ITEM_DESELECTED(CatalogGUI::kRemoteList, CatalogGUI::onDeselect)
    EVT_LIST_ITEM_DESELECTED(CatalogGUI::kLocalList, CatalogGUI::onDeselect)
    EVT_LIST_KEY_DOWN(CatalogGUI::kRemoteList, CatalogGUI::onListKey)
    EVT_LIST_KEY_DOWN(CatalogGUI::kLocalList, CatalogGUI::onListKey)
wxEND_EVENT_TABLE()
// clang-format on

} // namespace kestro
