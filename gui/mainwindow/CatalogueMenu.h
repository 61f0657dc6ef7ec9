#pragma once

#include "engine/factory/VorbelInfo.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class wxMenu;

namespace kestro {

// One catalogue record as a menu entry: its place in the factory's list,
// its type id and names, and the key it sorts by (the path lower-cased).
struct CatalogueEntry {
    std::int32_t index = 0;
    std::string typeId;
    std::string displayName;
    std::string path;
    std::string sortKey;
};

// A module catalogue as a tree of category submenus: one item per record,
// id = base + index of the record in the factory's list. The menu keeps
// the type id of every item it made, so that an item still names the type
// it showed after the factory's list changed.
//
// GUI thread only.
class CatalogueMenu {
public:
    // base: id of the record at index 0; limit: the highest id given;
    // topId / nestedId: ids of the category items; tooMany: the error line
    // written once when records lie beyond the limit.
    CatalogueMenu(std::int32_t base, std::int32_t limit, std::int32_t topId, std::int32_t nestedId,
                  std::string tooMany);

    // Fills root (not owned) with the catalogue of list.
    void build(wxMenu* root, const std::vector<VorbelInfo>& list);
    // The submenu of a category path, made with its missing ancestors.
    wxMenu* menuFor(const std::string& path);

    // The type id of an item, or empty.
    std::string typeIdOf(std::int32_t id) const;
    std::size_t itemCount() const { return typeIds_.size(); }

    // The records in menu order: by sort key, then type id; of records
    // that the catalogue's order holds equal only the first in the list
    // stays. Pure.
    static std::vector<CatalogueEntry> sortedEntries(const std::vector<VorbelInfo>& list);
    // A label starting with one '&' gets every '&' doubled; others stay.
    static std::string escapeLabel(const std::string& label);

private:
    std::int32_t base_;
    std::int32_t limit_;
    std::int32_t topId_;
    std::int32_t nestedId_;
    std::string tooMany_;
    std::map<std::string, wxMenu*> menus_;
    std::map<std::int32_t, std::string> typeIds_;
};

} // namespace kestro
