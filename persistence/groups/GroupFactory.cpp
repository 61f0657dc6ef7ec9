// The group library's folders, caches and scans. A scan lists the .vgrp
// files of every group folder; the incremental update compares that list
// with groupsfilelist.cache by size and modification second (as texts),
// drops the catalogue entries of changed and vanished files, reads the
// changed and new ones again and appends them.

#include "persistence/groups/GroupFactory.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/factory/BasicVorbelsFactory.h"
#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Factory.h"
#include "engine/files/FileUtils.h"
#include "engine/files/StandardFolders.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "persistence/XMLSerializer.h"
#include "persistence/groups/CatalogSerializer.h"
#include "platform/log/TraceLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace kestro {

namespace group_factory {

GroupFactory* theLibrary = nullptr;

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string applicationFolder(int domain) {
    std::string support;
    if (!getStandardFolder(kApplicationSupportFolder, domain, support) || support.empty())
        return {};
    return support + "/Kestro/Vorbel";
}

// "\t" as two characters (backslash, t) becomes one TAB.
std::string treeLevels(const std::string& displayPath) {
    std::string path;
    for (std::size_t i = 0; i < displayPath.size(); ++i) {
        if (displayPath[i] == '\\' && i + 1 < displayPath.size() && displayPath[i + 1] == 't') {
            path += '\t';
            ++i;
        } else {
            path += displayPath[i];
        }
    }
    return path;
}

// text less a last UTF-8 character that a cut left without all its bytes:
// a name ending in half a character is no UTF-8 text.
std::string withoutCutCharacter(std::string text) {
    std::size_t lead = text.size();
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return text;
    const auto first = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (text.size() - (lead - 1) < length)
        text.resize(lead - 1);
    return text;
}

// A group file may name any type identifier; one of a built-in module
// would take that type over (every layout's modules of it made from the
// file), and removing the group would take it away.
bool leftOut(const CatalogEntry& entry) {
    if (GroupFactory::takesType(entry.type))
        return false;
    TraceLog::error("GroupFactory: " + entry.url + " names the built-in module type " + entry.type + ", left out");
    return true;
}

void leaveOutBuiltinTypes(Catalog& entries) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), leftOut), entries.end());
}

} // namespace group_factory

using namespace group_factory;

GroupFactory& GroupFactory::instance() {
    if (!theLibrary)
        theLibrary = new GroupFactory();
    return *theLibrary;
}

GroupFactory* GroupFactory::get() { return theLibrary; }

std::uint32_t GroupFactory::nestedGroupBudget = GroupFactory::kNestedGroupBudget;

void GroupFactory::release() {
    GroupFactory* doomed = theLibrary;
    theLibrary = nullptr;
    delete doomed;
}

GroupFactory::GroupFactory() {
    findFolders();
    startUp();
}

GroupFactory::~GroupFactory() {
    if (!cleared_)
        clear();
    if (theLibrary == this)
        theLibrary = nullptr;
}

std::string GroupFactory::userGroupsFolder() {
    const std::string user = applicationFolder(kUserFolderDomain);
    return user.empty() ? std::string() : user + "/groups";
}

void GroupFactory::findFolders() {
    std::string base;
    readConfigString(kCfgApplicationBaseDir, base);
    if (isFolder(base + "/groups"))
        folders_.push_back(base + "/groups");
    const std::string user = applicationFolder(kUserFolderDomain);
    if (!user.empty()) {
        folders_.push_back(user + "/groups");
        cacheFile_ = user + "/groups.cache";
        fileListFile_ = user + "/groupsfilelist.cache";
    } else {
        TraceLog::info("Groups caches location fallback");
        TraceLog::error("Groups caches location fallback");
    }
    if (const std::string local = applicationFolder(kLocalFolderDomain); !local.empty())
        folders_.push_back(local + "/groups");
}

void GroupFactory::startUp() {
    if (!cacheFile_.empty() && fileExists(cacheFile_) && fileExists(fileListFile_)) {
        if (CatalogSerializer::load(cacheFile_, entries_, false)) {
            leaveOutBuiltinTypes(entries_);
            GroupFileList::read(fileListFile_, fileList_);
            update();
            buildPaletteEntries();
            return;
        }
        // With the file list it would hide every group whose file did not
        // change since, until someone asks for a rescan.
        TraceLog::error("GroupFactory: " + cacheFile_ + " cannot be read, the group folders are read again");
        entries_.clear();
    }
    rescan(false);
    saveFileListCache();
}

std::set<std::string> GroupFactory::scanFolders() const {
    std::set<std::string> paths;
    for (const std::string& folder : folders_)
        findFilesByExtension(folder, "*.vgrp", paths, false);
    return paths;
}

void GroupFactory::rebuild() { rescan(true); }

void GroupFactory::rescan(bool countNone) {
    cleared_ = false;
    const std::set<std::string> paths = scanFolders();
    fileList_.clear();
    for (const std::string& path : paths) {
        GroupFileList::Stat stat;
        if (GroupFileList::statOf(path, stat))
            fileList_[path] = stat;
    }
    saveFileListCache();
    // At start-up a count of none is only logged: a modal box would hold
    // the host's start until someone closes it.
    entries_ = CatalogSerializer::buildFromFiles(paths, true, countNone || !paths.empty());
    leaveOutBuiltinTypes(entries_);
    buildPaletteEntries();
}

void GroupFactory::update() {
    cleared_ = false;
    std::set<std::string> toAdd, toRemove, seen;
    for (const std::string& path : scanFolders()) {
        const auto listed = fileList_.find(path);
        if (listed == fileList_.end()) {
            toAdd.insert(path);
            continue;
        }
        seen.insert(path);
        GroupFileList::Stat stat;
        if (GroupFileList::statOf(path, stat) && stat != listed->second) {
            toRemove.insert(path);
            toAdd.insert(path);
        }
    }
    for (const auto& [path, stat] : fileList_)
        if (!seen.count(path))
            toRemove.insert(path);
    if (toAdd.empty() && toRemove.empty())
        return;
    if (!toRemove.empty()) {
        for (const std::string& path : toRemove) {
            const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                            [&path](const CatalogEntry& e) { return e.url == path; });
            if (entry != entries_.end())
                entries_.erase(entry);
            fileList_.erase(path);
        }
        saveFileListCache();
    }
    if (!toAdd.empty()) {
        // A file the list could not hold (a line break in its path) comes
        // here at every start while its entry is still in the catalogue.
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [&toAdd](const CatalogEntry& e) { return toAdd.count(e.url) != 0; }),
                       entries_.end());
        for (CatalogEntry& entry : CatalogSerializer::buildFromFiles(toAdd, false, false)) {
            GroupFileList::Stat stat;
            if (GroupFileList::statOf(entry.url, stat)) {
                fileList_[entry.url] = stat;
                GroupFileList::append(fileListFile_, entry.url, stat);
            }
            // Listed all the same: it is not read again until it changes.
            if (!leftOut(entry))
                entries_.push_back(std::move(entry));
        }
    }
    writeCatalogCache();
}

bool GroupFactory::internalUpdate() {
    update();
    buildPaletteEntries();
    return true;
}

bool GroupFactory::takesType(const std::string& typeId) {
    // The older names of built-in types too: old layouts create by them.
    return BuiltinCatalogue::find(typeId) == nullptr &&
           BasicVorbelsFactory::buildLegacyAliases(nullptr).count(typeId) == 0;
}

bool GroupFactory::isGroupFileName(const std::string& path) {
    static constexpr char kExtension[] = ".vgrp";
    constexpr std::size_t length = sizeof kExtension - 1;
    const auto slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.size() - start > length && path.compare(path.size() - length, length, kExtension) == 0;
}

VorbelInfo GroupFactory::paletteEntryOf(const CatalogEntry& entry) {
    const std::string typeId = entry.type.empty() ? "group.unknown." + entry.name : entry.type;
    const std::string path = entry.displayPath.empty() ? "Groups\t" + entry.name : treeLevels(entry.displayPath);
    return VorbelInfo(typeId, entry.name, path, std::string(), true);
}

void GroupFactory::buildPaletteEntries() {
    palette_.clear();
    for (const CatalogEntry& entry : entries_)
        palette_[paletteEntryOf(entry)] = entry.url;
}

void GroupFactory::saveFileListCache() { GroupFileList::write(fileListFile_, fileList_); }

void GroupFactory::writeCatalogCache() { CatalogSerializer::write(entries_, cacheFile_); }

void GroupFactory::getList(std::vector<VorbelInfo>& list) {
    list.reserve(list.size() + palette_.size());
    TraceLog::info("GroupFactory size: " + std::to_string(palette_.size()));
    for (const auto& [info, path] : palette_)
        list.push_back(info);
}

Vorbel* GroupFactory::create(VorbelContext* context, const std::string& typeId) {
    const std::uint32_t n = instanceCounts_[typeId]++;
    const auto found = std::find_if(palette_.begin(), palette_.end(),
                                    [&typeId](const auto& slot) { return slot.first.typeId == typeId; });
    if (found == palette_.end())
        return nullptr;
    const VorbelInfo info = found->first;
    const std::string file = found->second;
    if (!fileExists(file))
        return nullptr;
    // A group that holds a module of its own type would load itself until
    // the stack runs out.
    if (std::find(loading_.begin(), loading_.end(), file) != loading_.end()) {
        TraceLog::error("GroupFactory::create: " + file + " holds a module of its own type, " + typeId +
                        " not created inside it");
        return nullptr;
    }
    if (loading_.empty()) {
        nestedMade_ = 0;
    } else if (nestedMade_ >= nestedGroupBudget) {
        // Said once for the whole creation; the groups past it are left out.
        if (nestedMade_++ == nestedGroupBudget)
            TraceLog::error("GroupFactory::create: " + loading_.front() + " makes more than " +
                            std::to_string(nestedGroupBudget) + " library groups, " + typeId +
                            " and the groups after it are not created inside it");
        return nullptr;
    }
    ++nestedMade_;
    std::vector<Vorbel*> windows;
    XMLSerializer serializer;
    serializer.applyOffline = false;
    std::unique_ptr<VorbelGroup> group;
    {
        loading_.push_back(file);
        struct Reading {
            std::vector<std::string>& files;
            ~Reading() { files.pop_back(); }
        } reading{loading_};
        group.reset(serializer.load(file, context, &windows));
    }
    if (!group)
        return nullptr;
    for (Vorbel* module : windows) {
        if (Parameter* open = module ? module->getParameter(ParamOpenUI) : nullptr) {
            module->setParameter(open, true);
            module->fireParameterUpdate(open, true);
        }
    }
    group->setTypeId(typeId);
    group->finishLoad();
    char name[127];
    std::snprintf(name, sizeof name, "%s_%u", group->getName().c_str(), static_cast<unsigned>(n));
    group->setTypeName(info.displayName);
    group->applyName(withoutCutCharacter(name));
    return group.release();
}

bool GroupFactory::addGroup(const std::string& path, CatalogEntry& entry) {
    Catalog read = CatalogSerializer::buildFromFiles({path}, false, false);
    if (read.empty())
        return false;
    const CatalogEntry added = read.front();
    if (leftOut(added))
        return false;
    cleared_ = false;
    // What the file held before goes too (a group saved or downloaded over
    // another one): left, its type would create the new file's group, and
    // the Group Manager's rows would stop matching the catalogue.
    const auto replaced = [&added](const CatalogEntry& e) {
        return e.url == added.url || (!added.type.empty() && e.type == added.type);
    };
    // A file no scan finds leaves the library at the next update: the files
    // of its type it replaced must then be read again, which the file list
    // would prevent while it holds them as read.
    if (!inFolders(path)) {
        bool forgotten = false;
        for (const CatalogEntry& e : entries_)
            if (e.url != path && replaced(e))
                forgotten = fileList_.erase(e.url) > 0 || forgotten;
        if (forgotten)
            saveFileListCache();
    }
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), replaced), entries_.end());
    entries_.push_back(added);
    writeCatalogCache();
    entry = added;
    const PaletteMap old = palette_;
    buildPaletteEntries();
    GroupFileList::Stat stat;
    if (GroupFileList::statOf(path, stat)) {
        fileList_[path] = stat;
        GroupFileList::append(fileListFile_, path, stat);
    }
    tellPaletteChanges(old, paletteEntryOf(added));
    return true;
}

bool GroupFactory::inFolders(const std::string& path) const {
    return std::any_of(folders_.begin(), folders_.end(), [&path](const std::string& folder) {
        return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
               path[folder.size()] == '/';
    });
}

void GroupFactory::removeGroup(const std::string& path) {
    // By the file, not by its type: a copy of a group file has the type of
    // the original, which stays.
    const std::size_t before = entries_.size();
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&path](const CatalogEntry& e) { return e.url == path; }),
                   entries_.end());
    if (entries_.size() != before) {
        const PaletteMap old = palette_;
        buildPaletteEntries();
        tellPaletteChanges(old, std::nullopt);
    }
    if (fileList_.erase(path) > 0)
        saveFileListCache();
    writeCatalogCache();
}

void GroupFactory::tellPaletteChanges(const PaletteMap& old, const std::optional<VorbelInfo>& fresh) {
    Factory* factory = Factory::getIfConstructed();
    if (!factory)
        return;
    std::set<std::string> goneTypes;
    for (const auto& [info, file] : old) {
        if (palette_.count(info))
            continue;
        goneTypes.insert(info.typeId);
        factory->removeType(info, this);
    }
    // The factory forgets a removed type id as a whole: slots left under it
    // are registered again, as are those now taken by another file.
    for (const auto& [info, file] : palette_) {
        const auto was = old.find(info);
        const bool sameKey = fresh && !lessString(info, *fresh) && !lessString(*fresh, info);
        if (sameKey || goneTypes.count(info.typeId) || was == old.end() || was->second != file)
            factory->addType(this, info);
    }
}

void GroupFactory::clear() {
    instanceCounts_.clear();
    palette_.clear();
    writeCatalogCache();
    // The file list goes with the catalogue: lines another program appended
    // for groups this one never read would mark them as read, and the
    // catalogue just written does not hold them.
    saveFileListCache();
    fileList_.clear();
    entries_.clear();
    cleared_ = true;
}

bool registerGroupFactory() {
    SubFactoryProvider provider;
    provider.create = [] { return static_cast<VorbelFactory*>(&GroupFactory::instance()); };
    // The library's destructor writes the catalogue cache itself.
    provider.destroy = [](VorbelFactory*) { GroupFactory::release(); };
    return Factory::setProvider(FactorySlot::Group, provider);
}

} // namespace kestro
