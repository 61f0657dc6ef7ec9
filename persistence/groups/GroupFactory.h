#pragma once

#include "engine/factory/VorbelFactory.h"
#include "persistence/groups/CatalogEntry.h"
#include "persistence/groups/GroupFileList.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestro {

// The group library: every saved group file (.vgrp) in the group folders
// is a module type of the palette. Creating one loads its file into a new
// group named "<name>_<n>", n counting the creations of that type.
//
// Two caches in the user's application folder spare start-up the reading
// of every file: "groups.cache", the catalogue in the Catalog XML, and
// "groupsfilelist.cache", size and time of every file read. A start with
// both reads them and then only the files that were added, changed or
// removed since; without them it rescans all, with the progress box.
// groups.cache is written after every change and at the end (clear), the
// file list with it at the end, so that the two agree whatever other
// programs with the library wrote meanwhile.
//
// Process-wide, owned by the root Factory's Group slot (registerGroupFactory).
// GUI thread only; no lock of its own.
class GroupFactory : public VorbelFactory {
public:
    // Builds the library on first use (folders, caches, scan).
    static GroupFactory& instance();
    // The library when it exists.
    static GroupFactory* get();
    // Deletes it (its destructor writes groups.cache).
    static void release();

    ~GroupFactory() override;

    void getList(std::vector<VorbelInfo>& list) override;
    // A new group of typeId loaded from its file, or null (unknown type,
    // vanished or unreadable file, a file that is being loaded already:
    // one naming its own type inside, directly or through others, or one
    // past the nested budget). Every call counts, found or not.
    Vorbel* create(VorbelContext* context, const std::string& typeId) override;

    // Library groups one creation may make, counting those its file holds
    // through other library groups: each level multiplies, so a few small
    // files holding ten of the next would ask for millions. Tests lower it.
    static constexpr std::uint32_t kNestedGroupBudget = 1024;
    static std::uint32_t nestedGroupBudget;

    // Full rescan; writes groupsfilelist.cache, not groups.cache.
    void rebuild() override;
    // Writes groups.cache and groupsfilelist.cache and empties the library.
    void clear() override;
    // Incremental update from the file list.
    bool internalUpdate() override;

    // Reads one group file into the library, replacing the entries of its
    // type and the file's own earlier entry; entry receives the new one.
    // A file outside the group folders stays until the next update, which
    // reads the files it replaced again. False (nothing changed) when the
    // file holds no group or its type is one a group may not take
    // (takesType).
    bool addGroup(const std::string& path, CatalogEntry& entry);
    // Forgets the file's entries (the file itself is the caller's); another
    // file of the same type keeps its own.
    void removeGroup(const std::string& path);

    const Catalog& catalog() const { return entries_; }
    const std::vector<std::string>& folders() const { return folders_; }
    const std::string& cacheFile() const { return cacheFile_; }
    const std::string& fileListFile() const { return fileListFile_; }
    // The user's groups folder (downloads go there); empty when unknown.
    static std::string userGroupsFolder();

    // False for a type identifier a group may not take: a built-in module's
    // or an older name of one.
    static bool takesType(const std::string& typeId);
    // The palette record of a catalogue entry.
    static VorbelInfo paletteEntryOf(const CatalogEntry& entry);
    // True when the last component of path is a name the folder scan takes:
    // ".vgrp" after at least one other character (".vgrp" alone is a
    // hidden name without an extension).
    static bool isGroupFileName(const std::string& path);

private:
    GroupFactory();
    void findFolders();
    void startUp();
    // The full rescan; countNone: "0 groups found" in a box too.
    void rescan(bool countNone);
    std::set<std::string> scanFolders() const;
    // True when path lies in one of the group folders, as the scan names
    // the files there.
    bool inFolders(const std::string& path) const;
    void update();
    void buildPaletteEntries();
    void saveFileListCache();
    void writeCatalogCache();
    using PaletteMap = std::map<VorbelInfo, std::string, VorbelInfoLess>;
    // Tells the root factory what changed since old; fresh (the entry just
    // added) is registered again even when unchanged.
    void tellPaletteChanges(const PaletteMap& old, const std::optional<VorbelInfo>& fresh);

    Catalog entries_;
    std::map<std::string, std::uint32_t> instanceCounts_;
    std::vector<std::string> folders_;
    PaletteMap palette_;
    GroupFileList::Map fileList_;
    // The files create is reading, outermost first.
    std::vector<std::string> loading_;
    // Groups the outermost create under way has made, itself included.
    std::uint32_t nestedMade_ = 0;
    std::string cacheFile_;
    std::string fileListFile_;
    // clear ran and nothing was read since: a second clear writes nothing.
    bool cleared_ = false;
};

// Puts the library into the root Factory's Group slot (before the Factory
// is built).
bool registerGroupFactory();

} // namespace kestro
