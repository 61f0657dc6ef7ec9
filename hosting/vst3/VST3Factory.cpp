// Scanning and the two cache files of the VST3 sub-factory:
//   vst3_x64.cache          one class per line, nine ";"-ended fields;
//   vst3filelist_x64.cache  path:size:mtime per bundle probed.
// An incremental update compares size and modification time and probes
// only new or changed bundles; a full rescan forgets everything.

#include "hosting/vst3/VST3Factory.h"

#include "engine/files/FileUtils.h"
#include "engine/files/StandardFolders.h"
#include "engine/util/StringUtils.h"
#include "hosting/scan/CachePathText.h"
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

// Kept apart from the list, so that a test can set an empty list and have no folder searched.
bool testFoldersSet = false;
std::vector<std::string> testFolders;
std::string testCacheFolder;

std::string dataFolder() { return testCacheFolder.empty() ? PluginScanFactory::dataFolder() : testCacheFolder; }

// Counts bytes: a 200-byte text keeps its first 126, a shorter one comes back whole.
std::string cut(const std::string& text) { return text.size() > 126 ? text.substr(0, 126) : text; }

} // namespace vst3factory
} // namespace

std::vector<std::string> VST3Factory::defaultFolders() {
    if (vst3factory::testFoldersSet)
        return vst3factory::testFolders;
    const char* home = std::getenv("HOME");
    // Without HOME the first place holds an empty string, which keeps the other folders at their
    // positions; collectFiles skips it.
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

// Fills the lists from the caches without probing any bundle. With no data folder both cache paths
// stay empty and the catalogue starts empty.
VST3Factory::VST3Factory() : PluginScanFactory("VST3") {
    TraceLog::info("VST3Factory init");
    const std::string folder = vst3factory::dataFolder();
    if (folder.empty()) {
        TraceLog::error("VST3 caches location fallback");
    } else {
        cachePath_ = folder + "/vst3_x64.cache";
        fileListPath_ = folder + "/vst3filelist_x64.cache";
        // Both files or neither: the entries say what a bundle holds, the file list says which
        // size and time that was learnt from, and one without the other cannot show what is up to
        // date.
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

// Drops only what buildList derives. entries_ and the instance counters stay, so after a relist
// the numbering of new modules goes on where it was.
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
        // One bundle may hold several classes, hence a multimap keyed by path; classPaths_ is the
        // way back from a class id to its bundle.
        entries_.emplace(e.path, e);
        classPaths_[e.classId] = e.path;
    }
}

bool VST3Factory::parseFileListLine(const std::string& line, std::string& path, std::string& size,
                                    std::string& mtime) {
    return splitFileListLine(line, ':', path, size, mtime);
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
    std::string text;
    // The map is sorted by path, so a rewritten cache keeps the classes of a bundle together,
    // while the lines addEntries appends stand in the order of probing.
    for (const auto& [path, e] : entries_)
        text += joinVST3Entry(e, ';') + "\n";
    if (replaceCache(cachePath_, text))
        TraceLog::info("Saving VST3 Cache done");
}

void VST3Factory::saveFileListCache() {
    TraceLog::info("Saving VST3 Filelist Cache");
    std::string text;
    for (const auto& [path, st] : fileList_)
        text += escapeCachePath(path) + ":" + st.first + ":" + st.second + "\n";
    if (replaceCache(fileListPath_, text))
        TraceLog::info("Saving VST3 Filelist Cache done");
}

std::set<std::string> VST3Factory::collectFiles() {
    // A set, so a path found through two folders is listed once.
    std::set<std::string> all;
    for (const std::string& folder : defaultFolders())
        if (!folder.empty())
            findFilesByExtension(folder, "*.vst3", all, false);
    return all;
}

void VST3Factory::forgetFile(const std::string& path) {
    // The class ids are known only through the entries, so they are taken out of classPaths_
    // before the entries go. An id left behind would make addEntries reject the same bundle as a
    // duplicate when it is probed again.
    auto range = entries_.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
        classPaths_.erase(it->second.classId);
    entries_.erase(path);
}

void VST3Factory::forgetAll() {
    entries_.clear();
    classPaths_.clear();
}

void VST3Factory::appendFileListLine(const std::string& path, const std::string& size, const std::string& mtime) {
    appendLine(fileListPath_, escapeCachePath(path) + ":" + size + ":" + mtime);
}

VSTProbeClient::Result VST3Factory::probe(const std::string& path) { return VSTProbeClient::probeVST3(path); }

// The probe's own message goes to the log only; the returned text names just the bundle.
std::string VST3Factory::failureLine(const VSTProbeClient::Result& result, const std::string& path) {
    TraceLog::error("VST3: " + path + " " + result.message);
    return "Unknown exception while querying " + path + ". It will not be used.\n";
}

// Takes over the classes a probe reported. The first bundle to bring a class id keeps it; a later
// one, even from the same bundle, only adds a line to duplicates. The path argument serves that
// text alone, as the stored path comes from the parsed line.
void VST3Factory::addEntries(const VSTProbeClient::Result& result, const std::string& path,
                             std::string& duplicates) {
    for (const std::string& line : result.vst3Lines) {
        VST3CacheEntry e;
        // The helper's lines are separated by tabs, the cache by ";", so each entry is parsed with
        // one and written again with the other.
        if (!parseVST3Entry(line, '\t', e))
            continue;
        if (classPaths_.count(e.classId)) {
            duplicates += "Duplicate ID: " + e.classId + " ( " + path + " )\n";
            continue;
        }
        entries_.emplace(e.path, e);
        classPaths_[e.classId] = e.path;
        // Written as soon as it is accepted, so the cache file grows with entries_ and does not
        // wait for saveCache.
        appendLine(cachePath_, joinVST3Entry(e, ';'));
    }
}

// Adds to the catalogue and does not empty it: a class id already present is skipped. Changed
// entries therefore show only after clearCatalogue, which relist calls first.
void VST3Factory::buildList() {
    for (const auto& [bundle, e] : entries_) {
        std::string name = e.name;
        // Tabs separate the levels of the tree path: an instrument "Pad" of vendor "Acme" becomes
        // "VST3 Instruments", "Acme", "Pad".
        std::string path = std::string(e.instrument == 1 ? "VST3 Instruments\t" : "VST3\t") + e.vendor + "\t" + name;
        if (e.ioVariant == 1) {
            // The label is one more tree level and also part of the name: with 2 inputs and 2
            // outputs "Pad" becomes "Pad 2 ins 2 outs".
            const std::string label = e.inputs == -1 && e.outputs == -1
                                          ? std::string("default ins default outs")
                                          : std::to_string(e.inputs) + " ins " + std::to_string(e.outputs) + " outs";
            path += "\t" + label;
            name += " " + label;
        }
        if (usedTreePaths_.count(path)) {
            std::string triedPath, triedName;
            // Looks for the first free number, from 1. Three classes with the same path ending in
            // "Pad" end in "Pad", "Pad_1" and "Pad_2", and their names get the same suffix.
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
    // catalogue_ is sorted by class id, so catalogueOrder_ supplies the order of buildList. at()
    // relies on buildList filling both together and clearCatalogue emptying both.
    for (const std::string& id : catalogueOrder_)
        list.push_back(catalogue_.at(id).first);
}

void VST3Factory::relist() {
    clearCatalogue();
    buildList();
}

// Makes a module for a catalogue entry, or null for an unknown type id. The factory keeps no
// pointer to the module, so it is the caller's to delete.
Vorbel* VST3Factory::create(VorbelContext* context, const std::string& typeId) {
    // The number before the increment is used, so the first module of a "Pad" is named "Pad_0" and
    // the second "Pad_1". The count is per type id.
    const std::int32_t n = instanceCounters_[typeId]++;
    auto found = catalogue_.find(typeId);
    if (found == catalogue_.end())
        return nullptr;
    const VorbelInfo& info = found->second.first;
    // The last argument is the path of the bundle that holds the class.
    auto* module = new VorbelVST3(typeId, info.displayName, info.altName, found->second.second);
    module->setContext(context);
    char name[256];
    std::snprintf(name, sizeof name, "%s_%d", info.displayName.c_str(), n);
    module->setName(vst3factory::cut(name));
    return module;
}

} // namespace kestro
