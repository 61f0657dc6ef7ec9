#pragma once

#include "engine/factory/FactoryListener.h"
#include "persistence/groups/CatalogEntry.h"

#include <wx/frame.h>

#include <functional>
#include <string>

class StaticText;
class wxListCtrl;
class wxListEvent;

namespace kestro {

class KButton;

// The maker's web service's catalogue host; "Catalog.URL" names another.
inline constexpr char kDefaultCatalogHost[] = "groups.kestro.com";

// "Group Manager": fetches the catalogue of shareable groups, lists those
// the group library lacks (new) or holds in an older version (upgradable,
// above the new ones), downloads them into the user's groups folder, and
// lists and deletes the library's groups. Closing only hides it.
//
// A download lands in a temporary file beside its target, which it
// replaces only once the transfer succeeded and the file holds a group the
// library takes.
//
// Made hidden by the main window, once. GUI thread only.
class CatalogGUI : public wxFrame, public FactoryListener {
public:
    enum ControlId {
        kLocalList = 1002, kRemoteList = 1003, kClose = 1004, kDownload = 1005, kRemove = 1006, kUpgrade = 1007,
        kGetRemote = 1008, kSetRemote = 1009
    };
    // Rows of upgradable entries carry this plus their index; so at most
    // this many new entries are listed.
    static constexpr long kUpgradableBase = 10000;
    // Group files are refused above this size.
    static constexpr std::uint64_t kMaxGroupBytes = std::uint64_t{64} << 20;

    explicit CatalogGUI(wxWindow* parent);
    ~CatalogGUI() override;

    // The address "Get remote catalog" fetches.
    static std::string catalogAddress();
    // The address of an entry's url: as it is when it begins with http://
    // or https://, else behind base.
    static std::string entryAddress(const std::string& base, const std::string& url);

    // The modal questions (OK or Cancel) and the address entry; tests stand
    // in for them.
    struct Askers {
        std::function<bool(wxWindow* parent, const std::string& text, const std::string& caption)> confirm;
        std::function<bool(wxWindow* parent, std::string& url)> enterUrl;
    };
    static void setAskersForTests(Askers askers);

    // FactoryListener.
    void entriesAdded(std::vector<VorbelInfo>& list) override;
    void entriesRemoved(std::vector<VorbelInfo>& list) override;
    void instanceCreated(std::string&) override {}

    void refreshLists();
    wxListCtrl* remoteList() const { return remoteList_; }
    wxListCtrl* localList() const { return localList_; }
    ::StaticText* description() const { return description_; }
    KButton* button(ControlId id) const;
    const Catalog& newEntries() const { return added_; }
    const Catalog& upgradableEntries() const { return upgradable_; }
    const std::string& baseAddress() const { return base_; }

private:
    void buildControls();
    void onClose(wxCloseEvent& event);
    void onCloseButton(wxCommandEvent& event);
    void onDownload(wxCommandEvent& event);
    void onDelete(wxCommandEvent& event);
    void onGetRemoteCatalog(wxCommandEvent& event);
    void onSetRemoteCatalog(wxCommandEvent& event);
    void onSelect(wxListEvent& event);
    void onDeselect(wxListEvent& event);
    void onListKey(wxListEvent& event);
    void describeEntry(const CatalogEntry& entry);
    // The entry a remote row stands for, or null.
    const CatalogEntry* remoteEntry(long row) const;
    bool downloadGroup(const CatalogEntry& entry);
    bool confirm(const std::string& text, const std::string& caption);
    void status(const std::string& text);
    void factoryChanged(const std::vector<VorbelInfo>& list);

    std::string base_;
    Catalog remote_;
    Catalog upgradable_;
    Catalog added_;
    // The local list's rows, one entry each: what Remove deletes.
    Catalog localShown_;
    bool busy_ = false;
    wxListCtrl* remoteList_ = nullptr;
    wxListCtrl* localList_ = nullptr;
    ::StaticText* description_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
