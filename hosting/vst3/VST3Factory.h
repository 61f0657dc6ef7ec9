#pragma once

#include "engine/factory/VorbelInfo.h"
#include "hosting/scan/PluginScanFactory.h"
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
// module is VorbelVST3. GUI thread only.
class VST3Factory : public PluginScanFactory {
public:
    VST3Factory();
    ~VST3Factory() override;

    void getList(std::vector<VorbelInfo>& list) override;
    Vorbel* create(VorbelContext* context, const std::string& typeId) override;
    void clear() override;
    void relist() override;

    // ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3 (user, local, network).
    static std::vector<std::string> defaultFolders();
    static void setFoldersForTests(const std::vector<std::string>& folders);
    static void setCacheFolderForTests(const std::string& folder);
    static void resetTestSettings();

    const std::multimap<std::string, VST3CacheEntry>& getEntries() const { return entries_; }

    void saveCache() override;
    void saveFileListCache() override;
    void buildList() override;

    // A file-list line back into its parts: the path is everything before
    // the last two ":" (a bundle path may hold ":" itself).
    static bool parseFileListLine(const std::string& line, std::string& path, std::string& size, std::string& mtime);

protected:
    std::set<std::string> collectFiles() override;
    void forgetFile(const std::string& path) override;
    void forgetAll() override;
    void clearCatalogue() override;
    std::size_t entryCount() const override { return entries_.size(); }
    void appendFileListLine(const std::string& path, const std::string& size, const std::string& mtime) override;
    VSTProbeClient::Result probe(const std::string& path) override;
    std::string failureLine(const VSTProbeClient::Result& result, const std::string& path) override;
    bool gaveEntries(const VSTProbeClient::Result& result) const override { return !result.vst3Lines.empty(); }
    void addEntries(const VSTProbeClient::Result& result, const std::string& path, std::string& duplicates) override;

private:
    void readCache();
    void readFileList();

    std::multimap<std::string, VST3CacheEntry> entries_;
    std::map<std::string, std::string> classPaths_;
    std::map<std::string, std::pair<VorbelInfo, std::string>> catalogue_;
    std::vector<std::string> catalogueOrder_;
    std::set<std::string> usedTreePaths_;
    std::map<std::string, std::int32_t> instanceCounters_;
    std::string fileListPath_;
};

} // namespace kestro
