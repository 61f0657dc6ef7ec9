#pragma once

#include "engine/factory/AliasTarget.h"
#include "engine/factory/VorbelInfo.h"
#include "hosting/scan/PluginScanFactory.h"
#include "hosting/vst2/VSTPluginRecord.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

// The sub-factory of hosted VST2 plug-ins (the Factory's VST slot). It
// scans the plug-in folders for libraries, has each new or changed one
// probed in the helper process (VSTProbeClient), keeps what it learnt in
// three cache files in the application's data folder, and turns the
// records into catalogue entries whose modules are VorbelVST. GUI thread
// only.
class VSTFactory : public PluginScanFactory {
public:
    VSTFactory();
    ~VSTFactory() override;

    // --- VorbelFactory ---------------------------------------------------------------
    void getList(std::vector<VorbelInfo>& list) override;
    Vorbel* create(VorbelContext* context, const std::string& typeId) override;
    void clear() override;
    void relist() override;   // the catalogue again from the records

    AliasMap getAliases();

    // --- folders and caches (tests may replace them before construction) ------------------
    // Searched in order: "VST.path" (default ~/.vst), /usr/local/lib/vst,
    // /usr/lib/vst.
    static std::vector<std::string> defaultFolders();
    static void setFoldersForTests(const std::vector<std::string>& folders);
    static void setCacheFolderForTests(const std::string& folder);
    static void resetTestSettings();

    const std::multimap<std::string, VSTPluginRecord>& getRecords() const { return records_; }
    void saveCache() override;
    void saveFileListCache() override;
    void buildList() override;

protected:
    std::set<std::string> collectFiles() override;
    void forgetFile(const std::string& path) override;
    void forgetAll() override;
    void clearCatalogue() override;
    std::size_t entryCount() const override { return records_.size(); }
    void appendFileListLine(const std::string& path, const std::string& size, const std::string& mtime) override;
    void beginUpdate(std::size_t count) override;
    VSTProbeClient::Result probe(const std::string& path) override;
    std::string failureLine(const VSTProbeClient::Result& result, const std::string& path) override;
    bool gaveEntries(const VSTProbeClient::Result& result) const override { return !result.records.empty(); }
    void addEntries(const VSTProbeClient::Result& result, const std::string& path, std::string& duplicates) override;

private:
    void readCache();
    void readFileList(const std::string& file, char separator);
    std::set<std::string> collectLibraries(std::map<std::string, std::string>& rootOf) const;
    void addRecord(const VSTPluginRecord& r);

    std::multimap<std::string, VSTPluginRecord> records_;
    std::map<std::string, std::string> typeToPath_;
    std::map<std::string, std::string> idTextToType_;
    std::map<std::string, std::string> roots_;  // library path to the folder it was found under
    std::string fileList2Path_, fileListPath_;

    std::map<VorbelInfo, std::string, VorbelInfoLess> catalogue_;
    std::map<VorbelInfo, std::pair<std::int32_t, std::int32_t>, VorbelInfoLess> configOf_;
    std::set<std::string> usedPaths_;
    std::map<std::string, std::int32_t> instanceCount_;
};

} // namespace kestro
