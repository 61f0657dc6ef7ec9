#pragma once

#include "engine/factory/AliasTarget.h"
#include "engine/factory/VorbelFactory.h"
#include "engine/factory/VorbelInfo.h"
#include "hosting/au/AUInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// The sub-factory of hosted Audio Units (the Factory's AU slot). A start
// reads the caches only: "au_x64.cache" (one AUInfo per line) and
// "au_x64_blacklist.cache" (components being probed, or whose probe gave
// nothing) in the application's data folder. An update probes the
// components that are new or have a new version, a rescan every one; each
// probe runs in the helper process, and a component is written to the
// blacklist before it is opened, so one that crashes or hangs the helper
// stays listed there and is not probed again. Every record is one
// catalogue entry whose module is VorbelAU. GUI thread only.
class AUFactory : public VorbelFactory {
public:
    AUFactory();
    ~AUFactory() override;

    // --- VorbelFactory -----------------------------------------------------------------
    void getList(std::vector<VorbelInfo>& list) override;
    Vorbel* create(VorbelContext* context, const std::string& typeId) override;
    void rebuild() override;
    void clear() override;
    void relist() override { rebuildList(); }
    bool internalUpdate() override;

    // --- catalogue -----------------------------------------------------------------------
    void rebuildList();
    void buildList();
    // Older identifier ("subtype_ins_outs") to the current one.
    AliasMap getAliases();
    static std::string typeIdOf(const AUInfo& info);
    static std::string olderTypeIdOf(const AUInfo& info);
    static std::string displayNameOf(const AUInfo& info);
    static std::string palettePathOf(const AUInfo& info, bool byCompany);

    // --- caches ----------------------------------------------------------------------------
    void saveCache();
    void saveBlacklist();
    void scanComponents(const std::vector<AUComponentEntry>& entries);

    const std::multimap<std::uint32_t, AUInfo>& auInfos() const { return auInfos_; }
    const std::vector<AUComponentEntry>& blacklist() const { return blacklist_; }
    const std::map<std::string, AUInfo>& infosById() const { return infosById_; }
    const std::string& cachePath() const { return cachePath_; }
    const std::string& blacklistPath() const { return blacklistPath_; }
    // Probes the last update or rescan ran.
    std::size_t probesRun() const { return probesRun_; }
    // The message of the last scan that found something (also shown).
    const std::string& lastMessage() const { return lastMessage_; }

    // Tests: the probe of one component (default: the helper process) and
    // the folder of the caches (default: the application's data folder).
    using Prober = std::function<std::vector<AUInfo>(const AUComponentEntry&)>;
    static void setProberForTests(Prober prober);
    static void setCacheFolderForTests(const std::string& folder);
    static void resetTestSettings();

private:
    void readFiles();
    std::vector<AUInfo> probe(const AUComponentEntry& entry);

    std::multimap<std::uint32_t, AUInfo> auInfos_;
    std::vector<AUComponentEntry> blacklist_;
    std::string cachePath_, blacklistPath_;
    bool blacklisting_ = true;
    std::size_t probeCount_ = 0;
    std::size_t probesRun_ = 0;
    std::string lastMessage_;

    std::vector<VorbelInfo> vorbelInfos_;
    std::map<std::string, AUInfo> infosById_;
    std::map<std::string, std::uint32_t> instanceCounts_;
};

} // namespace kestro
