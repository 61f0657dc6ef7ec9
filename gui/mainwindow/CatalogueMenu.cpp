/*
 * Turns the factory's list into nested menus and remembers which type each item stands for.
 * build() orders and thins the records with sortedEntries, gets each record's submenu from menuFor
 * and appends an item under an id derived from the list index. menus_ maps category paths to
 * submenus, so records of one category share one; typeIds_ serves typeIdOf afterwards. Both maps
 * start afresh with each build, and the submenus belong to the menu they are appended to, so their
 * pointers last no longer than root.
 */
#include "gui/mainwindow/CatalogueMenu.h"

#include "platform/log/TraceLog.h"

#include <wx/menu.h>

#include <algorithm>

namespace kestro {

CatalogueMenu::CatalogueMenu(std::int32_t base, std::int32_t limit, std::int32_t topId, std::int32_t nestedId,
                             std::string tooMany)
    : base_(base), limit_(limit), topId_(topId), nestedId_(nestedId), tooMany_(std::move(tooMany)) {}

std::vector<CatalogueEntry> CatalogueMenu::sortedEntries(const std::vector<VorbelInfo>& list) {
    std::vector<CatalogueEntry> all;
    all.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        CatalogueEntry entry{static_cast<std::int32_t>(i), list[i].typeId, list[i].displayName, list[i].path,
                             list[i].path};
        // Folds ASCII letters alone, whatever the locale; bytes of multi-byte characters stay as
        // they are.
        for (char& c : entry.sortKey)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        all.push_back(std::move(entry));
    }
    // Stable, so records equal in key and type id keep their list order.
    std::stable_sort(all.begin(), all.end(), [](const CatalogueEntry& a, const CatalogueEntry& b) {
        if (a.sortKey != b.sortKey)
            return a.sortKey < b.sortKey;
        return a.typeId < b.typeId;
    });
    // Within one sort key, entries with differing names are the same entry,
    // and so are equal names of one type id: the first in the list stays.
    std::vector<CatalogueEntry> kept;
    kept.reserve(all.size());
    for (std::size_t from = 0; from < all.size();) {
        std::size_t to = from;
        // The front of the run has the lowest type id, not necessarily the lowest index, so the
        // earliest record is searched for.
        const CatalogueEntry* first = &all[from];
        while (to < all.size() && all[to].sortKey == all[from].sortKey) {
            if (all[to].index < first->index)
                first = &all[to];
            ++to;
        }
        // Take a run of index 4 (type a, name X), 2 (type b, name Y) and 7 (type c, name Y): the
        // earliest is 2, so 4 goes for its differing name, while 2 and 7 stay because their types
        // differ.
        for (std::size_t i = from; i < to; ++i) {
            const CatalogueEntry& e = all[i];
            if (e.displayName != first->displayName)
                continue;
            const bool earlierSame = std::any_of(all.begin() + static_cast<std::ptrdiff_t>(from),
                                                 all.begin() + static_cast<std::ptrdiff_t>(to),
                                                 [&](const CatalogueEntry& o) {
                                                     return o.displayName == e.displayName &&
                                                            o.typeId == e.typeId && o.index < e.index;
                                                 });
            if (!earlierSame)
                kept.push_back(e);
        }
        from = to;
    }
    return kept;
}

std::string CatalogueMenu::escapeLabel(const std::string& label) {
    // "&A&B" becomes "&&A&&B", which the menu shows with literal ampersands; "A&B", "&&A" and a
    // lone "&" come back unchanged.
    if (label.size() < 2 || label[0] != '&' || label[1] == '&')
        return label;
    std::string out;
    for (char c : label) {
        out += c;
        if (c == '&')
            out += '&';
    }
    return out;
}

// For "A\tB\tItem" the submenu is that of "A\tB": the call recurses with "A\tB" and then "A",
// which is made under the root, and on the way back "B" is made inside it. The last part is the
// item's own label and makes no submenu.
wxMenu* CatalogueMenu::menuFor(const std::string& path) {
    const auto tab = path.rfind('\t');
    if (tab == std::string::npos) {
        if (const auto found = menus_.find(path); found != menus_.end())
            return found->second;
        auto* menu = new wxMenu;
        // The empty key holds the root, which build() must have set before any call gets here.
        menus_[""]->Append(topId_, wxString::FromUTF8(path.c_str()), menu);
        menus_[path] = menu;
        return menu;
    }
    const std::string parent = path.substr(0, tab);
    if (const auto found = menus_.find(parent); found != menus_.end())
        return found->second;
    const auto parentTab = parent.rfind('\t');
    wxMenu* above = menuFor(parent);
    // A parent without a tab is itself a top submenu, which the recursion has just made.
    if (parentTab == std::string::npos)
        return above;
    auto* menu = new wxMenu;
    menus_[parent] = menu;
    above->Append(nestedId_, wxString::FromUTF8(parent.substr(parentTab + 1).c_str()), menu);
    return menu;
}

void CatalogueMenu::build(wxMenu* root, const std::vector<VorbelInfo>& list) {
    menus_.clear();
    typeIds_.clear();
    menus_[""] = root;
    const std::vector<CatalogueEntry> entries = sortedEntries(list);
    bool overLimit = false;
    for (const CatalogueEntry& entry : entries) {
        // A path without a category still makes its (empty) top submenu.
        wxMenu* menu = entry.path.find('\t') == std::string::npos ? menuFor(entry.path + "\t") : menuFor(entry.path);
        // Taken from the list index, not the menu position, so dropped records leave gaps. With
        // base 100 and limit 102, index 2 still gets an item and index 3 does not.
        const std::int32_t id = base_ + entry.index;
        if (id > limit_) {
            if (!overLimit)
                TraceLog::error(tooMany_);
            overLimit = true;
            // Goes on instead of stopping, because entries come in path order and a later one may
            // have a lower index.
            continue;
        }
        const auto tab = entry.path.rfind('\t');
        if (tab == std::string::npos)
            continue;
        menu->Append(id, wxString::FromUTF8(escapeLabel(entry.path.substr(tab + 1)).c_str()));
        typeIds_[id] = entry.typeId;
    }
    if (overLimit)
        TraceLog::error("There are " + std::to_string(entries.size()) + " elements and the limit is 28000");
}

std::string CatalogueMenu::typeIdOf(std::int32_t id) const {
    const auto found = typeIds_.find(id);
    return found == typeIds_.end() ? std::string() : found->second;
}

} // namespace kestro
