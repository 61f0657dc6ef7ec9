/*
 * Starts the group library and prints either its palette entries or how it differs from a
 * catalogue at a URL, as tab-separated rows. runGroupCommand picks the command by its first
 * argument. Both commands get the library from startLibrary and must call Factory::release on each
 * way out, since that is when the library's cache is written; the library pointer is not to be
 * used after it.
 */
#include "tools/vorbelctl/GroupCommands.h"

#include "engine/factory/Factory.h"
#include "engine/files/FileUtils.h"
#include "persistence/groups/CatalogSerializer.h"
#include "persistence/groups/GroupFactory.h"
#include "tools/vorbelctl/VorbelctlCommand.h"

#include <cstdio>
#include <map>
#include <ostream>

namespace kestro::vorbelctl {

namespace group_commands {

// "A\tB\tC" -> "A / B / C"
std::string levels(const std::string& path) {
    // The output rows use tabs between columns, so a path printed with its own tabs would shift
    // the columns after it.
    std::string shown;
    for (char c : path)
        shown += c == '\t' ? std::string(" / ") : std::string(1, c);
    return shown;
}

std::string version(const CatalogEntry& entry) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u", entry.versionMajor, entry.versionMinor);
    return text;
}

// The library as the plug-in's start-up leaves it; the user's groups
// folder made first, as the application does.
GroupFactory* startLibrary() {
    if (const std::string folder = GroupFactory::userGroupsFolder(); !folder.empty())
        createFolder(folder, true);
    registerGroupFactory();
    Factory* factory = Factory::get();
    return factory ? dynamic_cast<GroupFactory*>(factory->getSubFactory(FactorySlot::Group)) : nullptr;
}

int listGroups(std::ostream& out, std::ostream& err) {
    GroupFactory* library = startLibrary();
    if (!library) {
        err << "vorbelctl: groups: no group library\n";
        Factory::release();
        return VorbelctlCommand::kFailed;
    }
    std::vector<VorbelInfo> list;
    library->getList(list);
    // The palette list carries no file, so files are looked up by type id and path together. The
    // newline between the two keeps \"ab\" + \"c\" apart from \"a\" + \"bc\". If two catalogue
    // entries share a key, the later one's URL is kept.
    std::map<std::string, std::string> files;
    for (const CatalogEntry& entry : library->catalog())
        files[GroupFactory::paletteEntryOf(entry).typeId + '\n' + GroupFactory::paletteEntryOf(entry).path] =
            entry.url;
    // An entry without a match in the catalogue gets an empty last column, because operator[]
    // inserts an empty string.
    for (const VorbelInfo& info : list)
        out << info.typeId << '\t' << info.displayName << '\t' << levels(info.path) << '\t'
            << files[info.typeId + '\n' + info.path] << '\n';
    // The library writes its catalogue cache on the way out.
    Factory::release();
    return out ? VorbelctlCommand::kOk : VorbelctlCommand::kFailed;
}

int compareCatalog(const std::string& url, std::ostream& out, std::ostream& err) {
    GroupFactory* library = startLibrary();
    if (!library) {
        err << "vorbelctl: catalog: no group library\n";
        Factory::release();
        return VorbelctlCommand::kFailed;
    }
    Catalog remote, upgradable, added;
    int code = VorbelctlCommand::kOk;
    // A failed load or comparison throws. It is caught here so that the release below still runs
    // and the command returns a code.
    try {
        CatalogSerializer::load(url, remote, true);
        compareCatalogs(library->catalog(), remote.begin(), remote.end(), upgradable, added);
        // The pairs hold pointers, so the catalogues are not copied. Upgradable rows come before
        // new ones.
        for (const auto& [word, rows] : {std::pair{"upgradable", &upgradable}, std::pair{"new", &added}})
            for (const CatalogEntry& entry : *rows)
                out << word << '\t' << entry.type << '\t' << entry.name << '\t' << version(entry) << '\t' << entry.url
                    << '\n';
        if (upgradable.empty() && added.empty())
            out << "Everything is up to date\n";
    } catch (const std::exception& failure) {
        err << "vorbelctl: catalog: " << failure.what() << "\n";
        code = VorbelctlCommand::kFailed;
    }
    Factory::release();
    return code;
}

} // namespace group_commands

int runGroupCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Extra words after \"groups\" make this fall through to -1, as if the command were unknown,
    // while \"catalog\" with a wrong count is answered with the usage text.
    if (args.size() == 1 && args[0] == "groups")
        return group_commands::listGroups(out, err);
    if (!args.empty() && args[0] == "catalog") {
        if (args.size() != 2) {
            err << VorbelctlCommand::usage() << "\n";
            return VorbelctlCommand::kBadUsage;
        }
        return group_commands::compareCatalog(args[1], out, err);
    }
    return -1;
}

} // namespace kestro::vorbelctl
