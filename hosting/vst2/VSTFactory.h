#pragma once

#include "engine/factory/AliasTarget.h"
#include "engine/factory/VorbelFactory.h"
#include "engine/factory/VorbelInfo.h"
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
// records into catalogue entries whose modules are VorbelVST.
//
// A library is entered in the file lists before it is probed: one whose
// probe crashes or hangs stays listed without records and is not probed
// again until it changes or a full rescan asks.
//
// GUI thread only.
class VSTFactory : public VorbelFactory {
public:
    VSTFactory();
    ~VSTFactory() override;

    // --- VorbelFactory ---------------------------------------------------------------
    void getList(std::vector<VorbelInfo>& list) override;
    Vorbel* create(VorbelContext* context, const std::string& typeId) override;
    void rebuild() override;  // full rescan
    void clear() override;
    void relist() override;   // the catalogue again from the records
    bool internalUpdate() override;

    AliasMap getAliases();

    // --- folders and caches (tests may replace them before construction) ------------------
    // Searched in order: "VST.path" (default ~/.vst), /usr/local/lib/vst,
    // /usr/lib/vst.
    static std::vector<std::string> defaultFolders();
    static void setFoldersForTests(const std::vector<std::string>& folders);
    static void setCacheFolderForTests(const std::string& folder);
    static void resetTestSettings();

    const std::multimap<std::string, VSTPluginRecord>& getRecords() const { return records_; }
    const std::map<std::string, std::pair<std::string, std::string>>& getFileList() const { return fileList_; }
    // Probes run by the last update or rescan.
    std::int32_t probesRun() const { return probesRun_; }
    // The message of the last update (count found and problems).
    const std::string& lastMessage() const { return lastMessage_; }

    void saveCache();
    void saveFileListCache();
    void updateCache(const std::set<std::string>& paths);
    void buildList();

private:
    void readCache();
    void readFileList(const std::string& file, char separator);
    std::set<std::string> collectLibraries(std::map<std::string, std::string>& rootOf) const;
    void addRecord(const VSTPluginRecord& r);
    void clearCatalogue();

    std::multimap<std::string, VSTPluginRecord> records_;
    std::map<std::string, std::string> typeToPath_;
    std::map<std::string, std::string> idTextToType_;
    std::map<std::string, std::pair<std::string, std::string>> fileList_;
    std::map<std::string, std::string> roots_;  // library path to the folder it was found under
    std::string cachePath_, fileList2Path_, fileListPath_;

    std::map<VorbelInfo, std::string, VorbelInfoLess> catalogue_;
    std::map<VorbelInfo, std::pair<std::int32_t, std::int32_t>, VorbelInfoLess> configOf_;
    std::set<std::string> usedPaths_;
    std::map<std::string, std::int32_t> instanceCount_;

    std::int32_t probesRun_ = 0;
    std::string lastMessage_;
};

} // namespace kestro
