#pragma once

#include "engine/factory/VorbelFactory.h"
#include "engine/factory/VorbelInfo.h"
#include "hosting/vst3/VST3CacheEntry.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// The sub-factory of hosted VST3 plug-ins (the Factory's VST3 slot). It
// finds .vst3 bundles in the plug-in folders, has each new or changed one
// probed in the helper process, keeps what it learnt in two cache files
// ("vst3_x64.cache", "vst3filelist_x64.cache") in the application's data
// folder, and offers every audio-module class as a catalogue entry whose
// module is VorbelVST3.
//
// A bundle is entered in the file list before it is probed: one whose
// probe crashes or hangs stays listed without entries and is not probed
// again until it changes or a full rescan asks.
//
// GUI thread only.
class VST3Factory : public VorbelFactory {
public:
    VST3Factory();
    ~VST3Factory() override;

    void getList(std::vector<VorbelInfo>& list) override;
    Vorbel* create(VorbelContext* context, const std::string& typeId) override;
    void rebuild() override;
    void clear() override;
    void relist() override;
    bool internalUpdate() override;

    // ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3 (user, local, network).
    static std::vector<std::string> defaultFolders();
    static void setFoldersForTests(const std::vector<std::string>& folders);
    static void setCacheFolderForTests(const std::string& folder);
    static void resetTestSettings();

    const std::multimap<std::string, VST3CacheEntry>& getEntries() const { return entries_; }
    const std::map<std::string, std::pair<std::string, std::string>>& getFileList() const { return fileList_; }
    std::int32_t probesRun() const { return probesRun_; }
    const std::string& lastMessage() const { return lastMessage_; }

    void saveCache();
    void saveFileListCache();
    void updateCache(const std::set<std::string>& paths);
    void buildList();

    // A file-list line back into its parts: the path is everything before
    // the last two ":" (a bundle path may hold ":" itself).
    static bool parseFileListLine(const std::string& line, std::string& path, std::string& size, std::string& mtime);

private:
    void readCache();
    void readFileList();
    std::set<std::string> collectBundles() const;
    void clearCatalogue();

    std::multimap<std::string, VST3CacheEntry> entries_;
    std::map<std::string, std::string> classPaths_;
    std::map<std::string, std::pair<std::string, std::string>> fileList_;
    std::map<std::string, std::pair<VorbelInfo, std::string>> catalogue_;
    std::vector<std::string> catalogueOrder_;
    std::set<std::string> usedTreePaths_;
    std::map<std::string, std::int32_t> instanceCounters_;
    std::string cachePath_, fileListPath_;
    std::int32_t probesRun_ = 0;
    std::string lastMessage_;
};

} // namespace kestro
