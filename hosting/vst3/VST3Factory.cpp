// Scanning and the two cache files of the VST3 sub-factory:
//   vst3_x64.cache          one class per line, nine ";"-ended fields;
//   vst3filelist_x64.cache  path:size:mtime per bundle probed.
// An incremental update compares size and modification time and probes
// only new or changed bundles; a full rescan forgets everything.

#include "hosting/vst3/VST3Factory.h"

#include "engine/files/FileUtils.h"
#include "engine/files/StandardFolders.h"
#include "engine/util/StringUtils.h"
#include "hosting/vst2/VSTProbeClient.h"
#include "hosting/vst3/VorbelVST3.h"
#include "platform/log/TraceLog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kestro {

namespace {
namespace vst3factory {

bool testFoldersSet = false;
std::vector<std::string> testFolders;
std::string testCacheFolder;

bool statOf(const std::string& path, std::string& size, std::string& mtime) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    size = std::to_string(static_cast<long long>(st.st_size));
    mtime = std::to_string(static_cast<long long>(st.st_mtime));
    return true;
}

void makeFolders(const std::string& folder) {
    for (std::size_t i = 1; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/')
            ::mkdir(folder.substr(0, i).c_str(), 0755);
}

std::string dataFolder() {
    if (!testCacheFolder.empty())
        return testCacheFolder;
    std::string base;
    if (!getStandardFolder(kApplicationSupportFolder, kUserFolderDomain, base) || base.empty())
        return {};
    const std::string folder = base + "/Kestro/Vorbel";
    makeFolders(folder);
    return folder;
}

void appendLine(const std::string& file, const std::string& line) {
    if (file.empty())
        return;
    if (std::FILE* f = std::fopen(file.c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fputs("\n", f);
        std::fclose(f);
    }
}

std::string cut(const std::string& text) { return text.size() > 126 ? text.substr(0, 126) : text; }

} // namespace vst3factory
} // namespace

std::vector<std::string> VST3Factory::defaultFolders() {
    if (vst3factory::testFoldersSet)
        return vst3factory::testFolders;
    const char* home = std::getenv("HOME");
    return {home && *home ? std::string(home) + "/.vst3" : std::string(), "/usr/local/lib/vst3", "/usr/lib/vst3"};
}

void VST3Factory::setFoldersForTests(const std::vector<std::string>& folders) {
    vst3factory::testFoldersSet = true;
    vst3factory::testFolders = folders;
}

void VST3Factory::setCacheFolderForTests(const std::string& folder) { vst3factory::testCacheFolder = folder; }

void VST3Factory::resetTestSettings() {
    vst3factory::testFoldersSet = false;
    vst3factory::testFolders.clear();
    vst3factory::testCacheFolder.clear();
}

VST3Factory::VST3Factory() {
    TraceLog::info("VST3Factory init");
    const std::string folder = vst3factory::dataFolder();
    if (folder.empty()) {
        TraceLog::error("VST3 caches location fallback");
    } else {
        cachePath_ = folder + "/vst3_x64.cache";
        fileListPath_ = folder + "/vst3filelist_x64.cache";
        if (fileExists(cachePath_) && fileExists(fileListPath_)) {
            readCache();
            readFileList();
        }
    }
    buildList();
}

VST3Factory::~VST3Factory() { clear(); }

void VST3Factory::clear() {
    clearCatalogue();
    entries_.clear();
    classPaths_.clear();
    fileList_.clear();
    instanceCounters_.clear();
}

void VST3Factory::clearCatalogue() {
    catalogue_.clear();
    catalogueOrder_.clear();
    usedTreePaths_.clear();
}

void VST3Factory::readCache() {
    std::ifstream in(cachePath_, std::ios::binary);
    std::string line;
    while (getLine(in, line)) {
        VST3CacheEntry e;
        if (!parseVST3Entry(line, ';', e))
            continue;
        entries_.emplace(e.path, e);
        classPaths_[e.classId] = e.path;
    }
}

bool VST3Factory::parseFileListLine(const std::string& line, std::string& path, std::string& size,
                                    std::string& mtime) {
    const auto last = line.rfind(':');
    if (last == std::string::npos || last == 0)
        return false;
    const auto middle = line.rfind(':', last - 1);
    if (middle == std::string::npos || middle == 0)
        return false;
    path = line.substr(0, middle);
    size = line.substr(middle + 1, last - middle - 1);
    mtime = line.substr(last + 1);
    return true;
}

void VST3Factory::readFileList() {
    std::ifstream in(fileListPath_, std::ios::binary);
    std::string line;
    while (getLine(in, line)) {
        std::string path, size, mtime;
        if (parseFileListLine(line, path, size, mtime))
            fileList_.emplace(path, std::make_pair(size, mtime));
    }
}

void VST3Factory::saveCache() {
    TraceLog::info("Saving VST3 Cache");
    if (std::FILE* f = cachePath_.empty() ? nullptr : std::fopen(cachePath_.c_str(), "w")) {
        for (const auto& [path, e] : entries_) {
            std::fputs(joinVST3Entry(e, ';').c_str(), f);
            std::fputs("\n", f);
        }
        std::fclose(f);
    }
    TraceLog::info("Saving VST3 Cache done");
}

void VST3Factory::saveFileListCache() {
    TraceLog::info("Saving VST3 Filelist Cache");
    if (std::FILE* f = fileListPath_.empty() ? nullptr : std::fopen(fileListPath_.c_str(), "w")) {
        for (const auto& [path, st] : fileList_)
            std::fprintf(f, "%s:%s:%s\n", path.c_str(), st.first.c_str(), st.second.c_str());
        std::fclose(f);
    }
    TraceLog::info("Saving VST3 Filelist Cache done");
}

std::set<std::string> VST3Factory::collectBundles() const {
    std::set<std::string> all;
    for (const std::string& folder : defaultFolders())
        if (!folder.empty())
            findFilesByExtension(folder, "*.vst3", all, false);
    return all;
}

bool VST3Factory::internalUpdate() {
    probesRun_ = 0;
    std::set<std::string> seen, toProbe, toRemove;
    for (const std::string& path : collectBundles()) {
        auto it = fileList_.find(path);
        if (it == fileList_.end()) {
            toProbe.insert(path);
            continue;
        }
        seen.insert(path);
        std::string size, mtime;
        if (vst3factory::statOf(path, size, mtime) && (size != it->second.first || mtime != it->second.second)) {
            toRemove.insert(path);
            toProbe.insert(path);
        }
    }
    for (const auto& [path, st] : fileList_)
        if (!seen.count(path))
            toRemove.insert(path);
    if (toRemove.empty() && toProbe.empty())
        return false;
    for (const std::string& path : toRemove) {
        auto range = entries_.equal_range(path);
        for (auto it = range.first; it != range.second; ++it)
            classPaths_.erase(it->second.classId);
        entries_.erase(path);
        fileList_.erase(path);
    }
    saveCache();
    saveFileListCache();
    updateCache(toProbe);
    clearCatalogue();
    buildList();
    return true;
}

void VST3Factory::rebuild() {
    clearCatalogue();
    entries_.clear();
    classPaths_.clear();
    fileList_.clear();
    saveFileListCache();
    saveCache();
    probesRun_ = 0;
    updateCache(collectBundles());
    buildList();
}

void VST3Factory::updateCache(const std::set<std::string>& paths) {
    if (paths.empty())
        return;
    TraceLog::info("Updating VST3 cache .. in " + cachePath_ + " with " + std::to_string(paths.size()) +
                   " new entries.");
    const std::size_t before = entries_.size();
    std::string exceptions, others, duplicates;
    for (const std::string& path : paths) {
        // Listed before the probe: a crash or hang cannot make it probed again.
        std::string size, mtime;
        if (vst3factory::statOf(path, size, mtime)) {
            fileList_[path] = {size, mtime};
            vst3factory::appendLine(fileListPath_, path + ":" + size + ":" + mtime);
        }
        ++probesRun_;
        VSTProbeClient::Result result = VSTProbeClient::probeVST3(path);
        using Outcome = VSTProbeClient::Outcome;
        if (result.outcome == Outcome::Exception) {
            exceptions += result.message + " in: " + path + "\n";
            continue;
        }
        if (result.outcome != Outcome::Records) {
            TraceLog::error("VST3: " + path + " " + result.message);
            others += "Unknown exception while querying " + path + ". It will not be used.\n";
            continue;
        }
        for (const std::string& line : result.vst3Lines) {
            VST3CacheEntry e;
            if (!parseVST3Entry(line, '\t', e))
                continue;
            if (classPaths_.count(e.classId)) {
                duplicates += "Duplicate ID: " + e.classId + " ( " + path + " )\n";
                continue;
            }
            entries_.emplace(e.path, e);
            classPaths_[e.classId] = e.path;
            vst3factory::appendLine(cachePath_, joinVST3Entry(e, ';'));
        }
    }
    std::string message = std::to_string(entries_.size() - before) + " VST3 plugin(s) found";
    if (!exceptions.empty() || !others.empty() || !duplicates.empty())
        message += "\n\nThese VST3 problems were encountered: \n\n" + exceptions + others + duplicates;
    TraceLog::info(message);
    if (message.size() > 255)
        message = message.substr(0, 225) + "... [more in vorbel.log file]";
    lastMessage_ = message;
}

void VST3Factory::buildList() {
    for (const auto& [bundle, e] : entries_) {
        std::string name = e.name;
        std::string path = std::string(e.instrument == 1 ? "VST3 Instruments\t" : "VST3\t") + e.vendor + "\t" + name;
        if (e.ioVariant == 1) {
            const std::string label = e.inputs == -1 && e.outputs == -1
                                          ? std::string("default ins default outs")
                                          : std::to_string(e.inputs) + " ins " + std::to_string(e.outputs) + " outs";
            path += "\t" + label;
            name += " " + label;
        }
        if (usedTreePaths_.count(path)) {
            std::string triedPath, triedName;
            for (int k = 1;; ++k) {
                triedPath = path + "_" + std::to_string(k);
                triedName = name + "_" + std::to_string(k);
                if (!usedTreePaths_.count(triedPath))
                    break;
            }
            path = triedPath;
            name = triedName;
        }
        usedTreePaths_.insert(path);
        if (catalogue_.count(e.classId))
            continue;
        catalogue_.emplace(e.classId, std::make_pair(VorbelInfo(e.classId, name, path, e.vendor, false), e.path));
        catalogueOrder_.push_back(e.classId);
    }
}

void VST3Factory::getList(std::vector<VorbelInfo>& list) {
    TraceLog::info("VST3Factory size: " + std::to_string(catalogue_.size()));
    for (const std::string& id : catalogueOrder_)
        list.push_back(catalogue_.at(id).first);
}

void VST3Factory::relist() {
    clearCatalogue();
    buildList();
}

Vorbel* VST3Factory::create(VorbelContext* context, const std::string& typeId) {
    const std::int32_t n = instanceCounters_[typeId]++;
    auto found = catalogue_.find(typeId);
    if (found == catalogue_.end())
        return nullptr;
    const VorbelInfo& info = found->second.first;
    auto* module = new VorbelVST3(typeId, info.displayName, info.altName, found->second.second);
    module->setContext(context);
    char name[256];
    std::snprintf(name, sizeof name, "%s_%d", info.displayName.c_str(), n);
    module->setName(vst3factory::cut(name));
    return module;
}

} // namespace kestro
