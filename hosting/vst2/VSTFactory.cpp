// Scanning and the three cache files of the VST2 sub-factory:
//   vst_x64.cache          one record per line, eleven ";"-ended fields;
//   vstfilelist_x64.cache  path:size:mtime per library listed;
//   vstfilelist2_x64.cache path,size,mtime, the same entries.
// Paths are escaped (CachePathText) so that any path comes back as it was.
// An incremental update compares size and modification time and probes
// only new or changed libraries; a full rescan forgets everything.

#include "hosting/vst2/VSTFactory.h"

#include "engine/config/Config.h"
#include "engine/files/FileUtils.h"
#include "engine/files/StandardFolders.h"
#include "engine/util/StringUtils.h"
#include "hosting/scan/CachePathText.h"
#include "hosting/vst2/VSTHostContext.h"
#include "hosting/vst2/VSTProbe.h"
#include "hosting/vst2/VSTProbeClient.h"
#include "platform/log/TraceLog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kestro {

namespace {
namespace vstfactory {

// A separate flag, so that tests can also set an empty folder list and have nothing searched.
bool testFoldersSet = false;
std::vector<std::string> testFolders;
std::string testCacheFolder;

// An empty test folder means no override, and the base class's folder is used.
std::string dataFolder() { return testCacheFolder.empty() ? PluginScanFactory::dataFolder() : testCacheFolder; }

// Cuts the next field ended by ';' from line at pos.
bool cutField(const std::string& line, std::size_t& pos, std::string& out) {
    // Without a closing ';' both pos and out stay as they were, so the caller can still take the
    // rest of the line. For "a;b" from 0 the first call gives "a" and moves pos to 2; the second
    // returns false.
    const auto end = line.find(';', pos);
    if (end == std::string::npos)
        return false;
    out = line.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

} // namespace vstfactory
} // namespace

std::vector<std::string> VSTFactory::defaultFolders() {
    if (vstfactory::testFoldersSet)
        return vstfactory::testFolders;
    std::string user;
    readConfigString("VST.path", user);
    if (user.empty()) {
        const char* home = std::getenv("HOME");
        // Without HOME the entry is empty; collectLibraries skips empty folders.
        user = home && *home ? std::string(home) + "/.vst" : std::string();
    }
    return {user, "/usr/local/lib/vst", "/usr/lib/vst"};
}

void VSTFactory::setFoldersForTests(const std::vector<std::string>& folders) {
    vstfactory::testFoldersSet = true;
    vstfactory::testFolders = folders;
}

void VSTFactory::setCacheFolderForTests(const std::string& folder) { vstfactory::testCacheFolder = folder; }

void VSTFactory::resetTestSettings() {
    vstfactory::testFoldersSet = false;
    vstfactory::testFolders.clear();
    vstfactory::testCacheFolder.clear();
}

VSTFactory::VSTFactory() : PluginScanFactory("VST") {
    TraceLog::info("VSTFactory init");
    std::int32_t debug = 0;
    if (readConfigInt("VST.debug", debug) && debug == 1) {
        VSTHostContext::vstDebug = true;
        TraceLog::info("VST Plugin debugging turned on, THIS MIGHT slow down Vorbel!");
    }
    const std::string folder = vstfactory::dataFolder();
    if (folder.empty()) {
        TraceLog::error("VST caches location fallback");
    } else {
        cachePath_ = folder + "/vst_x64.cache";
        fileList2Path_ = folder + "/vstfilelist2_x64.cache";
        fileListPath_ = folder + "/vstfilelist_x64.cache";
        // The records are read only when a file list exists too, since sizes and times are needed
        // to tell which libraries changed. The ':' list is preferred; when only the ',' list is
        // there, it is read and both are written again.
        if (fileExists(cachePath_) && (fileExists(fileListPath_) || fileExists(fileList2Path_))) {
            readCache();
            if (fileExists(fileListPath_)) {
                readFileList(fileListPath_, ':');
            } else {
                readFileList(fileList2Path_, ',');
                saveFileListCache();
            }
        }
    }
    buildList();
}

VSTFactory::~VSTFactory() { clear(); }

void VSTFactory::clear() {
    // Besides the catalogue and the records this drops the instance counts, so the numbers in new
    // module names start from 0 again.
    clearCatalogue();
    records_.clear();
    typeToPath_.clear();
    idTextToType_.clear();
    fileList_.clear();
    instanceCount_.clear();
}

void VSTFactory::clearCatalogue() {
    // These three are derived from the records by buildList and must be emptied together: paths
    // left in usedPaths_ would make every rebuilt entry look like a name clash.
    catalogue_.clear();
    configOf_.clear();
    usedPaths_.clear();
}

void VSTFactory::addRecord(const VSTPluginRecord& r) {
    // One library can give several records, hence the multimap. typeToPath_ is what addEntries
    // consults for duplicates, so every record has to enter through here.
    records_.emplace(r.path, r);
    typeToPath_[r.typeId] = r.path;
    idTextToType_[r.idText] = r.typeId;
}

void VSTFactory::readCache() {
    std::ifstream in(cachePath_, std::ios::binary);
    std::string line;
    while (getLine(in, line)) {
        VSTPluginRecord r;
        std::size_t pos = 0;
        std::string* texts[] = {&r.path, &r.fileName, &r.effectName, &r.vendor, &r.subFolder, &r.typeId, &r.idText};
        bool whole = true;
        // Once one field is missing, the && stops further cutting and the whole line is skipped.
        for (std::string* t : texts)
            whole = whole && vstfactory::cutField(line, pos, *t);
        if (!whole)
            continue;
        // Unescaped only after the split, because the separators were placed around the escaped
        // form.
        r.path = unescapeCachePath(r.path);
        std::string synth;
        // A line may end after the synth flag, with or without its ';', and then carries no
        // channel configuration.
        const bool synthEnded = vstfactory::cutField(line, pos, synth);
        if (!synthEnded)
            synth = line.substr(pos);
        r.isSynth = synth == "1" ? 1 : 0;
        std::string config;
        if (synthEnded && vstfactory::cutField(line, pos, config) && config == "1") {
            r.hasConfig = 1;
            std::string ins, outs;
            // The last fields may lack their ';'. A tail of "1;1;2;4;" reads as synth, configured,
            // 2 ins and 4 outs; with "1;1;2" the ins take the rest, the outs stay empty and read
            // as 0.
            if (!vstfactory::cutField(line, pos, ins))
                ins = line.substr(pos), pos = line.size();
            if (!vstfactory::cutField(line, pos, outs))
                outs = line.substr(std::min(pos, line.size()));
            r.ins = static_cast<std::int32_t>(std::strtol(ins.c_str(), nullptr, 10));
            r.outs = static_cast<std::int32_t>(std::strtol(outs.c_str(), nullptr, 10));
        }
        addRecord(r);
    }
}

void VSTFactory::readFileList(const std::string& file, char separator) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (getLine(in, line)) {
        std::string path, size, mtime;
        // Size and time stay as text, just as they were stored. A path listed twice keeps its
        // first entry, and lines that do not split are ignored.
        if (splitFileListLine(line, separator, path, size, mtime))
            fileList_.emplace(path, std::make_pair(size, mtime));
    }
}

void VSTFactory::saveCache() {
    TraceLog::info("Saving VST Cache");
    std::string text;
    // The file is rebuilt from all records, which also drops lines of libraries forgotten since.
    for (const auto& [path, r] : records_)
        text += joinRecord(r, ';', true) + "\n";
    if (replaceCache(cachePath_, text))
        TraceLog::info("Saving VST Cache done");
}

void VSTFactory::saveFileListCache() {
    TraceLog::info("Saving VST Filelist Cache");
    std::string colon, comma;
    for (const auto& [path, st] : fileList_) {
        const std::string escaped = escapeCachePath(path);
        colon += escaped + ":" + st.first + ":" + st.second + "\n";
        comma += escaped + "," + st.first + "," + st.second + "\n";
    }
    const bool colonSaved = replaceCache(fileListPath_, colon);
    // The second list is written even when the first one failed, because replaceCache stands
    // before colonSaved in the condition; the closing line needs both.
    if (replaceCache(fileList2Path_, comma) && colonSaved)
        TraceLog::info("Saving VST Filelist Cache done");
}

std::set<std::string> VSTFactory::collectLibraries(std::map<std::string, std::string>& rootOf) const {
    std::set<std::string> all;
    for (const std::string& folder : defaultFolders()) {
        if (folder.empty())
            continue;
        std::set<std::string> found;
        findFilesByExtension(folder, "*.so", found, false);
        for (const std::string& p : found) {
            // emplace keeps the first folder, so a library found under two searched folders
            // belongs to the one that comes earlier in defaultFolders.
            rootOf.emplace(p, folder);
            all.insert(p);
        }
    }
    return all;
}

// Fills roots_ along the way, which probe needs later to pass on the folder of each library.
std::set<std::string> VSTFactory::collectFiles() { return collectLibraries(roots_); }

void VSTFactory::forgetFile(const std::string& path) {
    // The type ids are taken from the records, so they go before the records do. If they stayed in
    // typeToPath_, probing the changed library again would report its own plug-ins as duplicates.
    auto range = records_.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
        typeToPath_.erase(it->second.typeId);
    records_.erase(path);
}

void VSTFactory::forgetAll() {
    // typeToPath_ is emptied with the records; otherwise a full rescan would reject each known
    // plug-in as a duplicate.
    records_.clear();
    typeToPath_.clear();
}

void VSTFactory::appendFileListLine(const std::string& path, const std::string& size, const std::string& mtime) {
    // Both lists get the same entry and differ only in the separator, matching what
    // saveFileListCache writes.
    const std::string escaped = escapeCachePath(path);
    appendLine(fileList2Path_, escaped + "," + size + "," + mtime);
    appendLine(fileListPath_, escaped + ":" + size + ":" + mtime);
}

void VSTFactory::beginUpdate(std::size_t count) {
    // Clears the plug-in id and path left in the host context before the base class starts the
    // update. The line logged afterwards names comma-separated columns.
    VSTHostContext::currentPluginId = 0;
    VSTHostContext::currentPluginPath.clear();
    PluginScanFactory::beginUpdate(count);
    TraceLog::info("dll,longId,uniqueID,vendor,effname,product,numParams,numInputs,numOutputs,isSynth,"
                   "canReceiveMidi,canSendMidi,canSendVstTimeInfo,canReceiveVstTimeInfo,canReplace");
}

VSTProbeClient::Result VSTFactory::probe(const std::string& path) {
    // The count test avoids inserting an empty root for an unknown path, which operator[] alone
    // would do; such a path is probed with an empty root.
    const auto root = roots_.count(path) ? roots_[path] : std::string();
    return VSTProbeClient::probe(path, root);
}

std::string VSTFactory::failureLine(const VSTProbeClient::Result& result, const std::string& path) {
    // Only a crash or a timeout has its own message put into the line; other outcomes get the
    // general wording.
    if (result.outcome == VSTProbeClient::Outcome::Crashed || result.outcome == VSTProbeClient::Outcome::TimedOut)
        return path + " " + result.message + ". It will not be used.\n";
    return "Unknown exception while querying " + path + ". It will not be used.\n";
}

void VSTFactory::addEntries(const VSTProbeClient::Result& result, const std::string& path, std::string& duplicates) {
    for (const VSTPluginRecord& r : result.records) {
        // The first holder of a type id keeps it. Since addRecord enters each id at once, two
        // records with the same id inside one result are caught as well: the second goes to the
        // duplicates text and not to the cache.
        if (typeToPath_.count(r.typeId)) {
            duplicates += "Duplicate ID: " + r.idText + " ( " + path + " )\n";
            continue;
        }
        addRecord(r);
        // Accepted records are appended one at a time, in the format saveCache uses, so the cache
        // file grows during the scan.
        appendLine(cachePath_, joinRecord(r, ';', true));
    }
}

} // namespace kestro
